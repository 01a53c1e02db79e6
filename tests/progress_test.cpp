// The progress line as a component: its text (figures, the name cut to the
// width from the left), when it is drawn and redrawn on a clock the test
// moves, and that it is blanked when the run's last file ends. The expected figures are
// worked out by hand in exact integers.
#include "command_line/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/terminal_screen.h"

namespace qel {
namespace {

using testing::FakeClock;
using testing::FakeTerminal;
using testing::TerminalScreen;

TEST(ProgressText, ShowsShareRateAndTimeLeft) {
  struct Case {
    ProgressFigures figures;
    std::string text;
    const char* reason;
  };
  constexpr std::uint64_t kHalfOfAll = std::uint64_t{1} << 62;
  const Case cases[] = {
      {{"rec.qel", 1, 1, false, 1000000, 450000, 2000},
       "rec.qel  45%  225 kB/s  0:03 left",
       "2444 ms left rounds up to 3 s"},
      {{"rec.qel", 3, 40, false, 1000000, 450000, 2000},
       "rec.qel (3 of 40)  45%  225 kB/s  0:03 left",
       "the place among several files"},
      {{"rec.qel", 1, 1, false, 1000000, 0, 1500}, "rec.qel  0%", "nothing read yet: no rate"},
      {{"rec.qel", 1, 1, false, 1000000, 1000000, 1000},
       "rec.qel  100%  1.0 MB/s  0:00 left",
       "all read"},
      {{"rec.qel", 1, 1, false, 1000000, 999999, 1000},
       "rec.qel  99%  999 kB/s  0:01 left",
       "the share is cut, never rounded up to 100"},
      {{"rec.qel", 1, 1, false, 3724000, 1000, 1000},
       "rec.qel  0%  1.0 kB/s  1:02:03 left",
       "hours"},
      {{"big.qel", 1, 1, false, 2 * kHalfOfAll, kHalfOfAll, 1000},
       "big.qel  50%  4.6 EB/s  0:01 left",
       "products beyond 64 bits"},
      {{"-", 1, 1, true, 0, 1234567, 2000}, "-  1.2 MB  617 kB/s", "a stream: bytes and rate"},
      {{"-", 2, 2, true, 0, 999, 0}, "- (2 of 2)  999 B", "a stream before any time passed"},
  };
  for (const Case& c : cases) {
    const ProgressText line = ProgressTextOf(c.figures, 200);
    EXPECT_EQ(line.text, c.text) << c.reason;
    EXPECT_EQ(line.columns, c.text.size()) << c.reason;
  }
}

TEST(ProgressText, ByteCountsAndDurations) {
  const std::pair<std::uint64_t, const char*> bytes[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1099, "1.0 kB"},
      {99999, "99.9 kB"},
      {100000, "100 kB"},
      {999999, "999 kB"},
      {1000000, "1.0 MB"},
      {212345678, "212 MB"},
      {UINT64_MAX, "18.4 EB"},
  };
  for (const auto& [count, text] : bytes) EXPECT_EQ(ByteCountText(count), text) << count;
  const std::pair<std::uint64_t, const char*> durations[] = {
      {0, "0:00"},     {59, "0:59"},      {60, "1:00"},
      {3599, "59:59"}, {3600, "1:00:00"}, {360000, "100:00:00"},
  };
  for (const auto& [seconds, text] : durations) EXPECT_EQ(DurationText(seconds), text) << seconds;
}

TEST(ProgressText, CutsTheNameFromTheLeftToTheWidth) {
  struct Case {
    std::string name;
    std::size_t limit;
    std::string text;
    std::size_t columns;
    const char* reason;
  };
  // Nothing read, no time passed: the figures are "  45%".
  const Case cases[] = {
      {"/data/recordings/2026/rec-0042.qel", 20, "...rec-0042.qel  45%", 20,
       "the end of the name shows"},
      {"rec-0042.qel", 17, "rec-0042.qel  45%", 17, "a name that fits stays whole"},
      {"rec-0042.qel", 16, "...0042.qel  45%", 16, "one column less cuts it"},
      {"\xE6\xB8\xAC\xE5\xAE\x9A\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.qel", 15,
       "...\xE3\x82\xBF.qel  45%", 14, "wide characters take two columns, and are not split"},
      {"d\xC3\xA9j\xC3\xA0.qel", 13, "d\xC3\xA9j\xC3\xA0.qel  45%", 13,
       "two-byte characters take one column"},
      {"a\nb\x1B[2J\x7F\xC2\x85.qel", 40, "a?b?[2J??.qel  45%", 18,
       "control characters (C0, DEL, C1) show as ?"},
      {"\xC3(\xED\xA0\x80\xF4\x90\x80\x80.qel", 40, "?(???????.qel  45%", 18,
       "bytes of no character, one ? each"},
      {"rec-0042.qel", 8, "45%", 3, "too narrow for any of the name: the figures"},
      {"rec-0042.qel", 2, "45", 2, "as many of them as fit"},
  };
  for (const Case& c : cases) {
    const ProgressText line = ProgressTextOf({c.name, 1, 1, false, 100, 45, 0}, c.limit);
    EXPECT_EQ(line.text, c.text) << c.reason;
    EXPECT_EQ(line.columns, c.columns) << c.reason;
  }
}

TEST(ProgressText, NeverWiderThanTheLimit) {
  const ProgressFigures figures{
      "/a/long/folder/of/recordings/rec-0042.qel", 12, 500, false, 1000000, 450000, 2000};
  const std::string tail = " (12 of 500)  45%  225 kB/s  0:03 left";
  for (std::size_t limit = 0; limit <= 100; ++limit) {
    const ProgressText line = ProgressTextOf(figures, limit);
    EXPECT_LE(line.columns, limit) << limit;
    EXPECT_EQ(line.columns, line.text.size()) << limit;
    if (limit >= tail.size() + 4) {
      EXPECT_EQ(line.text.substr(line.text.size() - tail.size()), tail) << limit;
      EXPECT_EQ(line.columns, std::min<std::size_t>(limit, 41 + tail.size())) << limit;
    }
  }
}

TEST(ProgressLine, DrawsAfterASecondThenAFewTimesASecond) {
  FakeTerminal terminal;
  FakeClock clock;
  ProgressLine progress(terminal, clock);
  clock.now = 5000;
  progress.BeginFile("rec.qel", 1, 1);
  progress.Measured(1000000, false);
  clock.now = 5999;
  progress.Read(100000);
  EXPECT_TRUE(terminal.writes.empty()) << "not before a second";
  clock.now = 6000;
  progress.Read(100000);
  ASSERT_EQ(terminal.writes.size(), 1U);
  EXPECT_EQ(terminal.writes[0], "\rrec.qel  10%  100 kB/s  0:09 left");
  clock.now = 6199;
  progress.Read(200000);
  EXPECT_EQ(terminal.writes.size(), 1U) << "not again within 200 ms";
  clock.now = 6200;
  progress.Read(240000);
  ASSERT_EQ(terminal.writes.size(), 2U);
  EXPECT_EQ(terminal.Shown(), "rec.qel  24%  200 kB/s  0:04 left");
  progress.EndFile(false);
  EXPECT_EQ(terminal.writes.back(), "\r" + std::string(33, ' ') + "\r");
  EXPECT_EQ(terminal.Shown(), "");
  EXPECT_EQ(terminal.screen.column(), 0U) << "a message starts in the first column";
  clock.now = 9000;
  progress.Read(300000);
  EXPECT_EQ(terminal.writes.size(), 3U) << "nothing between files";
}

TEST(ProgressLine, AShorterLineCoversTheLongerOne) {
  FakeTerminal terminal;
  FakeClock clock;
  ProgressLine progress(terminal, clock);
  progress.BeginFile("rec.qel", 1, 1);
  progress.Measured(601000, false);
  clock.now = 1000;
  progress.Read(1000);
  EXPECT_EQ(terminal.Shown(), "rec.qel  0%  1.0 kB/s  10:00 left");
  clock.now = 1200;
  progress.Read(2000);
  EXPECT_EQ(terminal.Shown(), "rec.qel  0%  1.6 kB/s  6:00 left");
  progress.Clear();
  EXPECT_EQ(terminal.Shown(), "");
  clock.now = 1400;
  progress.Read(3000);
  EXPECT_EQ(terminal.Shown(), "rec.qel  0%  2.1 kB/s  4:40 left") << "back after a Clear";
}

// A folder of files of under a second each: the second counts from the
// run's first file, and the line goes over from file to file, each drawing
// covering the one before, until the last file ends.
TEST(ProgressLine, TheRunsSecondAndTheLineFromFileToFile) {
  FakeTerminal terminal;
  FakeClock clock;
  ProgressLine progress(terminal, clock);
  progress.BeginFile("a.qel", 1, 3);
  progress.Measured(1000, false);
  clock.now = 700;
  progress.Read(1000);
  progress.EndFile(true);
  EXPECT_TRUE(terminal.writes.empty()) << "not before the run's first second";
  progress.BeginFile("bb.qel", 2, 3);
  progress.Measured(1000, false);
  clock.now = 999;
  progress.Read(100);
  EXPECT_TRUE(terminal.writes.empty());
  clock.now = 1000;
  progress.Read(300);
  EXPECT_EQ(terminal.Shown(), "bb.qel (2 of 3)  30%  1.0 kB/s  0:01 left")
      << "a file of 300 ms drawn once the run has gone a second";
  progress.EndFile(true);
  EXPECT_EQ(terminal.Shown(), "bb.qel (2 of 3)  30%  1.0 kB/s  0:01 left")
      << "kept while the next file follows";
  clock.now = 1100;
  progress.BeginFile("c.qel", 3, 3);
  progress.Measured(0, true);
  clock.now = 1199;
  progress.Read(50);
  EXPECT_EQ(terminal.writes.size(), 1U) << "not again within 200 ms, whichever file";
  clock.now = 1200;
  progress.Read(50);
  EXPECT_EQ(terminal.Shown(), "c.qel (3 of 3)  50 B  500 B/s")
      << "the next file's line over the longer one before";
  progress.EndFile(false);
  EXPECT_EQ(terminal.Shown(), "");
  EXPECT_EQ(terminal.screen.column(), 0U);
}

TEST(ProgressLine, KeepsClearOfTheLastColumn) {
  const std::string name(200, 'n');
  for (const std::size_t columns :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{30}, std::size_t{132}}) {
    FakeTerminal terminal;
    FakeClock clock;
    terminal.columns = columns;
    ProgressLine progress(terminal, clock);
    progress.BeginFile(name, 1, 1);
    progress.Measured(100, false);
    clock.now = 1000;
    progress.Read(45);
    const std::size_t expected = (columns == 0 ? 80 : columns) - 1;  // 80 when unknown
    EXPECT_EQ(terminal.Shown().size(), expected) << columns;
    EXPECT_EQ(terminal.writes.size(), expected == 0 ? 0U : 1U) << columns;
  }
}

