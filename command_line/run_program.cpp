#include "command_line/run_program.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/file_list.h"
#include "command_line/options.h"
#include "command_line/terminal_progress.h"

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
               Console& err, BreakPoll& break_poll, bool progress_line, RunEnding* ending) {
  RunEnding no_ending = RunEnding::kAllConverted;
  RunEnding& ended = ending != nullptr ? *ending : no_ending;
  ended = RunEnding::kNoFile;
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
  TerminalProgress progress(!progress_line || settings.quiet, text_to_standard_output ? err : out);
  Console& messages = progress.messages();
  ended = RunEnding::kFailed;
  if (!settings.error.empty()) {
    messages.WriteLine(settings.error);
    return kExitFailure;
  }
  if (settings.operands.empty()) {
    ended = RunEnding::kNoFile;
    out.WriteLine(kUsageLine);
    out.WriteLine(kUsageExplanation);
    return kExitComplete;
  }

  const std::vector<std::string> list = FilesToConvert(settings.operands, files);
  WrittenOutputs written;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& file = list[i];
    // A break between two files: the next is never opened.
    if (break_poll.Requested()) {
      ended = RunEnding::kBreak;
      return kExitBreak;
    }
    progress.BeginFile(file, i + 1, list.size(),
                       settings.output.standard_output || file == kStandardInputArgument);
    const int status = ConvertFile(file, settings.output, written, files, messages, break_poll,
                                   HostProcessorCount(), progress.reading());
    progress.EndFile(status == kExitComplete && i + 1 < list.size());
    switch (status) {
      case kExitComplete:
        break;
      case kExitBreak:
        ended = RunEnding::kBreak;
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
  ended = failed > 0 ? RunEnding::kFailed : RunEnding::kAllConverted;
  return failed > 0 ? kExitFailure : kExitComplete;
}

int RunProgram(const std::vector<std::string>& arguments, FileSystem& files, Console& console,
               BreakPoll& break_poll) {
  return RunProgram(arguments, files, console, console, break_poll);
}

}  // namespace qel
