// A host of fakes for tests of the run and the command line: the in-memory
// file system, standard output and standard error as strings, a counted
// break, a terminal (none, unless a test makes it one), a clock that a test
// sets, a console window that never waits, and a chosen processor count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/host_services.h"
#include "platform/terminal.h"
#include "tests/support/break_poll.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/terminal_screen.h"

namespace qel::testing {

// A terminal that records what it was given, and a screen that shows it.
class FakeTerminal final : public Terminal {
 public:
  bool IsTerminal() override { return is_terminal; }
  bool SharesStandardOutput() override { return shares_standard_output; }
  bool Write(std::string_view text) override {
    writes.emplace_back(text);
    if (refuse) return false;
    screen.Write(text);
    return true;
  }
  std::size_t Columns() override { return columns; }
  std::string Shown() const { return screen.Lines().back(); }

  bool is_terminal = false;
  bool shares_standard_output = false;
  std::size_t columns = 80;
  std::vector<std::string> writes;
  TerminalScreen screen;
  bool refuse = false;
};

class FakeClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override { return now; }
  std::uint64_t now = 0;
};

class NoWindow final : public ConsoleWindow {
 public:
  unsigned AttachedProcesses() override { return 0; }
  void WaitForKey(std::string_view /*prompt*/) override {}
};

// The processors a fake host has unless a test chooses: a fixed count, so
// that a test takes the same path on every machine.
inline constexpr unsigned kFakeProcessors = 4;

// The fakes, and the Host of references to them that a run is given.
// `files` may be another file system wrapped around the memory (a faulty
// one): the host then hands that out.
struct FakeHost {
  explicit FakeHost(MemoryFileSystem& memory, int break_from_poll = 0,
                    unsigned processors = kFakeProcessors, FileSystem* through = nullptr)
      : break_poll(break_from_poll),
        host{through != nullptr ? *through : memory,
             out,
             err,
             break_poll,
             terminal,
             clock,
             window,
             processors,
             true,
             false} {}
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  MemoryConsole out;
  MemoryConsole err;
  CountingBreak break_poll;
  FakeTerminal terminal;
  FakeClock clock;
  NoWindow window;
  Host host;
};

}  // namespace qel::testing
