// The end of a run in a console window: the window waits for a key only
// when the system made the console for this process alone and a message or
// the usage text would vanish unread; never after a break.
#include "command_line/console_window.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qel {
namespace {

class FakeWindow final : public ConsoleWindow {
 public:
  explicit FakeWindow(unsigned processes) : processes_(processes) {}
  unsigned AttachedProcesses() override { return processes_; }
  void WaitForKey(std::string_view prompt) override {
    ++waits;
    this->prompt = prompt;
  }
  int waits = 0;
  std::string prompt;

 private:
  unsigned processes_;
};

TEST(ConsoleWindow, WaitsOnlyInItsOwnConsoleWithSomethingToRead) {
  struct Case {
    unsigned processes;
    RunEnding ending;
    bool waits;
    const char* reason;
  };
  const Case cases[] = {
      {1, RunEnding::kFailed, true, "Explorer: a failure message"},
      {1, RunEnding::kNoFile, true, "Explorer: a double click shows the usage text"},
      {1, RunEnding::kAllConverted, false, "Explorer: all converted, nothing to read"},
      {1, RunEnding::kBreak, false, "Explorer: the user broke off"},
      {2, RunEnding::kFailed, false, "cmd.exe or PowerShell shares the console"},
      {2, RunEnding::kNoFile, false, "cmd.exe"},
      {2, RunEnding::kAllConverted, false, "cmd.exe"},
      {2, RunEnding::kBreak, false, "cmd.exe"},
      {3, RunEnding::kFailed, false, "a script run from cmd.exe"},
      {0, RunEnding::kFailed, false, "no console to read a key from"},
      {0, RunEnding::kNoFile, false, "no console"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaitsForKey(c.processes, c.ending), c.waits) << c.reason;
    FakeWindow window(c.processes);
    CloseConsoleWindow(window, c.ending);
    EXPECT_EQ(window.waits, c.waits ? 1 : 0) << c.reason;
    EXPECT_EQ(window.prompt, c.waits ? "Press any key to close this window." : "") << c.reason;
  }
}

}  // namespace
}  // namespace qel
