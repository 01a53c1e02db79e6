// How a run of the program ended, and what that makes of it: its exit
// status here, its console window's decision in console_window.h. Each
// file's outcome reaches the run through EndingOf alone.
#pragma once

#include "converter/file_outcome.h"

namespace qel {

inline constexpr int kExitComplete = 0;  // every file converted, or the usage text
inline constexpr int kExitFailure = 1;   // after every failure message
inline constexpr int kExitBreak = 255;   // the user's break; no message

enum class RunEnding {
  kAllConverted,  // every file given was converted
  kFailed,        // at least one file failed, or the command line could not be followed
  kNoFile,        // no file was given: the usage text (or the help, the version)
  kBreak,         // Ctrl-C, Ctrl-Break or a signal
  // The reader of standard output went away, and the host ends such a
  // program without a message (EndAsABrokenPipeAsks).
  kStandardOutputGone,
};

// The ending of a run whose file ended with `outcome` where that file was
// all it converted: kAllConverted, kFailed, kBreak or kStandardOutputGone.
RunEnding EndingOf(FileOutcome outcome);

// Whether a file that ended with `outcome` ends the whole run: a break, and
// a failure of standard output, which the next file would meet again.
bool EndsTheRun(FileOutcome outcome);

// The exit status of a run that ended so (kStandardOutputGone: the status
// where the host's end by SIGPIPE does not come first).
int ExitStatus(RunEnding ending);

}  // namespace qel
