// What the POSIX host tells of standard error as a terminal, asked in this
// process with its descriptors 1 and 2 moved, for each case, onto pipes and
// pseudo-terminals: whether it is one, its width, whether standard output
// shares it, and that the text reaches it byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal.h"
#include "tests/support/pseudo_terminal.h"

namespace qel {
namespace {

// A pseudo-terminal of `columns` columns, raw.
struct Terminal {
  explicit Terminal(unsigned short columns) { testing::OpenRawTerminal(columns, master, slave); }
  ~Terminal() {
    close(master);
    close(slave);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  int master = -1;
  int slave = -1;
};

// Puts `fd` on descriptor `target` until the end of the scope.
class Redirect {
 public:
  Redirect(int fd, int target) : target_(target), saved_(dup(target)) { dup2(fd, target); }
  ~Redirect() {
    dup2(saved_, target_);
    close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int target_;
  int saved_;
};

TEST(PosixTerminal, TellsATerminalFromAPipe) {
  Terminal first(97);
  Terminal second(40);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  struct Case {
    int out;
    int err;
    bool is_terminal;
    unsigned columns;
    bool shared;
    const char* reason;
  };
  const Case cases[] = {
      {pipe_ends[1], pipe_ends[1], false, 0, false, "both on a pipe"},
      {pipe_ends[1], first.slave, true, 97, false, "standard error alone on a terminal"},
      {first.slave, first.slave, true, 97, true, "both on one terminal"},
      {second.slave, first.slave, true, 97, false, "on two terminals"},
      {first.slave, pipe_ends[1], false, 0, false, "standard output alone on a terminal"},
  };
  for (const Case& c : cases) {
    const Redirect out(c.out, STDOUT_FILENO);
    const Redirect err(c.err, STDERR_FILENO);
    const bool is_terminal = StandardErrorIsTerminal();
    const unsigned columns = StandardErrorColumns();
    const bool shared = StandardOutputSharesStandardErrorTerminal();
    EXPECT_EQ(is_terminal, c.is_terminal) << c.reason;
    EXPECT_EQ(columns, c.columns) << c.reason;
    EXPECT_EQ(shared, c.shared) << c.reason;
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST(PosixTerminal, WritesTheBytesAsTheyAre) {
  Terminal terminal(80);
  const std::string text = "\rd\xC3\xA9j\xC3\xA0.qel  45%\r\n";
  {
    const Redirect err(terminal.slave, STDERR_FILENO);
    EXPECT_TRUE(WriteToTerminal(text));
  }
  std::string drawn(64, '\0');
  pollfd p{terminal.master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  drawn.resize(static_cast<std::size_t>(read(terminal.master, drawn.data(), drawn.size())));
  EXPECT_EQ(drawn, text);
}

TEST(PosixTerminal, ClockNeverGoesBack) {
  std::uint64_t last = MonotonicMilliseconds();
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t now = MonotonicMilliseconds();
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_EQ(HostConsoleWindow().AttachedProcesses(), 0U) << "a terminal window never waits";
}

}  // namespace
}  // namespace qel
