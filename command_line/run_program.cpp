#include "command_line/run_program.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/file_list.h"
#include "command_line/options.h"

#ifndef QEL2TXT_VERSION
#error "QEL2TXT_VERSION: the project's version, set by the build"
#endif

namespace qel {

namespace {

constexpr std::string_view kUsageLine = "Usage: qel2txt srcfile[.qel]";
constexpr std::string_view kUsageExplanation = "Converts .qel file to ascii .txt file";
constexpr std::string_view kVersionLine = "qel2txt " QEL2TXT_VERSION;
constexpr std::string_view kCannotWriteStandardOutput = "Can not write to standard output";

}  // namespace

int RunProgram(const std::vector<std::string>& arguments, FileSystem& files, Console& out,
               Console& err, BreakPoll& break_poll) {
  const Settings settings = ParseCommandLine(arguments);
  if (settings.help) {
    for (const std::string& line : HelpLines()) out.WriteLine(line);
    return kExitComplete;
  }
  if (settings.version) {
    out.WriteLine(kVersionLine);
    return kExitComplete;
  }
  // Text on standard output: the messages keep out of it.
  const bool text_to_standard_output = settings.output.standard_output ||
                                       std::find(settings.operands.begin(), settings.operands.end(),
                                                 kStandardInputArgument) != settings.operands.end();
  Console& messages = text_to_standard_output ? err : out;
  if (!settings.error.empty()) {
    messages.WriteLine(settings.error);
    return kExitFailure;
  }
  if (settings.operands.empty()) {
    out.WriteLine(kUsageLine);
    out.WriteLine(kUsageExplanation);
    return kExitComplete;
  }

  const std::vector<std::string> list = FilesToConvert(settings.operands, files);
  WrittenOutputs written;
  std::size_t failed = 0;
  for (const std::string& file : list) {
    // A break between two files: the next is never opened.
    if (break_poll.Requested()) return kExitBreak;
    const int status = ConvertFile(file, settings.output, written, files, messages, break_poll);
    switch (status) {
      case kExitComplete:
        break;
      case kExitBreak:
        return kExitBreak;
      case kStandardOutputFailed:
        return kExitFailure;
      case kStandardOutputGone:
        if (BrokenPipeEndsQuietly()) return kStandardOutputGone;
        messages.WriteLine(kCannotWriteStandardOutput);
        return kExitFailure;
      default:
        ++failed;
        break;
    }
  }
  if (failed > 0 && list.size() > 1) {
    messages.WriteLine(std::to_string(failed) + " of " + std::to_string(list.size()) +
                       " files failed");
  }
  return failed > 0 ? kExitFailure : kExitComplete;
}

int RunProgram(const std::vector<std::string>& arguments, FileSystem& files, Console& console,
               BreakPoll& break_poll) {
  return RunProgram(arguments, files, console, console, break_poll);
}

}  // namespace qel
