#include "command_line/ordered_report.h"

#include <string>

namespace qel {

void OrderedReport::Next(const std::optional<FileResult>& result) {
  ++reported_;
  if (!result) return;
  RunEnding ending = EndingOf(result->outcome);
  // A reader that went away is reported where the host does not end the
  // program for it, as any other failure of standard output.
  if (ending == RunEnding::kStandardOutputGone && !broken_pipe_ends_quietly_) {
    ending = RunEnding::kFailed;
  }
  // After the outcome that ends the run, the files that ended before it
  // still tell how they ended, in list order.
  const std::string message =
      ending == RunEnding::kStandardOutputGone ? std::string() : MessageOf(*result);
  if (!message.empty()) messages_.WriteLine(message);
  if (ended_) return;
  if (EndsTheRun(result->outcome)) {
    ended_ = ending;
  } else if (ending == RunEnding::kFailed) {
    ++failed_;
  }
}

RunEnding OrderedReport::Finish(bool broken) {
  if (ended_) return *ended_;
  if (broken) return RunEnding::kBreak;
  if (failed_ > 0 && files_ > 1) {
    messages_.WriteLine(SummaryOf(failed_, files_));
  }
  return failed_ > 0 ? RunEnding::kFailed : RunEnding::kAllConverted;
}

}  // namespace qel
