#include <cstdlib>
#include <exception>

#include "command_line/run_program.h"
#include "converter/convert_file.h"
#include "platform/file_system.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  // Without the memory to go on (a tight address-space limit can leave none
  // even for an exception), the program ends with the failure status rather
  // than a runtime's complaint on standard error.
  std::set_terminate([] { std::_Exit(qel::kExitFailure); });
  qel::PrepareHost();
  const int status = qel::RunProgram(qel::HostArguments(argc, argv), qel::HostFileSystem(),
                                     qel::HostConsole(), qel::HostErrorConsole());
  if (status == qel::kExitBreak) qel::EndAsTheBreakSignalAsks();
  if (status == qel::kStandardOutputGone) {
    qel::EndAsABrokenPipeAsks();
    return qel::kExitFailure;
  }
  return status;
}
