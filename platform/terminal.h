// Standard error as a terminal (a console on Windows), where the progress
// line is drawn; a clock that never goes back; and the console window that
// Windows makes for a program started from Explorer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel {

// Whether standard error is a terminal (POSIX isatty; a console on Windows).
bool StandardErrorIsTerminal();

// The width in columns of the terminal on standard error, 0 when it is none
// or does not say.
unsigned StandardErrorColumns();

// Whether standard output is a terminal and the same one as standard error:
// text written there would land on the progress line's screen.
bool StandardOutputSharesStandardErrorTerminal();

// Writes `text` (UTF-8, no line end) to standard error as it stands, and
// hands it over at once; a failure is ignored. A console on Windows gets it
// as characters (UTF-16), so that every character of a name shows. Returns
// false, having written nothing, when the program may not write to its
// terminal now: on POSIX, while it runs in the background of the terminal
// that controls it (there a write would draw over the shell, or stop the
// program when the terminal is set to `tostop`).
bool WriteToTerminal(std::string_view text);

// Milliseconds since an arbitrary start, on a clock that never goes back
// (not the time of day, which the user or the network may set).
std::uint64_t MonotonicMilliseconds();

// Standard error as the terminal where the progress line is drawn: the
// functions above, as one object that a run is handed.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // StandardErrorIsTerminal().
  virtual bool IsTerminal() = 0;
  // StandardOutputSharesStandardErrorTerminal().
  virtual bool SharesStandardOutput() = 0;
  // WriteToTerminal(text).
  virtual bool Write(std::string_view text) = 0;
  // StandardErrorColumns(); it may change while a file converts.
  virtual std::size_t Columns() = 0;
};

// Milliseconds on a clock that never goes back.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t Milliseconds() = 0;
};

// The console window of the process, as a program started from Explorer
// (dropped files, Send to, a double click) gets it: made for it alone, and
// closed by the system the moment the program ends.
class ConsoleWindow {
 public:
  virtual ~ConsoleWindow() = default;
  // The number of processes attached to the console of this process (1 when
  // the system made it for this process alone), or 0 when there is none
  // whose keys this process could read: POSIX, no console, or standard input
  // that does not come from the console.
  virtual unsigned AttachedProcesses() = 0;
  // Writes the line `prompt` on the console and waits for a key.
  virtual void WaitForKey(std::string_view prompt) = 0;
};

// The host's: on POSIX it has no processes and never waits.
ConsoleWindow& HostConsoleWindow();

}  // namespace qel
