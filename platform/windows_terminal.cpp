// The console as a terminal on Win32: text as characters, its width, the
// clock, and the console window of a program started from Explorer.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "platform/windows_console.h"
#include "platform/windows_text.h"

namespace qel {

namespace {

bool IsUsable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return IsUsable(handle) && GetConsoleMode(handle, &mode) != 0;
}

void WriteText(HANDLE handle, std::string_view text) {
  if (!IsUsable(handle) || text.empty()) return;
  if (IsConsole(handle)) {
    const std::wstring wide = WideFromUtf8(text);
    std::size_t done = 0;
    while (done < wide.size()) {
      // A console takes a bounded amount per call on old systems; a piece
      // never ends between the two halves of a surrogate pair.
      std::size_t piece = std::min<std::size_t>(wide.size() - done, 8192);
      if (piece > 1 && done + piece < wide.size() && wide[done + piece - 1] >= 0xD800 &&
          wide[done + piece - 1] <= 0xDBFF) {
        --piece;
      }
      DWORD written = 0;
      if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(piece), &written,
                         nullptr) ||
          written == 0) {
        return;
      }
      done += written;
    }
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1U << 30));
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + done, piece, &written, nullptr) || written == 0) return;
    done += written;
  }
}

bool StandardErrorIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

unsigned StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<unsigned>(columns) : 0U;
}

bool StandardOutputSharesStandardErrorTerminal() {
  // A process has one console at most: two console handles lead to it.
  return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) && IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

bool WriteToTerminal(std::string_view text) {
  WriteText(GetStdHandle(STD_ERROR_HANDLE), text);
  return true;
}

std::uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

ConsoleWindow& HostConsoleWindow() {
  class WindowsConsoleWindow final : public ConsoleWindow {
   public:
    unsigned AttachedProcesses() override {
      // Keys come from standard input: a program whose input was handed
      // to it (a pipe, a file, none) by whoever started it cannot wait for
      // one, and one without a window (started hidden) has no one to press it.
      if (!IsConsole(GetStdHandle(STD_INPUT_HANDLE)) || GetConsoleWindow() == nullptr) return 0;
      DWORD processes[4];
      return GetConsoleProcessList(processes, 4);
    }

    void WaitForKey(std::string_view prompt) override {
      HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
      HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
      if (!IsConsole(out)) out = GetStdHandle(STD_OUTPUT_HANDLE);
      WriteText(out, std::string(prompt) + "\r\n");
      // Keys pressed during the run do not count, and Ctrl-C is a key here
      // like any other (no processed input), so that it closes the window
      // as well.
      FlushConsoleInputBuffer(in);
      DWORD mode = 0;
      GetConsoleMode(in, &mode);
      SetConsoleMode(in, 0);
      INPUT_RECORD record{};
      DWORD got = 0;
      while (ReadConsoleInputW(in, &record, 1, &got) && got == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
      }
      SetConsoleMode(in, mode);
    }
  };
  static WindowsConsoleWindow window;
  return window;
}

}  // namespace qel
