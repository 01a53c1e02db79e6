// The real program with its standard error on a pseudo-terminal: the
// progress line while a run converts for more than a second (drawn,
// redrawn, cut to the width, carried from file to file in a run of short
// files, blanked at the end, before a message and after a break), and
// never where it does not belong (standard error not a terminal, -q, the
// text itself going to the same terminal).
//
// A run lasts as long as the test wants: its output is a named pipe that
// the test reads slowly, or its source a named pipe that the test fills
// slowly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/program_launcher.h"
#include "tests/support/recording.h"
#include "tests/support/terminal_launcher.h"
#include "tests/support/terminal_screen.h"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The recording converted while the test reads its text slowly: 400,000
// samples, 19.6 MB of text, read at 10 MB/s, in about two seconds.
constexpr std::size_t kSamples = 400000;
constexpr std::uint64_t kReadRate = 10000000;  // bytes a second
constexpr milliseconds kPause{25};

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A named pipe at `path`, opened here for reading so that the program can
// open it for writing at once; the descriptor blocks.
int ReadEndOfNewPipe(const fs::path& path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_NE(fd, -1);
  fcntl(fd, F_SETFL, 0);
  return fd;
}

// Reads `fd` at kReadRate until its end or until `stop_after` bytes; then
// closes it.
std::string ReadSlowly(int fd, std::size_t stop_after = SIZE_MAX) {
  // A pipe that no writer has opened yet reads as ended, but does not poll
  // as ended (Linux): the wait for the program's first text.
  pollfd first{fd, POLLIN, 0};
  poll(&first, 1, 20000);
  const Clock::time_point start = Clock::now();
  std::string text;
  std::string chunk(1 << 20, '\0');
  while (text.size() < stop_after) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
    const std::uint64_t read = text.size();  // 64 bits on every host
    std::this_thread::sleep_until(start + milliseconds(read * 1000 / kReadRate));
  }
  close(fd);
  return text;
}

// The drawings of the progress line among the bytes on the terminal: the
// pieces between carriage returns that hold more than blanks, each without
// the blanks behind it; the lines of messages (which end in CR LF) left out.
std::vector<std::string> Drawings(std::string_view drawn) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at <= drawn.size();) {
    std::size_t end = drawn.find('\r', at);
    if (end == std::string_view::npos) end = drawn.size();
    pieces.push_back(drawn.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> drawings;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string piece(pieces[i]);
    if (!piece.empty() && piece.front() == '\n') piece.erase(0, 1);
    const bool message =
        i + 1 < pieces.size() && !pieces[i + 1].empty() && pieces[i + 1].front() == '\n';
    piece.erase(piece.find_last_not_of(' ') + 1);
    if (!message && !piece.empty()) drawings.push_back(piece);
  }
  return drawings;
}

// What the terminal shows at the end, its empty lines dropped.
std::vector<std::string> ShownLines(std::string_view drawn) {
  TerminalScreen screen;
  screen.Write(drawn);
  std::vector<std::string> lines;
  for (const std::string& line : screen.Lines()) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class TerminalProgramTest : public ProgramDirectoryTest {
 protected:
  void SetUp() override {
    ProgramDirectoryTest::SetUp();
    if (HasFatalFailure()) return;
    samples_ = LongSamples(kSamples);
    WriteFile(dir_ / "rec.qel", Recording(samples_));
  }

  // Runs `launch` (its first argument the recording) with the text read
  // slowly from `output`, standard error on a terminal of `columns` columns
  // (or a pipe when `columns` is 0); standard output too with `stdout_too`.
  Result RunSlowly(const Launch& launch, const fs::path& output, unsigned short columns,
                   bool stdout_too = false, std::size_t stop_after = SIZE_MAX) {
    const int fd = ReadEndOfNewPipe(output);
    std::string text;
    std::thread reader([&] { text = ReadSlowly(fd, stop_after); });
    Result result = columns == 0 ? RunProgram(launch) : RunOnTerminal(launch, columns, stdout_too);
    reader.join();
    text_ = std::move(text);
    return result;
  }

  std::vector<std::int32_t> samples_;
  std::string text_;  // what the slow reader read
};

TEST_F(TerminalProgramTest, DrawsRedrawsAndBlanksTheLine) {
  WriteFile(dir_ / "small.qel", Recording(GoldenSamples()));
  const Result result = RunSlowly(In({"rec.qel", "small.qel"}), dir_ / "rec.txt", 100);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(SameText(text_, ExpectedText(samples_))) << "the text is unchanged";
  const std::vector<std::string> drawings = Drawings(result.err);
  EXPECT_GE(drawings.size(), 2U) << "drawn after a second, then redrawn: " << result.err;
  // The small file that follows may show too, the line going over to it,
  // with no rate where it is drawn in its first millisecond.
  const std::regex line(
      R"((rec\.qel \(1 of 2\)|small\.qel \(2 of 2\))  [0-9]{1,3}%(  [0-9.]+ [kMG]?B/s  [0-9]+:[0-9]{2} left)?)");
  for (const std::string& drawing : drawings) {
    EXPECT_TRUE(std::regex_match(drawing, line)) << drawing;
  }
  EXPECT_EQ(ShownLines(result.err), std::vector<std::string>{}) << "blanked at the end";
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.back(), '\r') << "the cursor back at the start of the line";
}

