// The command line over an in-memory file system: the options, the files
// and folders it names, the loop over them with its failures and summary,
// the output folder, standard output and standard input, and the outputs
// refused because the run has written them already.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command_line/options.h"
#include "command_line/run_program.h"
#include "converter/convert_file.h"
#include "converter/file_names.h"
#include "platform/windows_text.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_program.h"
#include "tests/support/messages.h"
#include "tests/support/oracle_text.h"
#include "tests/support/recording.h"

namespace qel {
namespace {

using testing::ExpectedText;
using testing::FileKind;
using testing::FileOp;
using testing::GoldenSamples;
using testing::kGoldenText;
using testing::LongSamples;
using testing::MemoryConsole;
using testing::MemoryFileSystem;
using testing::ProgramOutcome;
using testing::Recording;

using testing::CannotOpen;
using testing::CannotWrite;
using testing::kUsage;

// `name` in `folder`, as the run joins them (by the host's separator).
std::string In(const std::string& folder, const std::string& name) {
  return PathInFolder(folder, name);
}

// One run of the program's command line over `files`.
ProgramOutcome RunCommandLine(const std::vector<std::string>& arguments, MemoryFileSystem& files,
                              int break_from_poll = 0,
                              unsigned processors = testing::kFakeProcessors) {
  return testing::RunInMemory(arguments, files,
                              {.break_from_poll = break_from_poll, .processors = processors});
}

// The options: each an argument of its own, before "--"; every other
// argument a file, also one that begins with '-'.
TEST(CommandLineTest, OptionsAndOperands) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // "help": the help lines
    const char* reason;
  } const cases[] = {
    {{}, 0, kUsage, "no argument"},
    {{"", " ", "\t \r\n", "\x01\x1F"}, 0, kUsage, "blank arguments count as none"},
    {{"--help"}, 0, "help", "--help"},
    {{"-h"}, 0, "help", "-h"},
    {{"missing", "--help"}, 0, "help", "anywhere before --; nothing is converted"},
    {{"--version", "-j", "3"},
     0,
     "qel2txt " QEL2TXT_VERSION "\r\nprocessors: 3 (-j 3)\r\n",
     "--version"},
    {{"--", "--help"}, 1, CannotOpen("--help.qel"), "-- ends the options"},
    {{"--", "--"}, 1, CannotOpen("--.qel"), "a second -- is a file"},
    {{"-hc"}, 1, CannotOpen("-hc.qel"), "no bundling"},
    {{"-x"}, 1, CannotOpen("-x.qel"), "an unknown option is a file name"},
    {{"--help=yes"}, 1, CannotOpen("--help=yes.qel"), "no value for an option without one"},
#if defined(_WIN32)
    {{"/?"}, 0, "help", "/? on Windows"},
#else
    {{"/?"}, 1, CannotOpen("/?.qel"), "/? is a path but on Windows"},
#endif
    {{"a b", "", "c"},
     1,
     CannotOpen("a b.qel") + CannotOpen("c.qel") + "2 of 2 files failed\r\n",
     "whole arguments, in order, blank ones left out"},
    {{"-d"}, 1, "Missing folder after -d\r\n", "-d without its folder"},
    {{"x", "--output-dir="}, 1, "Missing folder after --output-dir\r\n", "an empty folder after ="},
    {{"-q"}, 1, kUsage, "an option and no file: a mistake"},
    {{"-q", ""}, 1, kUsage, "an option and a blank argument"},
    {{"-d", "out"}, 1, kUsage, "-d's folder taken, no file left"},
    {{"--"}, 1, kUsage, "-- and no file"},
    {{"-j"}, 1, "Missing number after -j\r\n", "-j without its number"},
    {{"a", "--jobs="}, 1, "Missing number after --jobs\r\n", "an empty number after ="},
    {{"-j", "0", "a"}, 1, "Not a number of processors: 0\r\n", "no processor"},
    {{"--jobs=4097", "a"}, 1, "Not a number of processors: 4097\r\n", "beyond 4096"},
    {{"-j", "2x", "a"}, 1, "Not a number of processors: 2x\r\n", "not a whole number"},
    {{"-j", "-1", "a"}, 1, "Not a number of processors: -1\r\n", "below one"},
    {{"--jobs", "4096", "a"}, 1, CannotOpen("a.qel"), "4096, more than the machine has"},
    {{"-j4"}, 1, CannotOpen("-j4.qel"), "-j4 is a file name, as -dout is"},
  };
  std::string help;
  for (const std::string& line : HelpLines()) help += line + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    const ProgramOutcome outcome = RunCommandLine(c.arguments, files);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out == "help" ? help : c.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(files.calls(FileOp::kOpenToWrite), 0);
  }
}

