// The host on Win32: the raw command line, the standard output handle, the
// console's Ctrl-C and Ctrl-Break, and no critical-error dialogs.
#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/processor_limits.h"
#include "platform/windows_console.h"
#include "platform/windows_text.h"

namespace qel {

namespace {

std::atomic<bool> break_requested{false};

// Runs on a thread of its own that the system starts for the event. It only
// raises the flag: the run sees it at its next poll, hands over its complete
// blocks and returns the break status, so the process must not end here.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    break_requested.store(true);
    return TRUE;
  }
  return FALSE;  // closing the console, logging off: the default ending
}

class WindowsConsole final : public Console {
 public:
  explicit WindowsConsole(DWORD which) : which_(which) {}
  void WriteLine(std::string_view text) override {
    // A console gets the characters, a file or a pipe the bytes as they
    // are; a missing handle, or a failure, is ignored.
    std::string line(text);
    line += "\r\n";
    WriteText(GetStdHandle(which_), line);
  }
  bool IsTerminal() override {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which_), &mode) != 0;
  }

 private:
  DWORD which_;  // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE
};

}  // namespace

Console& HostConsole() {
  static WindowsConsole console(STD_OUTPUT_HANDLE);
  return console;
}

Console& HostErrorConsole() {
  static WindowsConsole console(STD_ERROR_HANDLE);
  return console;
}

void PrepareHost() {
  // A device failure (no disk in the drive, a write-protected medium) makes
  // the file call fail at once instead of asking the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A program started in a process group of its own begins with Ctrl-C
  // ignored; the break must reach the run all the same.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  // A missing standard output needs nothing here: a Win32 handle of a file
  // the run opens can never take its place, and the console skips it
  // (StandardOutputMissing tells the run).
}

bool StandardOutputMissing() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

void EndAsTheBreakSignalAsks() {}

// Windows has no SIGPIPE: a reader that went away ends the run quietly, and
// the program ends with its failure status.
bool BrokenPipeEndsQuietly() { return true; }

void EndAsABrokenPipeAsks() {}

std::vector<std::string> HostArguments(int /*argc*/, char** /*argv*/) {
  // The runtime's own argv would hold the arguments in the ANSI code page,
  // which cannot spell every name; the wide line is divided here instead.
  const wchar_t* command_line = GetCommandLineW();
  if (command_line == nullptr) return {};
  std::vector<std::string> arguments;
  for (const std::wstring& argument : DivideCommandTail(CommandTailOf(command_line))) {
    arguments.push_back(Utf8FromWide(argument));
  }
  return arguments;
}

bool BreakRequested() { return break_requested.load(); }

BreakSignalsHeldBack::BreakSignalsHeldBack() = default;
BreakSignalsHeldBack::~BreakSignalsHeldBack() = default;

ProcessorLimits HostProcessorLimits() {
  ProcessorLimits limits;
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) ||
      process_mask == 0) {
    limits.affinity = 1;
    return limits;
  }
  for (; process_mask != 0; process_mask &= process_mask - 1) ++limits.affinity;
  return limits;
}

unsigned HostProcessorCount() { return ProcessorsWithin(HostProcessorLimits()); }

}  // namespace qel