TEST_F(TerminalProgramTest, CutsTheNameToTheWidthFromTheLeft) {
  const fs::path folder = dir_ / "a-folder-with-a-rather-long-name" / "and-another-one";
  fs::create_directories(folder);
  fs::rename(dir_ / "rec.qel", folder / "rec.qel");
  const std::string argument = "a-folder-with-a-rather-long-name/and-another-one/rec.qel";
  const Result result = RunSlowly(In({argument}), folder / "rec.txt", 40);
  EXPECT_EQ(result.status, 0) << result;
  const std::vector<std::string> drawings = Drawings(result.err);
  ASSERT_FALSE(drawings.empty()) << result;
  for (const std::string& drawing : drawings) {
    EXPECT_LE(drawing.size(), 39U) << drawing;
    EXPECT_EQ(drawing.substr(0, 3), "...") << drawing;
    EXPECT_NE(drawing.find("/rec.qel  "), std::string::npos) << "the end of the name shows";
  }
}

TEST_F(TerminalProgramTest, NoLineWhereStandardErrorIsNoTerminal) {
  const Result result = RunSlowly(In({"rec.qel"}), dir_ / "rec.txt", 0);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.err, "") << "a pipe";
  EXPECT_TRUE(SameText(text_, ExpectedText(samples_)));

  fs::remove(dir_ / "rec.txt");
  const fs::path log = dir_ / "errors.log";
  Launch to_a_file = In({"rec.qel"});
  to_a_file.stderr_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_NE(to_a_file.stderr_fd, -1);
  EXPECT_EQ(RunSlowly(to_a_file, dir_ / "rec.txt", 0).status, 0);
  close(to_a_file.stderr_fd);
  EXPECT_EQ(fs::file_size(log), 0U) << "a file";
}

TEST_F(TerminalProgramTest, NoLineWhenQuiet) {
  fs::rename(dir_ / "rec.qel", dir_ / "quiet.qel");
  const Result result = RunSlowly(In({"-q", "quiet.qel"}), dir_ / "quiet.txt", 80);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.err, "");
}

// A source that the test fills slowly: a stream of the recording's bytes
// in `pieces` pieces kPause apart, over about 1.5 seconds by default.
class SlowSource {
 public:
  SlowSource(const fs::path& path, std::string bytes, std::size_t pieces = 60)
      : bytes_(std::move(bytes)) {
    EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
    writer_ = std::thread([this, path, pieces] {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the program
      if (fd == -1) return;
      const std::size_t piece = bytes_.size() / pieces + 1;
      for (std::size_t at = 0; at < bytes_.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes_.size() - at);
        if (write(fd, bytes_.data() + at, n) != static_cast<ssize_t>(n)) break;
        std::this_thread::sleep_for(kPause);
      }
      close(fd);
    });
  }
  ~SlowSource() { writer_.join(); }
  SlowSource(const SlowSource&) = delete;
  SlowSource& operator=(const SlowSource&) = delete;

 private:
  std::string bytes_;
  std::thread writer_;
};

TEST_F(TerminalProgramTest, AStreamShowsItsBytesAndRateButNotOnTheTextsTerminal) {
  const std::vector<std::int32_t> samples = LongSamples(50000);
  {
    // -c into a pipe: the line shows, a stream's bytes and rate.
    const SlowSource source(dir_ / "slow.qel", Recording(samples));
    const Result result = RunOnTerminal(In({"-c", "slow.qel"}), 80);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_TRUE(SameText(result.out, ExpectedText(samples)));
    const std::vector<std::string> drawings = Drawings(result.err);
    ASSERT_FALSE(drawings.empty()) << result.err;
    const std::regex line(R"(slow\.qel  [0-9.]+ [kMG]?B  [0-9.]+ [kMG]?B/s)");
    for (const std::string& drawing : drawings) {
      EXPECT_TRUE(std::regex_match(drawing, line)) << drawing;
    }
  }
  fs::remove(dir_ / "slow.qel");
  {
    // -c onto the terminal of standard error: the text alone.
    const SlowSource source(dir_ / "slow.qel", Recording(samples));
    const Result result = RunOnTerminal(In({"-c", "slow.qel"}), 80, true);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_TRUE(SameText(result.err, ExpectedText(samples))) << "nothing but the text";
  }
}