// What is refused or reported before a file is opened, or without opening
// it: combinations, a missing output folder, a closed standard output, a
// folder that cannot be listed, a folder's entries that are no regular
// files; a name shown safe where the messages reach a terminal.
TEST(CommandLineTest, ReportedWithoutOpening) {
  struct Case {
    std::vector<std::string> arguments;
    testing::ProgramHost host;
    int status;
    std::string out;
    std::string err;
    int opened;  // sources opened
    const char* reason;
  };
  const std::string source = Recording(GoldenSamples());
  const Case cases[] = {
      {{"-c"}, {}, 1, "", kUsage, 0, "usage where text would go to standard output"},
      {{"-d", "out", "-c", "a"}, {}, 1, "", "Can not use -d with -c\r\n", 0, "-d with -c"},
      {{"-d", "a.qel", "a"}, {}, 1, "Can not write to folder a.qel\r\n", "", 0, "-d to a file"},
      {{"-c", "a"},
       {.standard_output_missing = true},
       1,
       "",
       "Can not write to standard output\r\n",
       0,
       "-c with standard output closed"},
      {{"-"},
       {.standard_output_missing = true},
       1,
       "",
       "Can not write to standard output\r\n",
       0,
       "- with standard output closed"},
      {{"a"},
       {.standard_output_missing = true},
       0,
       "",
       "",
       1,
       "a closed standard output does not matter to a file's text"},
      {{"noread", "a"},
       {},
       1,
       "Can not read folder noread\r\n1 of 2 files failed\r\n",
       "",
       1,
       "a folder that cannot be listed"},
      {{"data"},
       {},
       1,
       CannotOpen("data/d.qel") + CannotOpen("data/p.qel") + "2 of 3 files failed\r\n",
       "",
       1,
       "a folder's pipe and device: reported, never opened"},
      {{"\x1B[2K\r\xE2\x80\xAEx"},
       {.consoles_are_terminals = true},
       1,
       CannotOpen("?[2K??x.qel"),
       "",
       1,
       "a name on a terminal"},
      {{"\x1B[2K\r\xE2\x80\xAEx"},
       {},
       1,
       CannotOpen("\x1B[2K\r\xE2\x80\xAEx.qel"),
       "",
       1,
       "the same name's bytes exact in a file or a pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    files.Add("a.qel", source);
    files.Add("out", "", FileKind::kDirectory);
    files.Add("noread", "", FileKind::kDirectory).listable = false;
    files.Add("noread/r.qel", source);
    files.Add("data", "", FileKind::kDirectory);
    // The fake lists a folder by '/' on every host.
    files.Add("data/a.qel", source);
    files.Add("data/p.qel", source, FileKind::kPipe);
    files.Add("data/d.qel", source, FileKind::kCharacterDevice);
    const ProgramOutcome outcome = testing::RunInMemory(c.arguments, files, c.host);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(files.calls(FileOp::kOpen), c.opened);
  }
}

// --help begins with the usage lines and names every option of the table.
// --help begins with the usage lines, names every option of the table and
// ends with the table as the README shows it.
TEST(CommandLineTest, HelpNamesEveryOption) {
  const std::vector<std::string> lines = HelpLines();
  std::string help;
  for (const std::string& line : lines) help += line + "\r\n";
  EXPECT_TRUE(help.starts_with(testing::kHelpFirstLine)) << help;
  EXPECT_EQ(help.find("srcfile"), std::string::npos) << "the usage text is not in --help";
  EXPECT_TRUE(help.ends_with(testing::kHelpOptions)) << help;
  for (const Option& option : Options()) {
    EXPECT_NE(help.find(std::string(option.long_spelling)), std::string::npos)
        << option.long_spelling;
    EXPECT_NE(help.find(std::string(option.help)), std::string::npos) << option.help;
  }
}

// Every file converted in order, each its own text; a failed one reported,
// the others converted, the summary after the last, status 1.
TEST(CommandLineTest, SeveralFilesAndTheSummary) {
  const std::string one = Recording(GoldenSamples());
  const std::string two = Recording(LongSamples(300));
  MemoryFileSystem files;
  files.Add("one.qel", one);
  files.Add("tiny.qel", std::string(10, 'x'));
  files.Add("two.qel", two);
  ProgramOutcome outcome = RunCommandLine({"one", "missing", "tiny", "two.qel"}, files);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, CannotOpen("missing.qel") + "Too small source file tiny.qel\r\n" +
                             "2 of 4 files failed\r\n");
  EXPECT_EQ(files.File("one.txt").bytes, kGoldenText);
  EXPECT_EQ(files.File("two.txt").bytes, ExpectedText(LongSamples(300)));
  EXPECT_EQ(files.open_handles(), 0);

  outcome = RunCommandLine({"one", "two"}, files);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "") << "no summary when all were converted";
  outcome = RunCommandLine({"missing"}, files);
  EXPECT_EQ(outcome.out, CannotOpen("missing.qel")) << "no summary after one file";
}

