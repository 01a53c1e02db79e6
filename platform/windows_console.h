// Text to a Win32 handle: a console gets characters, anything else bytes.
#pragma once

#include <windows.h>

#include <string_view>

namespace qel {

// Whether `handle` is a console (its mode can be read).
bool IsConsole(HANDLE handle);

// Writes the UTF-8 `text` to `handle`, all of it, ignoring a failure. A
// console gets it as UTF-16 through WriteConsoleW, so that it shows every
// character whatever the console's code page; a file, a pipe or a device
// gets the UTF-8 bytes unchanged.
void WriteText(HANDLE handle, std::string_view text);

}  // namespace qel
