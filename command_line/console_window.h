// The end of a run in a console window of its own. Windows makes a console
// for a program started from Explorer (files dropped onto it, Send to, a
// double click) and closes it the moment the program ends, message and all;
// such a window waits for a key when there is something to read.
#pragma once

#include <string_view>

#include "command_line/run_ending.h"
#include "platform/terminal.h"

namespace qel {

inline constexpr std::string_view kPressAnyKey = "Press any key to close this window.";

// Whether the window waits for a key: only a console that the system made
// for this process alone (`console_processes` is 1; a console shared with
// cmd.exe, PowerShell or whatever started the program counts more), and
// only when a message or the usage text would otherwise vanish unread.
// Never after a break: the user asked to stop.
bool WaitsForKey(unsigned console_processes, RunEnding ending);

// Ends the run in `window`: asks for a key and waits for it when
// WaitsForKey says so.
void CloseConsoleWindow(ConsoleWindow& window, RunEnding ending);

}  // namespace qel
