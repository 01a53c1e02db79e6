// The progress line as a component: its text (figures, the name cut to the
// width from the left), when it is drawn and redrawn on a clock the test
// moves, and that it is blanked when the run's last file ends. The expected figures are
// worked out by hand in exact integers.
#include "command_line/progress.h"
#include "command_line/terminal_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/terminal_screen.h"

namespace qel {
namespace {

using testing::FakeClock;
using testing::FakeTerminal;
using testing::TerminalScreen;

// Every figure is cut downwards except the time left, which rounds up, so a run with one byte to
// go reads 99% with 0:01 left, and 0:00 shows only when all is read.
TEST(ProgressText, ShowsShareRateAndTimeLeft) {
  struct Case {
    ProgressFigures figures;
    std::string text;
    const char* reason;
  };
  // Doubled, this is 2^63, which still fits in 64 bits as a size. Multiplying the 2^62 bytes read
  // by 100 for the share or by 1000 for the rate does not, so plain 64-bit products would wrap
  // here.
  constexpr std::uint64_t kHalfOfAll = std::uint64_t{1} << 62;
  // After the name come the file's place, the number of files, whether it is a stream, its size,
  // the bytes read and the milliseconds passed. In the first case 450000 bytes in 2000 ms make 225
  // kB/s, and the 550000 left need 550000 * 2000 / 450000 = 2444 ms.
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
    // A limit of 200 is wider than any expected text, so nothing is cut and only the figures are
    // under test.
    const ProgressText line = ProgressTextOf(c.figures, 200);
    EXPECT_EQ(line.text, c.text) << c.reason;
    EXPECT_EQ(line.columns, c.text.size()) << c.reason;
  }
}

TEST(ProgressText, ByteCountsAndDurations) {
  // One decimal shows below 100 of a unit and none from there on, and digits are dropped rather
  // than rounded: 1099 stays 1.0 kB and 999999 stays 999 kB instead of turning into 1.0 MB.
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
  // Hours appear only from 3600 seconds on and are not folded into days, so 360000 seconds read
  // 100:00:00.
  const std::pair<std::uint64_t, const char*> durations[] = {
      {0, "0:00"},     {59, "0:59"},      {60, "1:00"},
      {3599, "59:59"}, {3600, "1:00:00"}, {360000, "100:00:00"},
  };
  for (const auto& [seconds, text] : durations) EXPECT_EQ(DurationText(seconds), text) << seconds;
}

TEST(ProgressText, CutsTheNameFromTheLeftToTheWidth) {
  // Columns are listed apart from the text because its byte length differs from its width once the
  // name holds characters of several bytes.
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

// The name is 41 columns and the tail 38, so the whole line is 79. It fills the limit exactly from
// 42 to 79 and stays at 79 beyond that.
TEST(ProgressText, NeverWiderThanTheLimit) {
  const ProgressFigures figures{
      "/a/long/folder/of/recordings/rec-0042.qel", 12, 500, false, 1000000, 450000, 2000};
  const std::string tail = " (12 of 500)  45%  225 kB/s  0:03 left";
  for (std::size_t limit = 0; limit <= 100; ++limit) {
    const ProgressText line = ProgressTextOf(figures, limit);
    EXPECT_LE(line.columns, limit) << limit;
    EXPECT_EQ(line.columns, line.text.size()) << limit;
    // Three dots and one character of the name need 4 columns besides the tail. Below that only
    // the width is checked, not what is shown.
    if (limit >= tail.size() + 4) {
      EXPECT_EQ(line.text.substr(line.text.size() - tail.size()), tail) << limit;
      EXPECT_EQ(line.columns, std::min<std::size_t>(limit, 41 + tail.size())) << limit;
    }
  }
}

// The line of a run on a fake terminal: drawn by the file's own reads, as
// when the thread that writes the messages reads the file.
struct LineOnTerminal {
  // The terminal is marked as one before the progress is built on it, so the progress never sees
  // the fake in its default state.
  explicit LineOnTerminal(std::vector<ProgressFile> files) {
    terminal.is_terminal = true;
    progress.emplace(false, messages, terminal, clock, std::move(files));
  }
  // Passing true says that the reading thread also writes the messages, so a call to Read may draw
  // by itself. With false, drawing is left to Draw.
  ReadProgress& Reading(std::size_t index) { return progress->Reading(index, true); }

  FakeTerminal terminal;
  FakeClock clock;
  testing::MemoryConsole messages;
  // Declared last so that it is destroyed first: ending the progress can still write the blanking
  // to the terminal, which must then be alive.
  std::optional<TerminalProgress> progress;
};

TEST(TerminalProgress, DrawsAfterASecondThenAFewTimesASecond) {
  LineOnTerminal run({{"rec.qel", 1000000, false}});
  // A start other than zero shows that the second is counted from Began and not from the clock's
  // own zero.
  run.clock.now = 5000;
  run.progress->Began(0);
  ReadProgress& reading = run.Reading(0);
  reading.Measured(1000000, false);
  run.clock.now = 5999;
  reading.Read(100000);
  EXPECT_TRUE(run.terminal.writes.empty()) << "not before a second";
  run.clock.now = 6000;
  // Read takes the bytes read so far, not the bytes added: a second call with 100000 still shows
  // 10%.
  reading.Read(100000);
  ASSERT_EQ(run.terminal.writes.size(), 1U);
  EXPECT_EQ(run.terminal.writes[0], "\rrec.qel  10%  100 kB/s  0:09 left");
  run.clock.now = 6199;
  reading.Read(200000);
  EXPECT_EQ(run.terminal.writes.size(), 1U) << "not again within 200 ms";
  run.clock.now = 6200;
  // 240000 bytes in 1200 ms make 200 kB/s, and the 760000 left need 3800 ms, shown as 4 s. The
  // rate is the average since the start, not since the last drawing.
  reading.Read(240000);
  ASSERT_EQ(run.terminal.writes.size(), 2U);
  EXPECT_EQ(run.terminal.Shown(), "rec.qel  24%  200 kB/s  0:04 left");
  run.progress->Ended(0);
  run.progress.reset();  // the run ends
  // The line drawn last is 33 columns wide. As many blanks cover it, and the second carriage
  // return puts the cursor back at the start.
  EXPECT_EQ(run.terminal.writes.back(), "\r" + std::string(33, ' ') + "\r");
  EXPECT_EQ(run.terminal.Shown(), "");
  EXPECT_EQ(run.terminal.screen.column(), 0U) << "a message starts in the first column";
}

TEST(TerminalProgress, BlankedBeforeAMessageAndBackAfterIt) {
  LineOnTerminal run({{"rec.qel", 601000, false}});
  run.progress->Began(0);
  ReadProgress& reading = run.Reading(0);
  reading.Measured(601000, false);
  run.clock.now = 1000;
  reading.Read(1000);
  EXPECT_EQ(run.terminal.Shown(), "rec.qel  0%  1.0 kB/s  10:00 left");
  run.clock.now = 1200;
  reading.Read(2000);
  EXPECT_EQ(run.terminal.Shown(), "rec.qel  0%  1.6 kB/s  6:00 left") << "the shorter line covers";
  // The message has to go through the progress's own messages() for the line to make way; it still
  // arrives in the console given at construction.
  run.progress->messages().WriteLine("a message");
  EXPECT_EQ(run.terminal.Shown(), "");
  EXPECT_EQ(run.messages.text, "a message\r\n");
  run.clock.now = 1400;
  reading.Read(3000);
  EXPECT_EQ(run.terminal.Shown(), "rec.qel  0%  2.1 kB/s  4:40 left") << "back after a message";
}

// A folder of files of under a second each: the second counts from the
// run's first file, the share and the rate count the whole run's bytes,
// and the line names the earliest file not done; a stream shows its own
// bytes and rate.
TEST(TerminalProgress, CountsTheWholeRunFromFileToFile) {
  LineOnTerminal run({{"a.qel", 1000, false}, {"bb.qel", 1000, false}, {"c.qel", 0, false}});
  run.progress->Began(0);
  run.Reading(0).Measured(1000, false);
  run.clock.now = 700;
  run.Reading(0).Read(1000);
  run.progress->Ended(0);
  EXPECT_TRUE(run.terminal.writes.empty()) << "not before the run's first second";
  run.progress->Began(1);
  run.Reading(1).Measured(1000, false);
  run.clock.now = 999;
  run.Reading(1).Read(100);
  EXPECT_TRUE(run.terminal.writes.empty());
  run.clock.now = 1000;
  run.Reading(1).Read(300);
  EXPECT_EQ(run.terminal.Shown(), "bb.qel (2 of 3)  65%  1.3 kB/s  0:01 left")
      << "1300 of the run's 2000 bytes in its first second";
  // Ending a file blanks nothing while another is still to come, so the line does not flicker
  // between short files.
  run.progress->Ended(1);
  EXPECT_EQ(run.terminal.Shown(), "bb.qel (2 of 3)  65%  1.3 kB/s  0:01 left")
      << "kept while the next file follows";
  run.clock.now = 1100;
  // The stream's rate counts from its own start at 1100, not from the run's: 50 bytes in 100 ms
  // are 500 B/s.
  run.progress->Began(2);
  run.Reading(2).Measured(0, true);
  run.clock.now = 1199;
  run.Reading(2).Read(50);
  EXPECT_EQ(run.terminal.writes.size(), 1U) << "not again within 200 ms, whichever file";
  run.clock.now = 1200;
  run.Reading(2).Read(50);
  EXPECT_EQ(run.terminal.Shown(), "c.qel (3 of 3)  50 B  500 B/s")
      << "a stream's own bytes and rate, over the longer line before";
}

// Files side by side: a later file that ends first counts whole, and the
// line names the earliest file not done; the drawing comes from the thread
// that writes the messages, not from the files' own threads.
TEST(TerminalProgress, FilesSideBySide) {
  LineOnTerminal run({{"a.qel", 1000, false}, {"b.qel", 3000, false}, {"c.qel", 4000, false}});
  run.progress->Began(0);
  run.progress->Began(1);
  ReadProgress& a = run.progress->Reading(0, false);
  ReadProgress& b = run.progress->Reading(1, false);
  a.Measured(1000, false);
  b.Measured(3000, false);
  run.clock.now = 1000;
  b.Read(3000);
  a.Read(500);
  EXPECT_TRUE(run.terminal.writes.empty()) << "a file's own thread never draws";
  run.progress->Ended(1);
  run.progress->Draw();
  // 3500 of 8000 bytes are 43%. The third file has not begun, yet its listed 4000 bytes are
  // already in the total.
  EXPECT_EQ(run.terminal.Shown(), "a.qel (1 of 3)  43%  3.5 kB/s  0:02 left");
  // The last Read of this file said 500, but once ended it counts with its full 1000. That makes
  // 4000 of 8000 bytes, the 50% expected below.
  run.progress->Ended(0);
  run.progress->Began(2);
  run.clock.now = 1200;
  run.progress->Draw();
  EXPECT_EQ(run.terminal.Shown(), "c.qel (3 of 3)  50%  3.3 kB/s  0:02 left");
}

// Nothing is drawn for the earliest file while its text goes to the same
// terminal.
TEST(TerminalProgress, LeavesTheTerminalToATextOnIt) {
  LineOnTerminal run({{"a.qel", 1000, false}, {"-", 0, true}});
  run.terminal.shares_standard_output = true;
  // Built anew so that the progress starts with the shared output already set. The last field of
  // each file marks the one whose text goes to standard output.
  run.progress.emplace(false, run.messages, run.terminal, run.clock,
                       std::vector<ProgressFile>{{"a.qel", 1000, false}, {"-", 0, true}});
  run.progress->Began(0);
  run.clock.now = 1000;
  run.Reading(0).Read(500);
  EXPECT_EQ(run.terminal.Shown(), "a.qel (1 of 2)  50%  500 B/s  0:01 left");
  run.progress->Ended(0);
  run.progress->Began(1);
  run.clock.now = 1200;
  run.Reading(1).Read(100);
  EXPECT_EQ(run.terminal.Shown(), "") << "blanked for the text";
}

TEST(TerminalProgress, KeepsClearOfTheLastColumn) {
  // Longer than any width tried, so the name is always cut and the line fills all the columns it
  // may use.
  const std::string name(200, 'n');
  for (const std::size_t columns :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{30}, std::size_t{132}}) {
    LineOnTerminal run({{name, 100, false}});
    run.terminal.columns = columns;
    run.progress->Began(0);
    run.clock.now = 1000;
    run.Reading(0).Read(45);
    // One column stays free because writing into the last one can wrap the line, and a carriage
    // return would then no longer reach its start. At a width of 1 nothing is left, so no write is
    // expected.
    const std::size_t expected = (columns == 0 ? 80 : columns) - 1;  // 80 when unknown
    EXPECT_EQ(run.terminal.Shown().size(), expected) << columns;
    EXPECT_EQ(run.terminal.writes.size(), expected == 0 ? 0U : 1U) << columns;
  }
}

TEST(TerminalProgress, FollowsTheTerminalsWidth) {
  LineOnTerminal run({{std::string(100, 'n'), 100, false}});
  run.progress->Began(0);
  run.clock.now = 1000;
  run.Reading(0).Read(45);
  EXPECT_EQ(run.terminal.writes.back().size(), 1U + 79);
  run.terminal.columns = 40;  // the window made narrower
  run.clock.now = 1200;
  run.Reading(0).Read(46);
  // A shorter line normally gets blanks to cover the longer one before it. Here 79 columns were
  // drawn earlier, but padding to that length would wrap in a window of 40.
  EXPECT_EQ(run.terminal.writes.back().size(), 1U + 39) << "no blanks beyond the new width";
  run.terminal.columns = 30;
  // The file has not ended, so the destruction itself does the blanking, and it asks for the width
  // again: 29 blanks for 30 columns.
  run.progress.reset();
  EXPECT_EQ(run.terminal.writes.back(), "\r" + std::string(29, ' ') + "\r");
}

TEST(TerminalProgress, NothingToBlankWhereNothingWasDrawn) {
  LineOnTerminal run({{"rec.qel", 100, false}});
  run.terminal.refuse = true;  // as in the background of the terminal
  run.progress->Began(0);
  run.clock.now = 1000;
  run.Reading(0).Read(45);
  // The fake records the attempt even though it refuses it, so the count of 1 is the refused
  // drawing and a blanking would make it 2.
  EXPECT_EQ(run.terminal.writes.size(), 1U);
  run.progress.reset();
  EXPECT_EQ(run.terminal.writes.size(), 1U) << "a refused drawing leaves nothing to blank";
}

TEST(TerminalProgress, NothingWhereStandardErrorIsNoTerminalOrQuiet) {
  for (const bool quiet : {false, true}) {
    FakeTerminal terminal;
    // Each round has a single cause for silence: first no terminal without quiet, then quiet on a
    // real terminal.
    terminal.is_terminal = quiet;  // quiet on a terminal, or no terminal
    FakeClock clock;
    testing::MemoryConsole messages;
    TerminalProgress progress(quiet, messages, terminal, clock, {{"rec.qel", 100, false}});
    progress.Began(0);
    clock.now = 5000;
    // Well past the first second, both ways to draw are tried, from the read itself and through
    // Draw.
    progress.Reading(0, true).Read(45);
    progress.Draw();
    EXPECT_TRUE(terminal.writes.empty()) << quiet;
  }
}

}  // namespace
}  // namespace qel
