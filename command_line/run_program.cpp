#include "command_line/run_program.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/file_list.h"
#include "command_line/options.h"
#include "command_line/terminal_progress.h"
#include "converter/convert_file.h"

#ifndef QEL2TXT_VERSION
#error "QEL2TXT_VERSION: the project's version, set by the build"
#endif

namespace qel {

namespace {

constexpr std::string_view kVersionLine = "qel2txt " QEL2TXT_VERSION;

// Whether text goes to standard output: the messages then keep out of it.
bool TextToStandardOutput(const Settings& settings) {
  return settings.output.standard_output ||
         std::find(settings.operands.begin(), settings.operands.end(), kStandardInputArgument) !=
             settings.operands.end();
}

// Converts every file that the operands name, in order, writing each
// file's message to `message_stream`; what each outcome makes of the run
// comes from EndingOf and EndsTheRun alone.
RunEnding ConvertAll(const Settings& settings, Host& host, Console& message_stream) {
  TerminalProgress progress(settings.quiet, message_stream, host.terminal, host.clock);
  Console& messages = progress.messages();
  const std::vector<std::string> list = FilesToConvert(settings.operands, host.files);
  WrittenOutputs written;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& file = list[i];
    // A break between two files: the next is never opened.
    if (host.break_poll.Requested()) return RunEnding::kBreak;
    progress.BeginFile(file, i + 1, list.size(),
                       settings.output.standard_output || file == kStandardInputArgument);
    const FileResult result = ConvertFile(file, settings.output, written, host, progress.reading());
    progress.EndFile(result.outcome == FileOutcome::kConverted && i + 1 < list.size());
    RunEnding ending = EndingOf(result.outcome);
    // A reader that went away is reported where the host does not end the
    // program for it, as any other failure of standard output.
    if (ending == RunEnding::kStandardOutputGone && !host.broken_pipe_ends_quietly) {
      ending = RunEnding::kFailed;
    }
    const std::string message =
        ending == RunEnding::kStandardOutputGone ? std::string() : MessageOf(result);
    if (!message.empty()) messages.WriteLine(message);
    if (EndsTheRun(result.outcome)) return ending;
    if (ending == RunEnding::kFailed) ++failed;
  }
  if (failed > 0 && list.size() > 1) {
    messages.WriteLine(std::to_string(failed) + " of " + std::to_string(list.size()) +
                       " files failed");
  }
  return failed > 0 ? RunEnding::kFailed : RunEnding::kAllConverted;
}

}  // namespace

RunEnding RunProgram(const std::vector<std::string>& arguments, Host& host) {
  const Settings settings = ParseCommandLine(arguments);
  if (settings.help) {
    for (const std::string& line : HelpLines()) host.out.WriteLine(line);
    return RunEnding::kNoFile;
  }
  if (settings.version) {
    host.out.WriteLine(kVersionLine);
    return RunEnding::kNoFile;
  }
  Console& message_stream = TextToStandardOutput(settings) ? host.err : host.out;
  if (!settings.error.empty()) {
    message_stream.WriteLine(settings.error);
    return RunEnding::kFailed;
  }
  if (settings.operands.empty()) {
    for (const std::string_view line : UsageLines()) host.out.WriteLine(line);
    return RunEnding::kNoFile;
  }
  return ConvertAll(settings, host, message_stream);
}

}  // namespace qel
