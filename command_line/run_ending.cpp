/*
 * Sorts file outcomes into run endings, and run endings into exit statuses. EndingOf and
 * EndsTheRun answer separate questions about the same outcome: kStandardOutputFailed is an
 * ordinary failure to the first, yet stops the run for the second.
 */
#include "command_line/run_ending.h"

namespace qel {

RunEnding EndingOf(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kConverted:
      return RunEnding::kAllConverted;
    case FileOutcome::kBreak:
      return RunEnding::kBreak;
    case FileOutcome::kStandardOutputGone:
      return RunEnding::kStandardOutputGone;
    case FileOutcome::kCannotOpen:
    case FileOutcome::kTooSmall:
    case FileOutcome::kCannotRead:
    case FileOutcome::kCannotWrite:
    case FileOutcome::kCannotReadFolder:
    case FileOutcome::kCannotWriteFolder:
    case FileOutcome::kDiffers:
    case FileOutcome::kNoMemory:
    case FileOutcome::kNoHandle:
    case FileOutcome::kNoRoom:
    case FileOutcome::kStandardOutputFailed:
      // With no default label, a compiler can warn of an outcome left out; one that is missed
      // still counts as failed, never as converted.
      break;
  }
  return RunEnding::kFailed;
}

bool EndsTheRun(FileOutcome outcome) {
  return outcome == FileOutcome::kBreak || outcome == FileOutcome::kStandardOutputFailed ||
         outcome == FileOutcome::kStandardOutputGone;
}

int ExitStatus(RunEnding ending) {
  switch (ending) {
    case RunEnding::kAllConverted:
    case RunEnding::kNoFile:
      return kExitComplete;
    case RunEnding::kBreak:
      return kExitBreak;
    case RunEnding::kFailed:
    case RunEnding::kStandardOutputGone:
      break;
  }
  return kExitFailure;
}

}  // namespace qel
