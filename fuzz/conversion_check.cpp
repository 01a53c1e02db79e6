// A whole conversion of arbitrary bytes as the sample file, into memory,
// every line against the oracle.
#include <string>
#include <string_view>

#include "converter/convert_file.h"
#include "fuzz/fuzz_checks.h"
#include "tests/memory_file_system.h"
#include "tests/oracle_output.h"

namespace qel::fuzz {

std::string CheckConversion(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const bool line_device = size > 0 && (data[0] & 1U) != 0;
  testing::MemoryFileSystem files;
  files.Add("in.qel", source);
  if (line_device) files.Add("in.txt", {}, testing::FileKind::kCharacterDevice);
  testing::MemoryConsole console;
  const int status = ConvertFile("in", files, console, [] { return false; });
  const std::string where = " for a source of " + std::to_string(size) + " bytes" +
                            (line_device ? " to a device" : "");

  if (files.File("in.qel").bytes != source) return "the source changed" + where;
  if (files.open_handles() != 0) return "a handle stayed open" + where;
  if (size < testing::kOracleHeaderSize) {
    if (status != kExitFailure || console.text != "Too small source file in.qel\r\n") {
      return "not refused: status " + std::to_string(status) + where;
    }
    if (!line_device && files.Exists("in.txt")) return "an output was created" + where;
    return {};
  }
  if (status != kExitComplete || !console.text.empty()) {
    return "status " + std::to_string(status) + ", console \"" + console.text + "\"" + where;
  }
  const std::string& output = files.File("in.txt").bytes;
  const std::size_t lines = testing::OracleSampleCount(source);
  if (output.size() != lines * testing::kOracleLineSize) {
    return "output of " + std::to_string(output.size()) + " bytes" + where;
  }
  if (!kHaveX87Oracle) return {};
  std::size_t at = 0;
  if (!testing::IsOraclePrefix(output, source, &at)) {
    const std::size_t line = at / testing::kOracleLineSize;
    return "line " + std::to_string(line) + " is \"" +
           output.substr(line * testing::kOracleLineSize, testing::kOracleLineSize - 2) +
           "\", oracle \"" +
           testing::OracleLine(static_cast<std::int64_t>(line), testing::OracleSample(source, line))
               .substr(0, testing::kOracleLineSize - 2) +
           "\"" + where;
  }
  return {};
}

}  // namespace qel::fuzz