// A folder stands for the .qel files directly in it, sorted by name; `data`
// names the folder even beside data.qel, `data.qel` that file. A folder
// without any names its pattern in its message.
TEST(CommandLineTest, FoldersStandForTheirQelFiles) {
  const std::string source = Recording(GoldenSamples());
  MemoryFileSystem files;
  files.Add("data", "", FileKind::kDirectory);
  files.Add("data/b.qel", source);
  files.Add("data/a.qel", source);
  files.Add("data/c.QEL", source);  // another extension on POSIX
  files.Add("data/notes.txt", "notes");
  files.Add("data/.hidden.qel", source);  // left out, as the shell's data/*.qel leaves it
  files.Add("data/sub.qel", "", FileKind::kDirectory);
  files.Add("data/sub.qel/deep.qel", source);
  files.Add("data.qel", source);
  files.Add("empty", "", FileKind::kDirectory);

  ProgramOutcome outcome = RunCommandLine({"data"}, files);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(files.File("data/a.txt").bytes, kGoldenText);
  EXPECT_EQ(files.File("data/b.txt").bytes, kGoldenText);
  for (const char* untouched :
       {"data/c.txt", "data/.hidden.txt", "data/sub.qel/deep.txt", "data.txt"}) {
    EXPECT_FALSE(files.Exists(untouched)) << untouched;
  }

  // In order: a.qel before b.qel; the run stops at a break after the first.
  MemoryFileSystem ordered;
  ordered.Add("data", "", FileKind::kDirectory);
  ordered.Add("data/b.qel", source);
  ordered.Add("data/a.qel", source);
  // The polls of the first file, then the break, one file after the other.
  outcome = RunCommandLine({"data"}, ordered, 3, 1);
  EXPECT_EQ(outcome.status, kExitBreak);
  EXPECT_TRUE(ordered.Exists("data/a.txt"));
  EXPECT_FALSE(ordered.Exists("data/b.txt")) << "no later file is opened after a break";

  outcome = RunCommandLine({"data.qel"}, files);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(files.File("data.txt").bytes, kGoldenText);

  outcome = RunCommandLine({"empty", "data.qel"}, files);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, CannotOpen(In("empty", "*.qel")) + "1 of 2 files failed\r\n");
}

