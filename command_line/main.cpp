#include <cstdlib>
#include <exception>

#include "command_line/console_window.h"
#include "command_line/run_program.h"
#include "converter/convert_file.h"
#include "platform/file_system.h"
#include "platform/host.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // Without the memory to go on (a tight address-space limit can leave none
  // even for an exception), the program ends with the failure status rather
  // than a runtime's complaint on standard error.
  std::set_terminate([] { std::_Exit(qel::kExitFailure); });
  qel::PrepareHost();
  qel::RunEnding ending = qel::RunEnding::kAllConverted;
  const int status =
      qel::RunProgram(qel::HostArguments(argc, argv), qel::HostFileSystem(), qel::HostConsole(),
                      qel::HostErrorConsole(), qel::HostBreakPoll(), true, &ending);
  // A console window that Windows made for this run alone holds what it
  // shows until a key is pressed.
  qel::CloseConsoleWindow(qel::HostConsoleWindow(), ending);
  if (status == qel::kExitBreak) qel::EndAsTheBreakSignalAsks();
  if (status == qel::kStandardOutputGone) {
    qel::EndAsABrokenPipeAsks();
    return qel::kExitFailure;
  }
  return status;
}
