// A whole conversion of arbitrary bytes as the sample file, into memory,
// every line against the oracle. The header, which the run never reads,
// steers the file system: bit 0 of byte 0 makes the output a device that
// gets each line as it is complete, and bytes 1 to 4 may choose one fault
// (byte 1 modulo 8: none, or the operation; byte 2: the kind; byte 3: the
// call; byte 4, bit 0: once or from then on). With a fault the run must end
// complete or with the message of the failed step, the output a prefix.
#include <string>
#include <string_view>

#include "converter/convert_file.h"
#include "fuzz/fuzz_checks.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_run.h"
#include "tests/support/oracle_text.h"

namespace qel::fuzz {

namespace {

using testing::FaultKind;
using testing::FileOp;

constexpr char kSource[] = "in.qel";
constexpr char kOutput[] = "in.txt";

testing::Fault ChosenFault(const std::uint8_t* data, std::size_t size) {
  testing::Fault fault;
  if (size < 5 || data[1] % 8 == 0) return fault;
  fault.op = static_cast<FileOp>(data[1] % 8 - 1);
  fault.kind = static_cast<FaultKind>(data[2] % 4);
  if (!testing::FaultApplies(fault.kind, fault.op)) fault.kind = FaultKind::kError;
  fault.nth = 1 + data[3] % 8;
  fault.persistent = (data[4] & 1U) != 0;
  return fault;
}

}  // namespace

std::string CheckConversion(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const bool line_device = size > 0 && (data[0] & 1U) != 0;
  const testing::Fault fault = ChosenFault(data, size);
  testing::MemoryFileSystem memory;
  memory.Add(kSource, source);
  if (line_device) memory.Add(kOutput, {}, testing::FileKind::kCharacterDevice);
  testing::FaultyFileSystem files(memory, fault);
  testing::MemoryRun run;
  run.argument = "in";
  run.source = kSource;
  run.output = kOutput;
  run.through = &files;
  const testing::RunOutcome outcome = testing::ConvertInMemory(memory, run);
  const int status = outcome.status;
  const std::string& console = outcome.console;
  std::string where = " for a source of " + std::to_string(size) + " bytes";
  if (line_device) where += " to a device";
  if (fault.nth != 0) {
    where += ", " + testing::DescribeFault(fault);
  }

  if (outcome.source != source) return "the source changed" + where;
  if (outcome.open_handles != 0) return "a handle stayed open" + where;
  const bool has_output = outcome.output_exists;
  const std::string& output = outcome.output;
  const bool too_small = size < testing::kHeader;
  const std::string clean_console = too_small ? testing::TooSmall(kSource) : "";
  const int clean_status = too_small ? kExitFailure : kExitComplete;

  if (status == clean_status && console == clean_console) {
    // The clean ending: refused for its size, or the complete output.
    if (too_small) {
      if (!line_device && has_output) return "an output was created" + where;
      return {};
    }
    const std::size_t lines = testing::OracleSampleCount(source);
    if (output.size() != lines * testing::kOracleLineSize) {
      return "output of " + std::to_string(output.size()) + " bytes" + where;
    }
  } else {
    if (fault.nth == 0 || !files.reached()) {
      return "status " + std::to_string(status) + ", console \"" + console + "\"" + where;
    }
    if (status != kExitFailure || console != testing::StepMessage(fault.op, kSource, kOutput)) {
      return "a third ending: status " + std::to_string(status) + ", console \"" + console + "\"" +
             where;
    }
  }
  if (!kHaveX87Oracle) return {};
  std::size_t at = 0;
  if (!testing::IsOraclePrefix(output, source, &at)) {
    const std::size_t line = at / testing::kOracleLineSize;
    return "output differs at byte " + std::to_string(at) + " (line " + std::to_string(line) + ")" +
           where;
  }
  return {};
}

}  // namespace qel::fuzz
