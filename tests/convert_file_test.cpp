// The conversion run and the entry over an in-memory file system: sizes,
// messages and exit statuses, argument division, blocks, breaks, failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_line/run_program.h"
#include "converter/convert_file.h"
#include "converter/file_names.h"
#include "converter/line_jobs.h"
#include "lines/sample_lines.h"
#include "tests/support/break_poll.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_program.h"
#include "tests/support/memory_run.h"
#include "tests/support/messages.h"
#include "tests/support/recording.h"

namespace qel {
namespace {

using testing::CannotOpen;
using testing::CannotRead;
using testing::CannotWrite;
using testing::ConvertInMemory;
using testing::ExpectedText;
using testing::FileKind;
using testing::FileOp;
using testing::GoldenSamples;
using testing::kGoldenText;
using testing::LongSamples;
using testing::MemoryConsole;
using testing::MemoryFileSystem;
using testing::MemoryRun;
using testing::Recording;
using testing::RunOutcome;
using testing::SameText;
using testing::SampleOffset;

using testing::CountingBreak;
using testing::Differs;
using testing::TooSmall;

TEST(ConvertFileTest, SourceSizes) {
  struct SizeCase {
    std::string source;
    int status;
    std::string console;
    bool output_created;
    std::string output;
    const char* reason;
  };
  const std::string ten(kGoldenText);
  const SizeCase rows[] = {
      {"", 1, "Too small source file s.qel\r\n", false, "", "empty source"},
      {std::string(463, '\0'), 1, "Too small source file s.qel\r\n", false, "", "one byte short"},
      {Recording({}), 0, "", true, "", "header only: empty output"},
      {Recording({0}), 0, "", true, ten.substr(0, kLineSize), "one sample: abscissa 0"},
      {Recording({0}, 3), 0, "", true, ten.substr(0, kLineSize), "one sample and 3 bytes"},
      {Recording({}, 3), 0, "", true, "", "3 trailing bytes, no sample"},
      {Recording(GoldenSamples(), 0), 0, "", true, ten, "ten samples"},
      {Recording(GoldenSamples(), 1), 0, "", true, ten, "1 trailing byte dropped"},
      {Recording(GoldenSamples(), 2), 0, "", true, ten, "2 trailing bytes dropped"},
      {Recording(GoldenSamples(), 3), 0, "", true, ten, "3 trailing bytes dropped"},
  };
  for (const SizeCase& row : rows) {
    SCOPED_TRACE(row.reason);
    MemoryFileSystem files;
    files.Add("s.qel", row.source);
    const testing::ProgramOutcome outcome = testing::RunInMemory({"s"}, files);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.out, row.console);
    ASSERT_EQ(files.Exists("s.txt"), row.output_created);
    if (row.output_created) {
      EXPECT_EQ(files.File("s.txt").bytes, row.output);
    }
    EXPECT_EQ(files.File("s.qel").bytes, row.source) << "source changed";
    EXPECT_EQ(files.open_handles(), 0);
  }
}

TEST(ConvertFileTest, FailureMessages) {
  struct Case {
    std::string argument;
    std::function<void(MemoryFileSystem&)> setup;
    std::string console;
    std::string output;  // expected output file; "-" when none may exist
    const char* reason;
  };
  const std::string ten(kGoldenText);
  const std::string source = Recording(GoldenSamples());
  const std::string long_name = std::string(300, 'n') + ".qel";
  // 18 + 235 bytes before U+65E5 (3 bytes), so the 255th byte falls inside
  // it; characters 254 and 255 are U+65E5 and U+672C.
  const std::string straddling = std::string(235, 'n') + "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
  std::string e_acute_300;
  for (int i = 0; i < 300; ++i) e_acute_300 += "\xC3\xA9";
  const Case cases[] = {
      {"missing", [](MemoryFileSystem&) {}, "Can not open file missing.qel\r\n", "-",
       "no such file: default extension shown"},
      {"d.qel", [](MemoryFileSystem& f) { f.Add("d.qel", "", FileKind::kDirectory); },
       "Can not open file d.qel\r\n", "-", "source is a directory"},
      {"p", [&](MemoryFileSystem& f) { f.Add("p.qel", source, FileKind::kPipe); }, "", ten,
       "a pipe is read as a stream, to its end"},
      {"p", [&](MemoryFileSystem& f) { f.Add("p.qel", source.substr(0, 463), FileKind::kPipe); },
       "Too small source file p.qel\r\n", "-", "a stream that ends within its header"},
      {"p",
       [&](MemoryFileSystem& f) { f.Add("p.qel", source, FileKind::kPipe).read_error_at = 100; },
       "Can not read file p.qel\r\n", "-", "a stream that fails within its header"},
      {"s",
       [&](MemoryFileSystem& f) {
         f.Add("s.qel", source);
         f.Add("s.txt", "another run's text").locked = true;
       },
       "Can not write to file s.txt\r\n", "another run's text",
       "another run writes the output: its file stays as it is"},
      {"s",
       [](MemoryFileSystem& f) {
         f.Add("s.qel", std::string(100, 'x'));
         f.Add("s.txt", "keep");
       },
       "Too small source file s.qel\r\n", "keep", "existing output untouched"},
      {"s",
       [&](MemoryFileSystem& f) {
         f.Add("s.qel", source);
         f.Add("s.txt", "", FileKind::kDirectory);
       },
       "Can not write to file s.txt\r\n", "-", "output is a directory"},
      {"s",
       [&](MemoryFileSystem& f) {
         f.Add("s.qel", source);
         f.Add("s.txt", "keep").writable = false;
       },
       "Can not write to file s.txt\r\n", "keep", "output not writable"},
      {"nodir/s", [&](MemoryFileSystem& f) { f.Add("nodir/s.qel", source); },
       "Can not write to file nodir/s.txt\r\n", "-", "output directory missing"},
      {"s.txt", [&](MemoryFileSystem& f) { f.Add("s.txt", source); },
       "Can not write to file s.txt\r\n", source, "output is the source by name"},
      {"s.qel",
       [&](MemoryFileSystem& f) {
         f.Add("s.qel", source);
         f.Link("s.txt", "s.qel");
       },
       "Can not write to file s.txt\r\n", source, "output is the source by a link"},
      {"s",
       [&](MemoryFileSystem& f) { f.Add("s.qel", source).read_error_at = SampleOffset(3) + 2; },
       "Can not read file s.qel\r\n", "-", "the first read fails: no output is made"},
      {"s",
       [&](MemoryFileSystem& f) {
         f.Add("s.qel", source).read_error_at = SampleOffset(3) + 2;
         f.Add("s.txt", "keep");
       },
       "Can not read file s.qel\r\n", "keep",
       "the first read fails: an existing output stays as it was"},
      {"s", [&](MemoryFileSystem& f) { f.Add("s.qel", source).extra_size = 8; },
       "Can not read file s.qel\r\n", "-", "source ends before its size, in the first read"},
      {"s",
       [&](MemoryFileSystem& f) {
         f.Add("s.qel", source);
         f.Add("s.txt").capacity = 100;
       },
       "Can not write to file s.txt\r\n", ten.substr(0, 100), "disk full: a prefix stays"},
      {"s",
       [&](MemoryFileSystem& f) {
         f.Add("s.qel", source);
         f.Add("s.txt").close_fails = true;
       },
       "Can not write to file s.txt\r\n", ten, "closing the output fails"},
      {"s", [&](MemoryFileSystem& f) { f.Add("s.qel", source).close_fails = true; }, "", ten,
       "closing the source fails: nothing lost, complete"},
      {long_name, [](MemoryFileSystem&) {}, "Can not open file " + long_name + "\r\n", "-",
       "a long name is never cut"},
      {straddling, [](MemoryFileSystem&) {}, "Can not open file " + straddling + ".qel\r\n", "-",
       "nor one whose 255th byte falls inside a character"},
      {e_acute_300, [](MemoryFileSystem&) {}, "Can not open file " + e_acute_300 + ".qel\r\n", "-",
       "nor one of 300 characters beyond ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    c.setup(files);
    MemoryRun run;
    run.argument = c.argument;
    run.source = SourcePath(c.argument, SplitFileName(c.argument));
    run.output = OutputPath(SplitFileName(c.argument));
    const bool had_source = files.Exists(run.source);
    const std::string source_before = had_source ? files.File(run.source).bytes : "";
    const RunOutcome outcome = ConvertInMemory(files, run);
    EXPECT_EQ(outcome.status, c.console.empty() ? kExitComplete : kExitFailure);
    EXPECT_EQ(outcome.console, c.console);
    if (c.output == "-") {
      EXPECT_FALSE(outcome.output_exists && files.File(run.output).kind == FileKind::kRegular)
          << "output created";
    } else {
      ASSERT_TRUE(outcome.output_exists);
      EXPECT_EQ(outcome.output, c.output);
    }
    if (had_source) {
      EXPECT_EQ(outcome.source, source_before) << "source changed";
    }
    EXPECT_EQ(outcome.open_handles, 0);
  }
}

// A long run: the source is read in jobs of 16384 samples, the output
// written one job of lines per request (16384 lines of 49 bytes: 802,816
// bytes, whole 128-byte blocks), the last job shorter. The header is
// skipped by a seek, never read.
TEST(ConvertFileTest, LargeRunGoesOutInWholeJobs) {
  const std::vector<std::int32_t> samples = LongSamples(40000);
  MemoryFileSystem files;
  files.Add("s.qel", Recording(samples, 2));
  const RunOutcome outcome = ConvertInMemory(files);
  ASSERT_EQ(outcome.status, kExitComplete);
  EXPECT_EQ(outcome.console, "");
  EXPECT_TRUE(SameText(outcome.output, ExpectedText(samples)));
  EXPECT_EQ(outcome.output.substr(0, 10 * kLineSize), kGoldenText) << "the first lines are exact";
  // 40000 = 16384 + 16384 + 7232 samples.
  EXPECT_EQ(outcome.write_sizes, (std::vector<std::size_t>{802816, 802816, 354368}));
  EXPECT_EQ(files.File("s.qel").read_sizes, (std::vector<std::size_t>{65536, 65536, 28928}));
  EXPECT_EQ(files.calls(FileOp::kRead), 3);
  EXPECT_EQ(files.calls(FileOp::kWrite), 3);
}

// A terminal gets every line as soon as it is complete; a pipe and every
// other device the large requests of a file.
TEST(ConvertFileTest, OnlyATerminalGetsEveryLine) {
  struct Case {
    FileKind kind;
    bool terminal;
    std::vector<std::size_t> write_sizes;
    const char* reason;
  } const cases[] = {
      {FileKind::kCharacterDevice, true, std::vector<std::size_t>(10, kLineSize), "a terminal"},
      {FileKind::kCharacterDevice, false, {10 * kLineSize}, "another device (/dev/null)"},
      {FileKind::kPipe, false, {10 * kLineSize}, "a pipe or a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    files.Add("s.qel", Recording(GoldenSamples()));
    files.Add("s.txt", "", c.kind).terminal = c.terminal;
    const RunOutcome outcome = ConvertInMemory(files);
    ASSERT_EQ(outcome.status, kExitComplete);
    EXPECT_EQ(outcome.output, kGoldenText);
    EXPECT_EQ(outcome.write_sizes, c.write_sizes);
  }
}

// After a break only the complete 128-byte blocks of the text produced so
// far are in the output; no message; status 255. The break is polled before
// each write request (each line for a line device).
TEST(ConvertFileTest, BreakKeepsWholeBlocks) {
  struct Case {
    std::size_t samples;
    int polls;         // polls that pass before the break
    std::size_t kept;  // bytes of the complete text left in the output
    bool line_device;
    const char* reason;
  };
  // A request holds one job of lines: whole blocks of 128 bytes.
  constexpr std::size_t kRequest = kJobTextSize;
  constexpr std::size_t kJob = kJobLines;
  const Case cases[] = {
      {5 * kJob, 0, 0, false, "break before the first request: nothing"},
      {5 * kJob, 1, kRequest, false, "after the first request: that request"},
      {5 * kJob, 4, 4 * kRequest, false, "after four requests: those"},
      {2 * kJob + 5, 2, 2 * kRequest, false, "before the last, shorter request: it is dropped"},
      {40000, 5, 5 * kLineSize, true, "a line device keeps every line handed over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::vector<std::int32_t> samples = LongSamples(c.samples);
    const std::string complete = ExpectedText(samples);
    MemoryFileSystem files;
    const std::string source = Recording(samples);
    files.Add("s.qel", source);
    if (c.line_device) files.Add("s.txt", "", FileKind::kCharacterDevice).terminal = true;
    MemoryRun run;
    run.break_from_poll = c.polls + 1;
    const RunOutcome outcome = ConvertInMemory(files, run);
    EXPECT_EQ(outcome.status, kExitBreak);
    EXPECT_EQ(outcome.console, "");
    EXPECT_TRUE(SameText(outcome.output, complete.substr(0, c.kept)));
    EXPECT_TRUE(outcome.source == source) << "source changed";
    EXPECT_EQ(outcome.open_handles, 0);
  }
}

// A write that fails part-way ends the run; nothing more is written, so the
// output stays a prefix of the complete text with no gap.
TEST(ConvertFileTest, FailedWriteLeavesAPrefix) {
  const std::vector<std::int32_t> samples = LongSamples(3 * kJobLines);
  constexpr std::size_t kRequest = kJobTextSize;
  for (const std::size_t capacity : {std::size_t{0}, kRequest, kRequest + 100}) {
    SCOPED_TRACE(capacity);
    MemoryFileSystem files;
    files.Add("s.qel", Recording(samples));
    files.Add("s.txt").capacity = capacity;
    const RunOutcome outcome = ConvertInMemory(files);
    EXPECT_EQ(outcome.status, kExitFailure);
    EXPECT_EQ(outcome.console, CannotWrite("s.txt"));
    EXPECT_TRUE(SameText(outcome.output, ExpectedText(samples).substr(0, capacity)));
    EXPECT_EQ(outcome.write_sizes.size(), capacity / kRequest + 1)
        << "wrote again after the failure";
  }
}

// A read error far into a large source: every line before it, then the
// message.
TEST(ConvertFileTest, ReadErrorAfterManyBlocks) {
  const std::vector<std::int32_t> samples = LongSamples(40000);
  MemoryFileSystem files;
  files.Add("s.qel", Recording(samples)).read_error_at = SampleOffset(20001) + 1;
  const RunOutcome outcome = ConvertInMemory(files);
  EXPECT_EQ(outcome.status, kExitFailure);
  EXPECT_EQ(outcome.console, CannotRead("s.qel"));
  EXPECT_TRUE(SameText(outcome.output, ExpectedText(samples).substr(0, 20001 * kLineSize)));
}

// Formatting on helper threads changes nothing the file services see: the
// same calls in the same order, the same bytes, the same ending, whether
// the run may use one processor or many; also when the run ends early.
TEST(ConvertFileTest, TheFileServicesSeeTheSameCallsOnOneProcessorAndOnMany) {
  struct Case {
    std::size_t read_error_sample;  // SIZE_MAX: none
    std::size_t capacity;
    int break_from_poll;  // 0: none
    const char* reason;
  } const cases[] = {
      {SIZE_MAX, SIZE_MAX, 0, "complete"},
      {3 * kJobLines + 9000, SIZE_MAX, 0, "a read error"},
      {SIZE_MAX, 2 * kJobTextSize + 3000, 0, "a full disk"},
      {SIZE_MAX, SIZE_MAX, 3, "a break"},
  };
  const std::vector<std::int32_t> samples = LongSamples(6 * kJobLines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    auto run = [&](unsigned processors) {
      MemoryFileSystem files;
      testing::MemoryFile& source = files.Add("s.qel", Recording(samples));
      if (c.read_error_sample != SIZE_MAX) source.read_error_at = SampleOffset(c.read_error_sample);
      files.Add("s.txt").capacity = c.capacity;
      MemoryRun setup;
      setup.break_from_poll = c.break_from_poll;
      setup.processors = processors;
      return ConvertInMemory(files, setup);
    };
    const RunOutcome one = run(1);
    const RunOutcome many = run(8);
    EXPECT_EQ(one.status, many.status);
    EXPECT_EQ(one.console, many.console);
    EXPECT_TRUE(one.output == many.output);
    EXPECT_TRUE(one.calls == many.calls) << "the calls differ";
    EXPECT_EQ(one.write_sizes, many.write_sizes);
  }
}

// A read failure and a write failure in one run: the message is that of the
// failure earlier in the data. The samples are read ahead of the writes, so
// a read can fail before the write of an earlier line does.
TEST(ConvertFileTest, OfAReadAndAWriteFailureTheEarlierInTheDataIsReported) {
  const std::vector<std::int32_t> samples = LongSamples(4 * kJobLines);
  const std::string complete = ExpectedText(samples);
  struct Case {
    std::size_t read_error_sample;
    std::size_t capacity;
    const char* message;
    std::size_t kept;
    const char* reason;
  } const cases[] = {
      {2 * kJobLines + 9000, 100000, "Can not write to file s.txt\r\n", 100000,
       "the disk fills at line 2040, the read fails two jobs later, read first"},
      {kJobLines + 2000, 1000000, "Can not read file s.qel\r\n", (kJobLines + 2000) * kLineSize,
       "the read fails in the second job, the disk would fill at line 20408"},
  };
  for (const Case& c : cases) {
    for (const unsigned processors : {1U, 8U}) {
      SCOPED_TRACE(std::string(c.reason) + ", processors " + std::to_string(processors));
      MemoryFileSystem files;
      files.Add("s.qel", Recording(samples)).read_error_at = SampleOffset(c.read_error_sample);
      files.Add("s.txt").capacity = c.capacity;
      MemoryRun run;
      run.processors = processors;
      const RunOutcome outcome = ConvertInMemory(files, run);
      EXPECT_EQ(outcome.status, kExitFailure);
      EXPECT_EQ(outcome.console, c.message);
      EXPECT_TRUE(SameText(outcome.output, complete.substr(0, c.kept)));
    }
  }
}

// What a run tells of its reading: the size measured and the bytes read.
struct ToldProgress final : ReadProgress {
  void Measured(std::uint64_t size, bool /*stream*/) override { measured = size; }
  void Read(std::uint64_t bytes) override { read = bytes; }
  std::uint64_t measured = 0;
  std::uint64_t read = 0;
};

// -u: a file is converted when its text is missing, older than its source
// or not of the length its samples give; every other file is left as it
// is, counts as converted and as read at once. A source that fails fails as
// always; a stream has no size to compare.
TEST(ConvertFileTest, AnUpdateConvertsOnlyATextThatIsNotUpToDate) {
  const std::string source = Recording(GoldenSamples(), 3);
  const std::string stale(kGoldenText.size(), 'x');  // of the right length
  constexpr FileTime kSourceTime{1000, 500};
  struct Case {
    std::function<void(MemoryFileSystem&)> setup;
    std::string console;
    bool converted;  // the text was written anew
    const char* reason;
  };
  const auto text = [](std::string bytes, FileTime modified) {
    return [bytes, modified](MemoryFileSystem& f) { f.Add("s.txt", bytes).modified = modified; };
  };
  const Case cases[] = {
      {[](MemoryFileSystem&) {}, "", true, "no text"},
      {text(stale, {1000, 499}), "", true, "older by a tick"},
      {text(stale, {999, 900}), "", true, "older by a second"},
      {text(stale, kSourceTime), "", false, "as new as its source"},
      {text(stale, {1001, 0}), "", false, "newer"},
      {text(stale.substr(1), {2000, 0}), "", true, "newer but cut"},
      {text(stale + "x", {2000, 0}), "", true, "newer but longer"},
      {[](MemoryFileSystem& f) {
         f.Add("s.txt", "", FileKind::kDirectory).modified = {2000, 0};
       },
       CannotWrite("s.txt"), false, "a folder in the text's place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    files.Add("s.qel", source).modified = kSourceTime;
    c.setup(files);
    const std::string before = files.Exists("s.txt") ? files.File("s.txt").bytes : "";
    MemoryRun run;
    run.choice.update = true;
    ToldProgress progress;
    const RunOutcome outcome = ConvertInMemory(files, run, progress);
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_EQ(outcome.status, c.console.empty() ? kExitComplete : kExitFailure);
    EXPECT_EQ(files.calls(FileOp::kOpenToWrite) != 0, c.converted || !c.console.empty());
    EXPECT_EQ(progress.measured, source.size());
    if (c.console.empty()) {
      EXPECT_EQ(outcome.output, c.converted ? kGoldenText : before);
      EXPECT_EQ(progress.read, c.converted ? SampleOffset(10) : source.size());
    }
    EXPECT_EQ(outcome.open_handles, 0);
  }

  // The source is opened and measured first: its failures are those of a
  // conversion, whatever the text; a stream is converted as always.
  struct Failing {
    std::string source;
    FileKind kind;
    std::string console;
    const char* reason;
  } const failing[] = {
      {"", FileKind::kDirectory, CannotOpen("s.qel"), "a source that cannot be opened"},
      {source.substr(0, 463), FileKind::kRegular, TooSmall("s.qel"), "a source too small"},
      {source, FileKind::kPipe, "", "a stream source"},
  };
  for (const Failing& c : failing) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    files.Add("s.qel", c.source, c.kind).modified = kSourceTime;
    files.Add("s.txt", stale).modified = {2000, 0};
    MemoryRun run;
    run.choice.update = true;
    const RunOutcome outcome = ConvertInMemory(files, run);
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_EQ(outcome.output, c.console.empty() ? kGoldenText : stale);
  }
}

// --check: the text where the run would write it compared with the text its
// source gives, the first line that differs named; a text that matches says
// nothing. Nothing is created, written or given room.
TEST(ConvertFileTest, ACheckNamesTheFirstLineThatDiffers) {
  // Three jobs: 16384, 16384 and 7232 lines.
  const std::vector<std::int32_t> samples = LongSamples(40000);
  const std::string text = ExpectedText(samples);
  const auto changed = [&text](std::size_t at) {
    std::string bytes = text;
    bytes[at] = bytes[at] == '0' ? '1' : '0';
    return bytes;
  };
  const auto line_start = [](std::size_t line) { return (line - 1) * kLineSize; };
  std::string lf = text;
  lf.erase(line_start(25000) + 47, 1);
  struct Case {
    std::function<void(MemoryFileSystem&)> setup;
    std::string console;
    const char* reason;
  };
  const auto with = [](std::string bytes) {
    return [bytes](MemoryFileSystem& f) { f.Add("s.txt", bytes); };
  };
  const Case cases[] = {
      {with(text), "", "equal"},
      {with(changed(line_start(1) + 3)), Differs(1, "s.txt"), "a byte of line 1"},
      {with(changed(line_start(20000) + 30)), Differs(20000, "s.txt"), "a byte in the second job"},
      {with(changed(line_start(40000) + 40)), Differs(40000, "s.txt"), "a byte of the last line"},
      {with(text.substr(0, line_start(30000) + 10)), Differs(30000, "s.txt"), "cut inside a line"},
      {with(text.substr(0, line_start(30001))), Differs(30001, "s.txt"), "cut at a line's end"},
      {with(text + text.substr(0, kLineSize)), Differs(40001, "s.txt"), "one line more"},
      {with(""), Differs(1, "s.txt"), "empty"},
      {with(lf), Differs(25000, "s.txt"), "a CR LF turned into LF"},
      {with(text.substr(0, text.size() - 2)), Differs(40000, "s.txt"), "the last CR LF missing"},
      {[](MemoryFileSystem&) {}, CannotOpen("s.txt"), "missing"},
      {[](MemoryFileSystem& f) { f.Add("s.txt", "", FileKind::kDirectory); }, CannotOpen("s.txt"),
       "a folder"},
      {[&text](MemoryFileSystem& f) { f.Add("s.txt", text).locked = true; }, CannotRead("s.txt"),
       "another run writes it"},
      {[&text](MemoryFileSystem& f) { f.Add("s.txt", text).read_error_at = 1'000'000; },
       CannotRead("s.txt"), "its read fails"},
      {[&text](MemoryFileSystem& f) {
         f.Add("s.txt", text);
         f.File("s.qel").read_error_at = SampleOffset(20000);
       },
       CannotRead("s.qel"), "the source's read fails"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    files.Add("s.qel", Recording(samples, 1));
    c.setup(files);
    const bool had_text = files.Exists("s.txt");
    const std::string before = had_text ? files.File("s.txt").bytes : "";
    MemoryRun run;
    run.choice.check = true;
    const RunOutcome outcome = ConvertInMemory(files, run);
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_EQ(outcome.status, c.console.empty() ? kExitComplete : kExitFailure);
    EXPECT_EQ(files.Exists("s.txt"), had_text);
    EXPECT_TRUE(outcome.output == before) << "the text changed";
    EXPECT_EQ(files.calls(FileOp::kOpenToWrite), 0);
    EXPECT_EQ(files.calls(FileOp::kWrite), 0);
    EXPECT_EQ(outcome.open_handles, 0);
  }

  // The text is read in requests of a job's text, then once more to find
  // its end; a recording of no sample gives an empty text.
  MemoryFileSystem files;
  files.Add("s.qel", Recording(samples));
  files.Add("s.txt", text);
  files.Add("e.qel", Recording({}, 2));
  files.Add("e.txt");
  MemoryRun run;
  run.choice.check = true;
  EXPECT_EQ(ConvertInMemory(files, run).console, "");
  EXPECT_EQ(files.File("s.txt").read_sizes, (std::vector<std::size_t>{802816, 802816, 354368, 1}));
  run.argument = "e";
  EXPECT_EQ(ConvertInMemory(files, run).console, "");
}

}  // namespace
}  // namespace qel
