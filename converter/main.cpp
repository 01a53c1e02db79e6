/*
 * Runs the command tail once through RunProgram, between the start and end of a progress display,
 * and returns its status.
 */
#include <cstdlib>
#include <exception>

#include "command_line/terminal_progress.h"
#include "converter/convert_file.h"
#include "platform/file_system.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  // An uncaught exception ends the process with the failure status, not through abort; _Exit runs
  // no destructors.
  std::set_terminate([] { std::_Exit(qel::kExitFailure); });
  qel::PrepareHost();
  const auto tail = qel::HostCommandTail(argc, argv);
  qel::TerminalProgress progress(false, qel::HostConsole());
  progress.BeginFile(tail.empty() ? "" : tail[0], 1, 1, false);
  const int status = qel::RunProgram(tail, qel::HostFileSystem(), progress.messages(),
                                     qel::HostBreakPoll(), progress.reading());
  progress.EndFile();
  // Comes after EndFile, so the display is ended on a break too.
  if (status == qel::kExitBreak) qel::EndAsTheBreakSignalAsks();
  return status;
}