// An output this run has written already is refused, by identity, while
// the path it was written under still leads to it: the same name twice,
// another source of the same output, another name of the same file (a link
// here, as letter case on a file system that folds it). A refused output is
// never made or cut, and counts as failed. Once the earlier output is
// removed beside the run (before the next source comes), the file system
// hands its identity to the next file made, which the run converts: a new
// output, or an old text made under the next output's name.
TEST(CommandLineTest, AnOutputIsWrittenOnceARun) {
  const std::string golden = Recording(GoldenSamples());
  const std::string other = Recording(LongSamples(20));
  const std::string other_text = ExpectedText(LongSamples(20));
  const auto remove_first_output = [](MemoryFileSystem& files) {
    files.Remove("rec.txt");
    files.Remove("other.txt");
  };
  struct Output {
    std::string path;
    std::optional<std::string> bytes;  // none: it does not exist
  };
  struct Case {
    std::vector<std::string> arguments;
    std::function<void(MemoryFileSystem&)> beside;  // when the second source is opened
    std::string out;
    std::vector<Output> outputs;
    const char* reason;
  } const cases[] = {
      {{"rec", "rec"},
       nullptr,
       CannotWrite("rec.txt"),
       {{"rec.txt", kGoldenText}},
       "one name twice"},
      {{"rec.qel", "rec.dat"},
       nullptr,
       CannotWrite("rec.txt"),
       {{"rec.txt", kGoldenText}},
       "two sources of one output"},
      {{"rec", "other.qel"},
       nullptr,
       CannotWrite("other.txt"),
       {{"rec.txt", kGoldenText}, {"other.txt", kGoldenText}},
       "another name of the same file"},
      {{"rec", "new"},
       remove_first_output,
       "",
       {{"rec.txt", std::nullopt}, {"new.txt", other_text}},
       "the removed output's identity handed to the new output"},
      {{"rec", "new"},
       [&](MemoryFileSystem& files) {
         remove_first_output(files);
         files.Add("new.txt", "old");
       },
       "",
       {{"rec.txt", std::nullopt}, {"new.txt", other_text}},
       "the removed output's identity handed to an old text beside the run"},
      {{"rec", "other.qel"},
       [](MemoryFileSystem& files) { files.Remove("rec.txt"); },
       "",
       {{"rec.txt", std::nullopt}, {"other.txt", other_text}},
       "the name written removed: the file's other name is an output of its own"},
      {{"rec", "new", "new"},
       remove_first_output,
       CannotWrite("new.txt"),
       {{"rec.txt", std::nullopt}, {"new.txt", other_text}},
       "the output that took the identity, once written, refused by its own path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    files.Add("rec.qel", golden);
    files.Add("rec.dat", other);
    files.Add("other.qel", other);
    files.Add("new.qel", other);
    files.Add("rec.txt", "old");
    files.Link("other.txt", "rec.txt");
    if (c.beside) {
      const std::string second = SourcePath(c.arguments[1], SplitFileName(c.arguments[1]));
      files.File(second).on_open = [&files, &c] { c.beside(files); };
    }
    // What another program does beside the run, between two files: one
    // after the other.
    const ProgramOutcome outcome = RunCommandLine(c.arguments, files, 0, c.beside ? 1 : 4);
    const bool refused = !c.out.empty();
    EXPECT_EQ(outcome.status, refused ? 1 : 0);
    EXPECT_EQ(
        outcome.out,
        refused ? c.out + "1 of " + std::to_string(c.arguments.size()) + " files failed\r\n" : "");
    for (const Output& output : c.outputs) {
      ASSERT_EQ(files.Exists(output.path), output.bytes.has_value()) << output.path;
      if (output.bytes) {
        EXPECT_EQ(files.File(output.path).bytes, *output.bytes) << output.path;
      }
    }
    EXPECT_EQ(files.open_handles(), 0);
  }
}

// An old text (a file that holds bytes) is cut only where the new text
// fits: the free room, with the old text's own room when no other name
// keeps it taken, must take the text's size (known for a file). Where it
// does not, the old text stays whole, the file counts as failed and the
// next file goes on. A stream's text has no known size, an empty file
// gives nothing to lose, and a file system that cannot tell its room is
// written as before: none is checked.
TEST(CommandLineTest, AnOldTextIsCutOnlyWhereTheNewTextFits) {
  const std::string old_text(100, 'x');
  const std::uint64_t text_size = kGoldenText.size();  // of a.qel
  struct Case {
    std::optional<std::uint64_t> free_room;
    std::string old;      // a.txt before the run
    bool linked = false;  // a.txt has another name
    bool stream = false;  // a.qel is a named pipe
    bool kept = false;    // a.txt refused, its old text whole
    const char* reason;
  } const cases[] = {
      {text_size, old_text, false, false, false, "room enough without the old text's"},
      {text_size - 101, old_text, false, false, true, "one byte short with the old text's room"},
      {text_size - 100, old_text, false, false, false, "exactly enough with the old text's room"},
      {text_size - 100, old_text, true, false, true, "an old text of two names frees no room"},
      {0, old_text, false, true, false, "a stream: no size to check"},
      {0, "", false, false, false, "an empty old file: nothing to lose"},
      {std::nullopt, old_text, false, false, false, "a file system that cannot tell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    files.Add("a.qel", Recording(GoldenSamples()), c.stream ? FileKind::kPipe : FileKind::kRegular);
    files.Add("b.qel", Recording(LongSamples(20)));
    files.Add("a.txt", c.old);
    if (c.linked) files.Link("alias.txt", "a.txt");
    files.free_room = c.free_room;
    const ProgramOutcome outcome = RunCommandLine({"a", "b"}, files);
    EXPECT_EQ(outcome.status, c.kept ? 1 : 0);
    EXPECT_EQ(outcome.out, c.kept ? testing::NoRoom("a.txt") + "1 of 2 files failed\r\n" : "");
    EXPECT_EQ(files.File("a.txt").bytes, c.kept ? c.old : std::string(kGoldenText));
    EXPECT_EQ(files.File("b.txt").bytes, ExpectedText(LongSamples(20))) << "the next file";
    EXPECT_EQ(files.open_handles(), 0);
  }
}

// The room rule against a file before it that takes its room meanwhile:
// b's turn reads the room while a, made in the turn before, has not
// written yet, and a's whole text goes out before b's judgement ends. a's
// text counts once, as one after the other finds the disk: b's text does
// not fit beside it, and its old text stays whole.
TEST(CommandLineTest, RoomTakenWhileTheRoomIsJudgedCountsOnce) {
  const std::vector<std::int32_t> a_samples = LongSamples(10000);  // one job
  const std::vector<std::int32_t> b_samples = LongSamples(2000);
  const std::uint64_t a_text = a_samples.size() * testing::kOracleLineSize;
  const std::string old_text(100, 'x');
  MemoryFileSystem files;
  files.Add("a.qel", Recording(a_samples));
  files.Add("b.qel", Recording(b_samples));
  files.Add("a.txt", "");
  files.Add("b.txt", old_text);
  // Room for a's text and its margin (64 KiB and a thousandth), and for
  // b's beside a's old room only before a's text is written.
  files.free_room = a_text + (64 << 10) + a_text / 1024;
  std::atomic<bool> b_reads{false};
  int room_reads = 0;
  files.on_free_room = [&] {
    if (++room_reads != 2) return;  // b's own read, after a's
    b_reads.store(true);
    for (int i = 0; i < 10000 && files.HeldOpen("a.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  files.File("a.txt").on_write = [&] {
    for (int i = 0; i < 10000 && !b_reads.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  const ProgramOutcome outcome = RunCommandLine({"a", "b"}, files);
  EXPECT_TRUE(b_reads.load()) << "b judged its room as a was written";
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, testing::NoRoom("b.txt") + "1 of 2 files failed\r\n");
  EXPECT_EQ(files.File("a.txt").bytes, ExpectedText(a_samples));
  EXPECT_EQ(files.File("b.txt").bytes, old_text);
}

// -d DIR: each output in DIR under its usual name, none beside its source;
// a second source of one name is refused there; an output that would be
// the source is refused as always; DIR is never created.
TEST(CommandLineTest, AnOutputFolder) {
  const std::string source = Recording(GoldenSamples());
  MemoryFileSystem files;
  for (const char* folder : {"a", "b", "out", "data"}) files.Add(folder, "", FileKind::kDirectory);
  files.Add("a/rec.qel", source);
  files.Add("b/rec.qel", source);
  files.Add("a/two.x.qel", source);
  files.Add(In("data", "rec.txt"), source);  // as the run spells the output there

  ProgramOutcome outcome = RunCommandLine({"-d", "out", "a/rec", "a/two.x.qel"}, files);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(files.File(In("out", "rec.txt")).bytes, kGoldenText);
  EXPECT_EQ(files.File(In("out", "two.x.txt")).bytes, kGoldenText);
  EXPECT_FALSE(files.Exists("a/rec.txt"));
  EXPECT_FALSE(files.Exists("a/two.x.txt"));

  outcome = RunCommandLine({"a/rec", "--output-dir=out/", "b/rec"}, files);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, CannotWrite("out/rec.txt") + "1 of 2 files failed\r\n");

  outcome = RunCommandLine({"--output-dir", "data", In("data", "rec.txt")}, files);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, CannotWrite(In("data", "rec.txt")));
  EXPECT_EQ(files.File(In("data", "rec.txt")).bytes, source);

  // A missing output folder, or a file in its place, is reported once,
  // before any file is read.
  for (const char* folder : {"nowhere", "a/rec.qel"}) {
    const int opened = files.calls(FileOp::kOpen);
    outcome = RunCommandLine({"-d", folder, "a/rec", "b/rec", "a/two.x"}, files);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "Can not write to folder " + std::string(folder) + "\r\n");
    EXPECT_EQ(files.calls(FileOp::kOpen), opened) << "a source was opened";
  }
  EXPECT_FALSE(files.Exists("nowhere"));
}

// A folder and a name joined, in both styles on every host.
TEST(CommandLineTest, PathsInFolders) {
  struct Case {
    const char* folder;
    PathStyle style;
    const char* path;
  } const cases[] = {
      {"out", PathStyle::kPosix, "out/a.txt"},      {"out/", PathStyle::kPosix, "out/a.txt"},
      {"out\\", PathStyle::kPosix, "out\\/a.txt"},  {"", PathStyle::kPosix, "a.txt"},
      {"out", PathStyle::kWindows, "out\\a.txt"},   {"out/", PathStyle::kWindows, "out/a.txt"},
      {"out\\", PathStyle::kWindows, "out\\a.txt"}, {"c:", PathStyle::kWindows, "c:a.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathInFolder(c.folder, "a.txt", c.style), c.path) << c.folder;
  }
}

// The Windows host checks what FindFirstFileW finds against the pattern's
// long form: its search also matches the short 8.3 names.
TEST(CommandLineTest, PatternsMatchLongNames) {
  struct Case {
    const wchar_t* name;
    const wchar_t* pattern;
    bool matches;
  } const cases[] = {
      {L"a.qel", L"*.qel", true},
      {L"A.QEL", L"*.qel", true},
      {L"x.qelx", L"*.qel", false},
      {L"rec 1.qel", L"rec ?.qel", true},
      {L"rec 10.qel", L"rec ?.qel", false},
      {L"run.qel.bak", L"*.qel*", true},
      {L"abc", L"a*b*c", true},
      {L"abd", L"a*b*c", false},
      {L"README", L"*.*", true},
      {L"a.b", L"*.*", true},
      {L"", L"*", true},
      {L"x", L"", false},
  };
  for (const Case& c : cases) {
    const auto ascii = [](std::wstring_view text) { return std::string(text.begin(), text.end()); };
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches)
        << ascii(c.name) << " against " << ascii(c.pattern);
  }
}

// -c: the texts in order on standard output, the messages on standard
// error, no output file; a source that is standard output's own file is
// refused; `-` reads standard input.
TEST(CommandLineTest, StandardOutputAndStandardInput) {
  const std::string one = Recording(GoldenSamples());
  const std::string two = Recording(LongSamples(40000));
  MemoryFileSystem files;
  files.Add("one.qel", one);
  files.Add("two.qel", two);
  ProgramOutcome outcome = RunCommandLine({"-c", "one", "missing", "two"}, files);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, CannotOpen("missing.qel") + "1 of 3 files failed\r\n");
  EXPECT_TRUE(files.StandardOutputFile().bytes ==
              std::string(kGoldenText) + ExpectedText(LongSamples(40000)));
  EXPECT_FALSE(files.Exists("one.txt"));
  EXPECT_FALSE(files.Exists("two.txt"));
  EXPECT_EQ(files.calls(FileOp::kOpenToWrite), 0);
  EXPECT_TRUE(files.standard_handles_open());
  EXPECT_EQ(files.open_handles(), 0);
  // A pipe gets a file's large requests: one's ten lines, then two's three
  // jobs of lines.
  EXPECT_EQ(files.StandardOutputFile().write_sizes,
            (std::vector<std::size_t>{10 * kLineSize, 802816, 802816, 354368}));

  // qel2txt -c one.qel two.qel >> two.qel
  MemoryFileSystem appended;
  appended.Add("one.qel", one);
  appended.Add("two.qel", two);
  appended.RedirectStandardOutput("two.qel");
  outcome = RunCommandLine({"--stdout", "one", "two"}, appended);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, CannotWrite("two.qel")) << "refused before anything is read";
  EXPECT_TRUE(appended.File("two.qel").bytes == two) << "nothing appended to the source";
  EXPECT_EQ(appended.calls(FileOp::kOpen), 0);

  // cat one.qel | qel2txt - : the text on standard output, messages apart,
  // also where a folder of that name lies in the working one.
  MemoryFileSystem piped;
  piped.StandardInputFile().bytes = one;
  piped.Add("-", "", FileKind::kDirectory);
  piped.Add("-/x.qel", one);
  outcome = RunCommandLine({"-"}, piped);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(piped.StandardOutputFile().bytes, kGoldenText);
  EXPECT_TRUE(piped.standard_handles_open());
  outcome = RunCommandLine({"-"}, piped);
  EXPECT_EQ(outcome.err, "Too small source file -\r\n") << "standard input has ended";
}

