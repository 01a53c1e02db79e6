// Everything the program asks of its host, in one object: the file
// services, standard output and standard error, the break poll, the
// terminal of the progress line, the clock, the console window and the
// processors. The program reaches its host through this alone, so that a
// test hands it a host of fakes.
#pragma once

#include "platform/file_system.h"
#include "platform/host.h"
#include "platform/processor_limits.h"
#include "platform/terminal.h"

namespace qel {

struct Host {
  FileSystem& files;
  Console& out;  // standard output
  Console& err;  // standard error
  BreakPoll& break_poll;
  Terminal& terminal;  // standard error as a terminal
  Clock& clock;
  ConsoleWindow& window;
  unsigned processors;  // the processors the program may run on, at least 1
  // A reader of standard output that went away ends the program without a
  // message (BrokenPipeEndsQuietly()).
  bool broken_pipe_ends_quietly;
  // Standard output was closed when the program started
  // (StandardOutputMissing()).
  bool standard_output_missing;
  // What `processors` was made of (HostProcessorLimits()), for --version;
  // an affinity of 0 where a test's host does not tell.
  ProcessorLimits processor_limits{};
};

// The host the program runs on (HostFileSystem(), HostConsole(),
// HostErrorConsole(), HostBreakPoll(), the functions of platform/terminal.h,
// HostConsoleWindow(), the processors within HostProcessorLimits(),
// BrokenPipeEndsQuietly(), StandardOutputMissing()). Made after
// PrepareHost().
Host TheHost();

}  // namespace qel
