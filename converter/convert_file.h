// The conversion run and the program's entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"

namespace qel {

inline constexpr int kExitComplete = 0;  // a complete conversion, or the usage text
inline constexpr int kExitFailure = 1;   // after every failure message
inline constexpr int kExitBreak = 255;   // the user's break; no message

// Asks whether the user has asked for a break; the run polls it before the
// lines of each write request (each line for a line device) and at the end.
class BreakPoll {
 public:
  virtual ~BreakPoll() = default;
  virtual bool Requested() = 0;
};

// The host's break: BreakRequested().
BreakPoll& HostBreakPoll();

// Converts the sample file named by `argument` into its text file and
// returns the exit status. Writes at most one message to `console`: the
// failure of the step that ended the run. Every file it opens is closed
// before it returns.
//
// The run formats on up to `processors` processors (the host's by default);
// the file services see the same calls in the same order whatever their
// number.
int ConvertFile(std::string_view argument, FileSystem& files, Console& console,
                BreakPoll& break_poll = HostBreakPoll(),
                unsigned processors = HostProcessorCount());

// The entry: takes the arguments as the host divided them (HostArguments),
// prints the usage text when none holds a character other than blanks and
// control characters, otherwise converts the first that does, whole, and
// ignores the rest. Returns the exit status.
int RunProgram(const std::vector<std::string>& arguments, FileSystem& files, Console& console,
               BreakPoll& break_poll = HostBreakPoll());

}  // namespace qel