TEST(ProgressLine, FollowsTheTerminalsWidth) {
  FakeTerminal terminal;
  FakeClock clock;
  ProgressLine progress(terminal, clock);
  progress.BeginFile(std::string(100, 'n'), 1, 1);
  progress.Measured(100, false);
  clock.now = 1000;
  progress.Read(45);
  EXPECT_EQ(terminal.writes.back().size(), 1U + 79);
  terminal.columns = 40;  // the window made narrower
  clock.now = 1200;
  progress.Read(46);
  EXPECT_EQ(terminal.writes.back().size(), 1U + 39) << "no blanks beyond the new width";
  terminal.columns = 30;
  progress.EndFile(false);
  EXPECT_EQ(terminal.writes.back(), "\r" + std::string(29, ' ') + "\r");
}

TEST(ProgressLine, NothingToBlankWhereNothingWasDrawn) {
  FakeTerminal terminal;
  terminal.refuse = true;  // as in the background of the terminal
  FakeClock clock;
  ProgressLine progress(terminal, clock);
  progress.BeginFile("rec.qel", 1, 1);
  progress.Measured(100, false);
  clock.now = 1000;
  progress.Read(45);
  EXPECT_EQ(terminal.writes.size(), 1U);
  progress.EndFile(false);
  EXPECT_EQ(terminal.writes.size(), 1U) << "a refused drawing leaves nothing to blank";
}

}  // namespace
}  // namespace qel