// Three files of about 0.6 s each: none lasts a second, the run does, and
// the line shows the files after the first.
TEST_F(TerminalProgramTest, AFolderOfShortFilesShowsItsLine) {
  const std::vector<std::int32_t> samples = LongSamples(20000);
  const SlowSource first(dir_ / "short1.qel", Recording(samples), 24);
  const SlowSource second(dir_ / "short2.qel", Recording(samples), 24);
  const SlowSource third(dir_ / "short3.qel", Recording(samples), 24);
  const Result result = RunOnTerminal(In({"short1.qel", "short2.qel", "short3.qel"}), 80);
  EXPECT_EQ(result.status, 0) << result;
  std::string text;
  for (const char* name : {"short1.txt", "short2.txt", "short3.txt"}) {
    std::ifstream in(dir_ / name, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(SameText(text, ExpectedText(samples))) << name;
  }
  const std::vector<std::string> drawings = Drawings(result.err);
  const std::regex line(R"(short[123]\.qel \([123] of 3\)  [0-9.]+ [kMG]?B  [0-9.]+ [kMG]?B/s)");
  bool later_file = false;
  for (const std::string& drawing : drawings) {
    EXPECT_TRUE(std::regex_match(drawing, line)) << drawing;
    later_file = later_file || drawing.find("(1 of 3)") == std::string::npos;
  }
  EXPECT_TRUE(later_file) << result.err;
  EXPECT_EQ(ShownLines(result.err), std::vector<std::string>{}) << "blanked at the end";
}

// The line counts the whole run: over three recordings whose texts are read
// slowly, the share rises from file to file, each drawing naming the
// earliest file not yet done.
TEST_F(TerminalProgramTest, TheShareCountsTheWholeRun) {
  const std::vector<std::int32_t> samples = LongSamples(100000);
  std::vector<std::thread> readers;
  for (const char* name : {"s1", "s2", "s3"}) {
    WriteFile(dir_ / (std::string(name) + ".qel"), Recording(samples));
    const int fd = ReadEndOfNewPipe(dir_ / (std::string(name) + ".txt"));
    readers.emplace_back([fd] { ReadSlowly(fd); });
  }
  const Result result = RunOnTerminal(In({"s1", "s2", "s3"}), 80);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(result.status, 0) << result;
  const std::regex line(R"(s([123]) \(([123]) of 3\)  ([0-9]+)%  .* left)");
  int last_share = -1;
  int last_file = 0;
  for (const std::string& drawing : Drawings(result.err)) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(drawing, parts, line)) << drawing;
    EXPECT_EQ(parts[1], parts[2]);
    const int file = std::stoi(parts[1]);
    const int share = std::stoi(parts[3]);
    EXPECT_GE(share, last_share) << drawing;
    EXPECT_GE(file, last_file) << drawing;
    last_share = share;
    last_file = file;
  }
  EXPECT_GE(last_file, 2) << "the line went over to a later file: " << result.err;
  EXPECT_GT(last_share, 33) << "past the first file's third of the run";
}

TEST_F(TerminalProgramTest, BlankedBeforeAMessage) {
  // The reader goes away after about a second and a half: the write fails
  // while the line shows, and the message stands alone on its line.
  const Result result = RunSlowly(In({"rec.qel"}), dir_ / "rec.txt", 80, true, kReadRate * 3 / 2);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_FALSE(Drawings(result.err).empty()) << result.err;
  EXPECT_EQ(ShownLines(result.err), std::vector<std::string>{"Can not write to file rec.txt"})
      << result.err;
}

// A name that would erase its own message and colour the terminal shows
// its control characters as "?" there; in a pipe its bytes stay exact.
TEST_F(TerminalProgramTest, ANameCannotActOnTheTerminal) {
  const std::string name = "\x1B[31mRED\x1B[0m\r\x1B[2K.qel";
  fs::create_directories(dir_ / "shared");
  WriteFile(dir_ / "shared" / name, "tiny");
  const std::string shown = "Too small source file shared/?[31mRED?[0m??[2K.qel\r\n";
  const std::string exact = "Too small source file shared/" + name + "\r\n";
  Result result = RunOnTerminal(In({"-c", "shared"}), 80);  // messages on standard error
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.err, shown);
  result = RunOnTerminal(In({"shared"}), 80, true);  // messages on standard output
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.err, shown);
  result = RunProgram(In({"shared"}));
  EXPECT_EQ(result.out, exact) << "a pipe gets the name's bytes";
}

TEST_F(TerminalProgramTest, ABreakBlanksTheLine) {
  const int fd = ReadEndOfNewPipe(dir_ / "rec.txt");
  std::thread reader([fd] { ReadSlowly(fd); });
  Child child = StartOnTerminal(In({"rec.qel"}), 80);
  std::string drawn;
  const bool showed = ReadUntil(child.err, drawn, " left", Clock::now() + milliseconds(20000));
  kill(child.pid, SIGINT);
  Result result = Finish(child, Clock::now() + milliseconds(20000));
  reader.join();
  drawn += result.err;
  EXPECT_TRUE(showed) << drawn;
  EXPECT_EQ(result.status, 255) << result;
  EXPECT_EQ(ShownLines(drawn), std::vector<std::string>{}) << drawn;
}

}  // namespace
}  // namespace qel::testing
