/*
 * Combines the number of processes on the console with the way the run ended to decide whether its
 * window waits for a key.
 */
#include "command_line/console_window.h"

namespace qel {

bool WaitsForKey(unsigned console_processes, RunEnding ending) {
  if (console_processes != 1) return false;
  return ending == RunEnding::kFailed || ending == RunEnding::kNoFile ||
         ending == RunEnding::kStandardOutputGone;
}

void CloseConsoleWindow(ConsoleWindow& window, RunEnding ending) {
  if (WaitsForKey(window.AttachedProcesses(), ending)) window.WaitForKey(kPressAnyKey);
}

}  // namespace qel
