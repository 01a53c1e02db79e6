// Standard error as a terminal, and the clock, on POSIX hosts.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "platform/host.h"
#include "platform/posix_write.h"
#include "platform/terminal.h"

namespace qel {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

unsigned StandardErrorColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool StandardOutputSharesStandardErrorTerminal() {
  if (isatty(STDOUT_FILENO) != 1 || isatty(STDERR_FILENO) != 1) return false;
  struct stat out {};
  struct stat err {};
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_rdev == err.st_rdev;
}

bool WriteToTerminal(std::string_view text) {
  // A terminal that is not the controlling one of this process has no
  // foreground (tcgetpgrp fails): it can be written at any time.
  const pid_t foreground = tcgetpgrp(STDERR_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return false;
  WriteAll(STDERR_FILENO, text);
  return true;
}

std::uint64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000U +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000U;
}

ConsoleWindow& HostConsoleWindow() {
  // A terminal window stays open when a program ends: nothing to hold.
  class NoConsoleWindow final : public ConsoleWindow {
   public:
    unsigned AttachedProcesses() override { return 0; }
    void WaitForKey(std::string_view /*prompt*/) override {}
  };
  static NoConsoleWindow window;
  return window;
}

}  // namespace qel