// Standard output that fails ends the whole run: a reader that went away
// without a message (the program then ends as SIGPIPE ends it), any other
// failure with one; the later files are never opened.
TEST(CommandLineTest, AFailingStandardOutputEndsTheRun) {
  const std::string source = Recording(LongSamples(40000));
  for (const bool reader_gone : {true, false}) {
    SCOPED_TRACE(reader_gone ? "the reader went away" : "a full disk behind a redirection");
    MemoryFileSystem files;
    files.Add("one.qel", source);
    files.Add("two.qel", source);
    if (reader_gone) {
      files.StandardOutputFile().reader_gone = true;
    } else {
      files.StandardOutputFile().capacity = 100000;
    }
    const ProgramOutcome outcome = RunCommandLine({"-c", "one", "two"}, files);
    EXPECT_EQ(outcome.ending, reader_gone ? RunEnding::kStandardOutputGone : RunEnding::kFailed);
    EXPECT_EQ(outcome.status, kExitFailure);
    EXPECT_EQ(outcome.err, reader_gone ? "" : "Can not write to standard output\r\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(files.calls(FileOp::kOpen), 1) << "the next file was opened";
    EXPECT_EQ(files.open_handles(), 0);
  }
}

// Options that make no sense together are refused before any file is
// touched, by their short names whatever was typed, on the messages'
// stream; an option with no file left stays the usage text.
TEST(CommandLineTest, CombinationsThatMakeNoSenseAreRefused) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    const char* reason;
  } const cases[] = {
      {{"-u", "-c", "a"}, "", "Can not use -u with -c\r\n", "-u with -c"},
      {{"--stdout", "a", "--update"}, "", "Can not use -u with -c\r\n", "long names, any order"},
      {{"--check", "-c", "a"}, "", "Can not use --check with -c\r\n", "--check with -c"},
      {{"-u", "--check", "a"}, "Can not use --check with -u\r\n", "", "--check with -u"},
      {{"--check", "a", "-"}, "", "Can not use --check with -\r\n", "--check with -"},
      {{"--check", "-d", "nowhere", "a"},
       "Can not read folder nowhere\r\n",
       "",
       "--check reads the folder"},
      {{"--check", "-u"}, kUsage, "", "no file left: the usage text first"},
      {{"--check", "--"}, kUsage, "", "-- and no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem files;
    files.Add("a.qel", Recording(GoldenSamples()));
    const ProgramOutcome outcome = RunCommandLine(c.arguments, files);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(files.calls(FileOp::kOpen), 0);
    EXPECT_FALSE(files.Exists("a.txt"));
  }
  // `-` with -u is converted as always.
  MemoryFileSystem piped;
  piped.StandardInputFile().bytes = Recording(GoldenSamples());
  const ProgramOutcome outcome = RunCommandLine({"-u", "-"}, piped);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(piped.StandardOutputFile().bytes, kGoldenText);
}

