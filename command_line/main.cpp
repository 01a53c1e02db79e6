#include <cstdlib>
#include <exception>

#include "command_line/console_window.h"
#include "command_line/run_ending.h"
#include "command_line/run_program.h"
#include "platform/host.h"
#include "platform/host_services.h"

int main(int argc, char** argv) {
  // Without the memory to go on (a tight address-space limit can leave none
  // even for an exception), the program ends with the failure status rather
  // than a runtime's complaint on standard error.
  std::set_terminate([] { std::_Exit(qel::kExitFailure); });
  qel::PrepareHost();
  qel::Host host = qel::TheHost();
  const qel::RunEnding ending = qel::RunProgram(qel::HostArguments(argc, argv), host);
  // A console window that Windows made for this run alone holds what it
  // shows until a key is pressed.
  qel::CloseConsoleWindow(host.window, ending);
  if (ending == qel::RunEnding::kBreak) qel::EndAsTheBreakSignalAsks();
  if (ending == qel::RunEnding::kStandardOutputGone) qel::EndAsABrokenPipeAsks();
  return qel::ExitStatus(ending);
}
