// The program's texts as the user reads them: the usage text and the
// messages of each failed step, each line ended by CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::testing {

inline const std::string kUsage =
    "Usage: qel2txt srcfile[.qel]\r\nConverts .qel file to ascii .txt file\r\n";

// The table of the options that --help prints, each line ended by CR LF.
// --help begins with the usage of the options; the two lines of the usage
// text are what a run without any argument prints, and not in it.
inline const std::string kHelpFirstLine = "Usage: qel2txt [OPTION]... [--] FILE|FOLDER...\r\n";

inline const std::string kHelpOptions =
    "  -d, --output-dir DIR  write each .txt file into DIR, which must exist\r\n"
    "  -c, --stdout          text to standard output, messages to standard error\r\n"
    "  -u, --update          convert only where the .txt is missing, older or cut\r\n"
    "      --check           compare each .txt with its source; write nothing\r\n"
    "  -q, --quiet           no progress line on the terminal\r\n"
    "  -j, --jobs N          at most N processors, files converted side by side\r\n"
    "  -h, --help            print this help and end\r\n"
    "      --version         print the version and the processors a run takes\r\n"
    "  --                    end of the options: every argument behind it is a file\r\n";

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
inline std::string NoRoom(const std::string& path) {
  return "Not enough disk room for file " + path + "\r\n";
}

// The message of a check whose text `path` differs from its source's from
// line `line` on (counted from 1).
inline std::string Differs(std::uint64_t line, std::string_view path) {
  return MessageLine("Differs from its source at line " + std::to_string(line) + ": ", path);
}

}  // namespace qel::testing