// -u and --check over a folder with -d: the texts there are those judged;
// a check's failures are counted as a conversion's.
TEST(CommandLineTest, UpdateAndCheckAFolder) {
  const std::string source = Recording(GoldenSamples());
  MemoryFileSystem files;
  files.Add("data", "", FileKind::kDirectory);
  files.Add("text", "", FileKind::kDirectory);
  for (const char* name : {"a", "b", "c"}) {
    files.Add("data/" + std::string(name) + ".qel", source);  // as the fake lists folders
  }
  ProgramOutcome outcome = RunCommandLine({"-u", "-d", "text", "data"}, files);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  // Each text written is locked once for its writer.
  EXPECT_EQ(files.calls(FileOp::kLockForWriting), 3);
  const int opened_to_write = files.calls(FileOp::kOpenToWrite);
  outcome = RunCommandLine({"--check", "-d", "text", "data"}, files);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.status, 0);

  files.File(In("text", "b.txt")).bytes.pop_back();
  files.File("data/c.qel").modified = {1000, 0};  // touched after its text was written
  files.File(In("text", "a.txt")).bytes[60] = '9';
  outcome = RunCommandLine({"--check", "data", "--output-dir=text"}, files);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, testing::Differs(2, In("text", "a.txt")) +
                             testing::Differs(10, In("text", "b.txt")) + "2 of 3 files failed\r\n");
  EXPECT_EQ(files.calls(FileOp::kOpenToWrite), opened_to_write) << "a check opened a text to write";
  outcome = RunCommandLine({"-u", "-d", "text", "data"}, files);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(files.calls(FileOp::kLockForWriting), 5)
      << "b cut and c newer: converted again, a left";
  EXPECT_EQ(files.File(In("text", "b.txt")).bytes, kGoldenText);
  EXPECT_NE(files.File(In("text", "a.txt")).bytes, kGoldenText);
}

}  // namespace
}  // namespace qel
