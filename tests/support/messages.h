// The program's texts as the user reads them: the usage text and the
// messages of each failed step, each line ended by CR LF.
#pragma once

#include <string>
#include <string_view>

namespace qel::testing {

inline const std::string kUsage =
    "Usage: qel2txt srcfile[.qel]\r\nConverts .qel file to ascii .txt file\r\n";

inline std::string MessageLine(std::string_view text, std::string_view path) {
  std::string line(text);
  line += path;
  return line + "\r\n";
}

inline std::string CannotOpen(std::string_view path) {
  return MessageLine("Can not open file ", path);
}
inline std::string TooSmall(std::string_view path) {
  return MessageLine("Too small source file ", path);
}
inline std::string CannotRead(std::string_view path) {
  return MessageLine("Can not read file ", path);
}
inline std::string CannotWrite(std::string_view path) {
  return MessageLine("Can not write to file ", path);
}

}  // namespace qel::testing
