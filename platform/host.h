// What the program gets from its host besides files: the command line,
// standard output, the break signal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Standard output as the program sees it: lines of text, each ended with
// CR LF by the writer. A failed write is ignored.
class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` followed by CR LF.
  virtual void WriteLine(std::string_view text) = 0;
};

// The host's standard output (POSIX descriptor 1, the Win32 standard output
// handle), written as bytes.
Console& HostConsole();

// Run first, before anything is opened: puts the null device on standard
// handles that are closed (so no file of the run lands on them), keeps a
// broken pipe from ending the program, and installs the break handler.
void PrepareHost();

// The text of the command tail, as pieces in order, after the program's own
// name: argv[1..] on POSIX, the raw command line on Windows. The caller
// divides them into arguments.
std::vector<std::string> HostCommandTail(int argc, char** argv);

// True once the user has asked for a break (SIGINT; Ctrl-C or Ctrl-Break on
// Windows). Safe to poll from the run.
bool BreakRequested();

}  // namespace qel
