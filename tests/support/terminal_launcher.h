// The real program with its standard error on a pseudo-terminal, as a user
// at a terminal starts it: the terminal is the controlling terminal of the
// program's session, `columns` wide, and raw, so that the test reads the
// bytes exactly as the program wrote them (no line ends translated).
#pragma once

#include <string>
#include <string_view>

#include "tests/support/program_launcher.h"

namespace qel::testing {

// Starts the program as `launch` tells, standard error on a new terminal;
// with `stdout_too`, standard output on the same terminal. The child's
// `err` is the terminal's master side, which Finish reads to the end: the
// Result's `err` then holds everything the program wrote to the terminal.
Child StartOnTerminal(Launch launch, unsigned short columns, bool stdout_too = false);

// StartOnTerminal, then Finish at the launch's deadline.
Result RunOnTerminal(const Launch& launch, unsigned short columns, bool stdout_too = false);

// Reads from `fd` into `drawn` until it holds `wanted`, the other side
// closes, or `deadline` passes. True when `wanted` arrived.
bool ReadUntil(int fd, std::string& drawn, std::string_view wanted, Clock::time_point deadline);

}  // namespace qel::testing
