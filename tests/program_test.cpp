// The real program as a process, in a scratch directory, under the
// conditions a user's machine can hand it: usage, a conversion byte for
// byte, the messages with status 1, a break in the middle of a large
// conversion, termination signals and ignored ones, outputs that lead to
// full or null devices or past a file-size limit, standard handles that are
// closed, full or broken, named pipes and other stream sources, a source cut
// short, directories, missing permissions, links to the source, a second
// run on the same output, and strange names. Every run has a deadline, so a
// hang fails the test instead of blocking it.
//
// A cross build runs the program (and this test) under an emulator, which
// stands between the program and the host. The cases that need the host
// itself (its limits on handles, stack and address space, the kernel's files
// about the process) are NativeProgramTest, and skip there saying why.
// Expected text is ExpectedText (tests/support/recording.h), the x87 oracle where
// the processor has one; the golden lines anchor it on every host.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/messages.h"
#include "tests/support/oracle_text.h"
#include "tests/support/program_launcher.h"
#include "tests/support/recording.h"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

#if defined(QEL2TXT_EMULATED_TESTS)
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

// The time a run may take to start and reach its first wait: an emulator
// first translates the program.
constexpr milliseconds kStartTime{kEmulated ? 2000 : 100};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The samples of the sample file `source`, trailing bytes ignored.
std::vector<std::int32_t> SamplesOf(std::string_view source) {
  std::vector<std::int32_t> samples(OracleSampleCount(source));
  for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = OracleSample(source, k);
  return samples;
}

// A program started with its standard output on the write end of `piped`,
// which the test then closes, so that the program is the pipe's one writer;
// its deadline counts from the start.
struct PipedChild {
  Child child;
  Clock::time_point deadline;
};

PipedChild StartIntoPipe(Launch launch, int piped[2]) {
  launch.out = Stdout::kDescriptor;
  launch.stdout_fd = piped[1];
  const auto deadline = Clock::now() + launch.deadline;
  const Child child = Start(launch);
  close(piped[1]);
  return PipedChild{child, deadline};
}

// Whether `text` begins the text of `samples`: whole lines and at most a
// part of the next.
::testing::AssertionResult BeginsTheText(const std::string& text,
                                         const std::vector<std::int32_t>& samples) {
  const std::size_t lines = (text.size() + kOracleLineSize - 1) / kOracleLineSize;
  if (lines > samples.size()) {
    return ::testing::AssertionFailure() << text.size() << " bytes, more than the whole text";
  }
  const std::vector<std::int32_t> head(samples.begin(),
                                       samples.begin() + static_cast<std::ptrdiff_t>(lines));
  return SameText(text, ExpectedText(head).substr(0, text.size()));
}

// The names in a directory, to tell that a run created nothing.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::string Message(const char* literal, const std::string& path) {
  return literal + path + "\r\n";
}

// Opens the named pipe at `path` for writing once a reader has it open, or
// gives -1 at the deadline; the descriptor blocks as usual.
int OpenPipeWriter(const fs::path& path, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd != -1) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  return -1;
}

// Whether a process holds a flock on the file at `path` (as /proc/locks
// tells), without taking one that could get in its way.
bool FlockHeld(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  std::string inode = ":";  // ...:device-minor:inode start end
  inode += std::to_string(info.st_ino);
  inode += ' ';
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Each test in a directory of its own that every user may write to, with a
// recording of 3000 samples and its text.
class ProgramTest : public ProgramDirectoryTest {
 protected:
  void SetUp() override {
    ProgramDirectoryTest::SetUp();
    if (HasFatalFailure()) return;
    samples_ = EdgesThenRandom(3000);
    recording_ = Recording(samples_);
    complete_ = ExpectedText(samples_);
    // The expected text begins with the golden lines, whatever computes it.
    ASSERT_TRUE(SameText(complete_.substr(0, kGoldenText.size()), kGoldenText));
  }
  void Clear() const {
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
  }

  std::vector<std::int32_t> samples_;
  std::string recording_;
  std::string complete_;
};

// The cases that need the host itself: each skips under an emulator and
// tells why.
class NativeProgramTest : public ProgramTest {};

TEST_F(ProgramTest, UsageForNoArgument) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {""}, {" "}, {"\t", " \r\n"}}) {
    const Result result = RunProgram(In(args));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(fs::is_empty(dir_)) << "the run created a file";
}

// The golden recording with 3 trailing bytes over an older, longer output:
// exactly the golden lines, a read-only source
// only read; then through a directory part and a named extension, with a
// new output's mode 0666 less the umask.
TEST_F(ProgramTest, ConvertsByteForByte) {
  const std::string source = Recording(GoldenSamples(), 3);
  WriteFile(dir_ / "run1.qel", source);
  WriteFile(dir_ / "run1.txt", std::string(5000, 'x'));
  fs::permissions(dir_ / "run1.qel", fs::perms(0444));
  Result result = RunProgram(In({"run1"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dir_ / "run1.txt"), kGoldenText);
  EXPECT_EQ(ReadFile(dir_ / "run1.qel"), source);

  fs::create_directory(dir_ / "sub");
  WriteFile(dir_ / "sub/rec.dat", source);
  result = RunProgram(In({"sub/rec.dat"}));
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(ReadFile(dir_ / "sub/rec.txt"), kGoldenText);
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "sub/rec.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << "a new output is 0666 less the umask";
}

// A source that cannot be converted: the message, status 1, nothing created.
TEST_F(ProgramTest, MessagesEndWithStatusOne) {
  struct Case {
    const char* reason;
    std::string bytes;  // written to s.qel before the run when not empty
    const char* argument;
    std::string out;
  } const cases[] = {
      {"no such source", "", "missing", Message("Can not open file ", "missing.qel")},
      {"one byte short of the header", std::string(kHeader - 1, '\0'), "s",
       Message("Too small source file ", "s.qel")},
      {"a missing directory", recording_, "nodir/s.qel",
       Message("Can not open file ", "nodir/s.qel")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Clear();
    if (!c.bytes.empty()) WriteFile(dir_ / "s.qel", c.bytes);
    const std::set<std::string> before = Listing(dir_);
    const Result result = RunProgram(In({c.argument}));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Listing(dir_), before) << "a file was created or removed";
    if (!c.bytes.empty()) {
      EXPECT_TRUE(ReadFile(dir_ / "s.qel") == c.bytes);
    }
  }
}

// A break while a large conversion runs, at several points: as soon as the
// output exists, after the first write, and further on: status 255, no
// message, and the output holds whole 128-byte blocks of the text.
TEST_F(ProgramTest, ABreakEndsWith255NoMessageAndWholeBlocks) {
  const std::vector<std::int32_t> samples = EdgesThenRandom(1'500'000, 11);
  const std::string source = Recording(samples);
  WriteFile(dir_ / "big.qel", source);
  const std::uintmax_t full_size = samples.size() * kOracleLineSize;
  for (const std::uintmax_t point :
       {std::uintmax_t{0}, std::uintmax_t{65536}, std::uintmax_t{256} << 10,
        std::uintmax_t{5'000'000}, std::uintmax_t{25'000'000}}) {
    SCOPED_TRACE("break once the output holds " + std::to_string(point) + " bytes");
    fs::remove(dir_ / "big.txt");
    const Result result = SignalWhenWritten(In({"big"}), dir_ / "big.txt", point, SIGINT);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 255) << result;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const std::string output = ReadFile(dir_ / "big.txt");
    EXPECT_LT(output.size(), full_size) << "the run completed before the break came";
    EXPECT_EQ(output.size() % 128, 0U) << output.size();
    EXPECT_TRUE(BeginsTheText(output, samples));
    EXPECT_TRUE(ReadFile(dir_ / "big.qel") == source) << "the source changed";
  }
}

// SIGTERM and SIGHUP end the run as a break does (whole blocks, no
// message, the room set aside given back), and then the program by the
// same signal. SIGKILL cannot be caught: the room it leaves behind the end
// of the file is at most what the run sets aside ahead of its writes.
TEST_F(ProgramTest, TerminationSignalsGiveTheRoomBack) {
  const std::vector<std::int32_t> samples = EdgesThenRandom(2'000'000, 13);  // 98 MB of text
  WriteFile(dir_ / "big.qel", Recording(samples));
  constexpr std::uint64_t kAheadLimit = std::uint64_t{64} << 20;
  for (const int signal_number : {SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    fs::remove(dir_ / "big.txt");
    const Result result = SignalWhenWritten(In({"big"}), dir_ / "big.txt", 1 << 20, signal_number);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 128 + signal_number) << result;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    struct stat info {};
    ASSERT_EQ(stat((dir_ / "big.txt").c_str(), &info), 0);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto room = static_cast<std::uint64_t>(info.st_blocks) * 512;
    EXPECT_LT(size, samples.size() * kOracleLineSize) << "the run completed first";
    EXPECT_TRUE(BeginsTheText(ReadFile(dir_ / "big.txt"), samples));
    if (signal_number == SIGKILL) {
      EXPECT_LE(room, size + kAheadLimit + (1 << 20)) << "room left behind the end";
    } else {
      EXPECT_EQ(size % 128, 0U) << size;
      EXPECT_LE(room, size + 65536) << "room left behind the end";
    }
  }
}

// A signal that the caller ignores (a background job's SIGINT, SIGHUP under
// nohup, SIGTERM) stays ignored: the run goes on to its end.
TEST_F(ProgramTest, ASignalIgnoredAtStartStaysIgnored) {
  ASSERT_EQ(mkfifo((dir_ / "pipe.qel").c_str(), 0666), 0);
  for (const int signal_number : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    fs::remove(dir_ / "pipe.txt");
    Launch launch = In({"pipe"});
    launch.ignored_signals = {signal_number};
    const auto deadline = Clock::now() + launch.deadline;
    const Child child = Start(launch);
    const int writer = OpenPipeWriter(dir_ / "pipe.qel", deadline);
    ASSERT_NE(writer, -1);
    // The run reads the header and waits for the first samples (the output
    // is made once they have come).
    WriteAll(writer, std::string_view(recording_).substr(0, 1000));
    std::this_thread::sleep_for(kStartTime);
    kill(child.pid, signal_number);
    std::this_thread::sleep_for(milliseconds(50));
    WriteAll(writer, std::string_view(recording_).substr(1000));
    close(writer);
    const Result result = Finish(child, deadline);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_TRUE(ReadFile(dir_ / "pipe.txt") == complete_);
  }
}

// The source cut short by someone else while it is read: the run converts
// the samples that are still there, reports the read failure, and the
// output is exactly their lines.
TEST_F(ProgramTest, ASourceCutWhileItIsRead) {
  const std::vector<std::int32_t> samples = EdgesThenRandom(1'500'000, 13);
  const std::size_t kept = 300'000;  // samples left behind the cut
  WriteFile(dir_ / "big.qel", Recording(samples));
  const Launch launch = In({"big"});
  const auto deadline = Clock::now() + launch.deadline;
  const Child child = Start(launch);
  WaitForSize(dir_ / "big.txt", 65536, deadline);
  fs::resize_file(dir_ / "big.qel", SampleOffset(kept));
  const Result result = Finish(child, deadline);
  ASSERT_FALSE(result.hung);
  const std::string output = ReadFile(dir_ / "big.txt");
  if (result.status == 0) {
    // Every sample was read before the cut came.
    EXPECT_EQ(output.size(), samples.size() * kOracleLineSize);
  } else {
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.out, Message("Can not read file ", "big.qel"));
    EXPECT_EQ(output.size(), kept * kOracleLineSize) << "the lines of the samples still there";
  }
  EXPECT_TRUE(BeginsTheText(output, samples));
  EXPECT_EQ(result.err, "");
}

// Outputs that lead to a device or run into the file-size limit.
TEST_F(ProgramTest, OutputToDevicesAndPastTheFileSizeLimit) {
  struct Case {
    const char* reason;
    const char* link_target;  // NAME.txt is a symbolic link to it, or a real file
    rlim_t file_size_limit;
    int status;
    bool message;
  } const cases[] = {
      {"a full device takes nothing", "/dev/full", RLIM_INFINITY, 1, true},
      {"the null device takes everything", "/dev/null", RLIM_INFINITY, 0, false},
      {"a file-size limit cuts the output part-way", nullptr, 100'000, 1, true},
      {"a limit above the output is never reached", nullptr, 10'000'000, 0, false},
  };
  WriteFile(dir_ / "rec.qel", recording_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    fs::remove(dir_ / "rec.txt");
    if (c.link_target != nullptr) fs::create_symlink(c.link_target, dir_ / "rec.txt");
    Launch launch = In({"rec"});
    launch.file_size_limit = c.file_size_limit;
    const Result result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, c.status) << result;
    EXPECT_EQ(result.out, c.message ? Message("Can not write to file ", "rec.txt") : "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadFile(dir_ / "rec.qel") == recording_);
    if (c.link_target == nullptr) {
      const std::string output = ReadFile(dir_ / "rec.txt");
      if (c.status == 0) {
        EXPECT_TRUE(output == complete_);
      } else {
        EXPECT_EQ(output.size(), c.file_size_limit) << "the output keeps what the file took";
        EXPECT_TRUE(complete_.compare(0, output.size(), output) == 0) << "not a prefix";
      }
    } else {
      EXPECT_TRUE(fs::is_symlink(dir_ / "rec.txt"));
    }
  }
}

// No free handle for the output: one handle beyond the three standard ones,
// which the source takes. (With none at all the dynamic loader itself could
// not start the program.)
TEST_F(NativeProgramTest, NoFreeHandle) {
  if (kEmulated) {
    GTEST_SKIP() << "the emulator and the script that starts it need handles under the same limit";
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs handles of its own at start";
#endif
  struct Case {
    const char* reason;
    rlim_t limit;
    int status;
    std::string out;
  } const cases[] = {
      {"none for the output", 4, 1, Message("No free file handle for file ", "rec.txt")},
      {"one for each", 5, 0, ""},
  };
  WriteFile(dir_ / "rec.qel", recording_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    fs::remove(dir_ / "rec.txt");
    Launch launch = In({"rec"});
    launch.open_files_limit = c.limit;
    const Result result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, c.status) << result;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(fs::exists(dir_ / "rec.txt"), c.status == 0);
    if (c.status == 0) {
      EXPECT_TRUE(ReadFile(dir_ / "rec.txt") == complete_);
    }
    EXPECT_TRUE(ReadFile(dir_ / "rec.qel") == recording_);
  }
}

// A small stack holds the run (its buffers are static), and a tight limit
// on the address space ends the program with a status, never a runtime's
// abort and its complaint on standard error.
TEST_F(NativeProgramTest, SmallStackAndTightMemory) {
  if (kEmulated) {
    GTEST_SKIP() << "the limits fall on the emulator, which maps the program's stack and memory";
  }
  WriteFile(dir_ / "rec.qel", recording_);
  Launch launch = In({"rec"});
  launch.stack_limit = 65536;
  Result result = RunProgram(launch);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_TRUE(ReadFile(dir_ / "rec.txt") == complete_);
  launch = In({"missing"});
  launch.stack_limit = 65536;
  result = RunProgram(launch);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Message("Can not open file ", "missing.qel"));
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime reserves more address space than any limit here";
#endif
  // From 5 MB on: below that a statically linked program (the i686 build,
  // 4.5 MB with its buffers) cannot even be mapped and dies in its start-up
  // code, before any of the program's own code runs.
  for (rlim_t limit = 5 << 20; limit <= 12 << 20; limit += 128 << 10) {
    SCOPED_TRACE("address space " + std::to_string(limit));
    fs::remove(dir_ / "rec.txt");
    launch = In({"rec"});
    launch.address_space_limit = limit;
    result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    // 127: the dynamic loader could not map the program's libraries.
    EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 127) << result;
    EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result;
    if (result.status == 0) {
      EXPECT_TRUE(ReadFile(dir_ / "rec.txt") == complete_);
    }
  }
}

// Standard output closed, full, a broken pipe or the null device: the files
// and the status are those of the run with a working standard output.
TEST_F(ProgramTest, AFailingStandardOutputChangesNothing) {
  struct Run {
    const char* reason;
    std::vector<std::string> arguments;
    int status;
  } const runs[] = {
      {"usage text", {}, 0},
      {"complete conversion", {"rec"}, 0},
      {"open message", {"missing"}, 1},
      {"write message", {"ro"}, 1},
  };
  for (const Run& run : runs) {
    for (const Stdout out :
         {Stdout::kCaptured, Stdout::kClosed, Stdout::kFull, Stdout::kBrokenPipe, Stdout::kNull}) {
      static const char* const kNames[] = {"captured", "closed", "/dev/full", "a broken pipe",
                                           "/dev/null"};
      SCOPED_TRACE(std::string(run.reason) + ", standard output " + kNames[static_cast<int>(out)]);
      fs::remove(dir_ / "rec.txt");
      WriteFile(dir_ / "rec.qel", recording_);
      // A source whose output is a directory: the create fails.
      WriteFile(dir_ / "ro.qel", recording_);
      fs::create_directories(dir_ / "ro.txt");
      Launch launch = In(run.arguments);
      launch.out = out;
      const Result result = RunProgram(launch);
      ASSERT_FALSE(result.hung);
      EXPECT_EQ(result.status, run.status) << result;
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(ReadFile(dir_ / "rec.qel") == recording_);
      EXPECT_EQ(fs::exists(dir_ / "rec.txt"), run.arguments == std::vector<std::string>{"rec"});
      if (fs::exists(dir_ / "rec.txt")) {
        EXPECT_TRUE(ReadFile(dir_ / "rec.txt") == complete_);
      }
    }
  }
}

// Text for a standard output that was closed at start would be lost: the
// run is refused on standard error before any source is read, as `cat`
// reports such a run.
TEST_F(ProgramTest, TextForAClosedStandardOutputIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    bool from_standard_input;
  } const cases[] = {{{"-c", "rec"}, false}, {{"-"}, true}, {{"rec", "-"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    WriteFile(dir_ / "rec.qel", recording_);
    fs::remove(dir_ / "rec.txt");
    const int input = open((dir_ / "rec.qel").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(input, -1);
    Launch launch = In(c.arguments);
    launch.out = Stdout::kClosed;
    if (c.from_standard_input) launch.stdin_fd = input;
    const Result result = RunProgram(launch);
    close(input);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.err, "Can not write to standard output\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "rec.txt")) << "a file was converted";
  }
}

// A file of the kernel's that reports 4096 bytes but holds a few: the run
// reads fewer samples than the size promised, a read failure.
constexpr char kShortSystemFile[] = "/sys/devices/system/cpu/online";

// Standard handles closed at start: the files that the run opens must not
// take their places, so no message or text lands in the source or output.
// The source that ends early makes the run write its message with the
// source open, which would have taken descriptor 1; its first read fails,
// so no output is made.
TEST_F(ProgramTest, ClosedStandardHandlesAtStartTakeNoFileOfTheRun) {
  if (!fs::exists(kShortSystemFile)) GTEST_SKIP() << kShortSystemFile << " is missing";
  struct Case {
    const char* reason;
    bool close_standard;  // stdin and stdout closed, else stdout captured
    bool close_stderr;
    int status;
    const char* argument;
    const char* output;  // the output afterwards: "complete", "empty" or "none"
    std::string out;
  } const cases[] = {
      {"a source that ends early", false, false, 1, "cut", "none",
       Message("Can not read file ", "cut.qel")},
      {"stdin and stdout closed, a source that ends early", true, false, 1, "cut", "none", ""},
      {"all three closed, a source that ends early", true, true, 1, "cut", "none", ""},
      {"stdin and stdout closed, complete run", true, false, 0, "rec", "complete", ""},
      {"all three closed, complete run", true, true, 0, "rec", "complete", ""},
      {"stdin and stdout closed, too small source", true, false, 1, "tiny", "none", ""},
      {"all three closed, output is a directory", true, true, 1, "ro", "none", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Clear();
    WriteFile(dir_ / "rec.qel", recording_);
    WriteFile(dir_ / "tiny.qel", recording_.substr(0, 100));
    WriteFile(dir_ / "ro.qel", recording_);
    fs::create_directories(dir_ / "ro.txt");
    fs::create_symlink(kShortSystemFile, dir_ / "cut.qel");
    Launch launch = In({c.argument});
    launch.out = c.close_standard ? Stdout::kClosed : Stdout::kCaptured;
    launch.close_stdin = c.close_standard;
    launch.close_stderr = c.close_stderr;
    const Result result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, c.status) << result;
    EXPECT_EQ(result.out, c.out);
    EXPECT_TRUE(ReadFile(dir_ / "rec.qel") == recording_);
    EXPECT_EQ(ReadFile(dir_ / "tiny.qel"), recording_.substr(0, 100));
    EXPECT_TRUE(ReadFile(dir_ / "ro.qel") == recording_);
    const fs::path output = dir_ / (std::string(c.argument) + ".txt");
    if (std::string(c.output) == "none") {
      EXPECT_TRUE(!fs::exists(output) || fs::is_directory(output));
    } else {
      EXPECT_TRUE(ReadFile(output) == (std::string(c.output) == "empty" ? "" : complete_))
          << ReadFile(output).size() << " bytes in the output";
    }
  }
}

// A source that is a stream: a named pipe whose writer comes after the run
// has started, one that ends within its header, a break while the run
// waits for the writer, and standard input through /dev/stdin. Each is read
// to its end.
TEST_F(ProgramTest, StreamSourcesAreReadToTheirEnd) {
  ASSERT_EQ(mkfifo((dir_ / "pipe.qel").c_str(), 0666), 0);
  for (const std::size_t header_part : {std::size_t{0}, kHeader - 1, recording_.size()}) {
    SCOPED_TRACE("the writer writes " + std::to_string(header_part) + " bytes");
    fs::remove(dir_ / "pipe.txt");
    Launch launch = In({"pipe"});
    launch.deadline = milliseconds(20000);
    const auto deadline = Clock::now() + launch.deadline;
    const Child child = Start(launch);
    std::this_thread::sleep_for(kStartTime);
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << "the run did not wait for the writer";
    const int writer = OpenPipeWriter(dir_ / "pipe.qel", deadline);
    ASSERT_NE(writer, -1);
    // In pieces, as a producer writes: across the header and the samples.
    const std::string bytes = recording_.substr(0, header_part);
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      WriteAll(writer, std::string_view(bytes).substr(at, 1000));
      std::this_thread::sleep_for(milliseconds(1));
    }
    close(writer);
    const Result result = Finish(child, deadline);
    ASSERT_FALSE(result.hung);
    if (header_part < kHeader) {
      EXPECT_EQ(result.status, 1) << result;
      EXPECT_EQ(result.out, Message("Too small source file ", "pipe.qel"));
      EXPECT_FALSE(fs::exists(dir_ / "pipe.txt"));
    } else {
      EXPECT_EQ(result.status, 0) << result;
      EXPECT_TRUE(ReadFile(dir_ / "pipe.txt") == complete_);
    }
  }

  {
    SCOPED_TRACE("a break while the run waits for a writer");
    fs::remove(dir_ / "pipe.txt");
    const Launch launch = In({"pipe"});
    const auto deadline = Clock::now() + launch.deadline;
    const Child child = Start(launch);
    std::this_thread::sleep_for(kStartTime);
    kill(child.pid, SIGINT);
    const Result result = Finish(child, deadline);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 255) << result;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "pipe.txt"));
  }

  {
    SCOPED_TRACE("cat rec.qel | qel2txt in, where in.qel leads to /dev/stdin");
    fs::create_symlink("/dev/stdin", dir_ / "in.qel");
    const Result result = RunWithInput(In({"in"}), recording_);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_TRUE(ReadFile(dir_ / "in.txt") == complete_);
  }
}

// A file of the kernel's that reports 0 bytes, the run's own command line,
// is read to its end as well.
TEST_F(NativeProgramTest, AKernelFileOfNoSizeIsReadToItsEnd) {
  if (kEmulated) {
    GTEST_SKIP() << "/proc/self/cmdline there is the emulator's account of the command line";
  }
  fs::create_symlink("/proc/self/cmdline", dir_ / "cmd.qel");
  // A long output folder that is the working one: more bytes to read.
  std::string padding;
  for (int i = 0; i < 1500; ++i) padding += "./";
  const Result result = RunProgram(In({"-d", padding, "cmd"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 0) << result;
  const std::string cmdline =
      Program().string() + '\0' + "-d" + '\0' + padding + '\0' + "cmd" + '\0';
  EXPECT_TRUE(SameText(ReadFile(dir_ / "cmd.txt"), ExpectedText(SamplesOf(cmdline))));
}

// Named pipes as output: one without a reader makes the run fail at once,
// never wait; with a reader the pipe gets the whole text.
TEST_F(ProgramTest, NamedPipesNeverHang) {
  WriteFile(dir_ / "rec.qel", recording_);
  ASSERT_EQ(mkfifo((dir_ / "rec.txt").c_str(), 0666), 0);
  Launch launch = In({"rec"});
  launch.deadline = milliseconds(10000);
  Result result = RunProgram(launch);
  ASSERT_FALSE(result.hung) << "a named pipe without a reader as output";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, Message("Can not write to file ", "rec.txt"));
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(ReadFile(dir_ / "rec.qel") == recording_);

  // A reader that is there before the run starts.
  const int reader = open((dir_ / "rec.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_NE(reader, -1);
  std::string piped;
  std::thread drain([&] {
    pollfd p{reader, POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    bool writer_seen = false;
    while (Clock::now() < deadline) {
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) {
        piped.append(buffer, static_cast<std::size_t>(n));
        writer_seen = true;
      } else if (n == 0 && writer_seen) {
        break;
      } else if (n == 0) {
        std::this_thread::sleep_for(milliseconds(5));
      }
    }
  });
  result = RunProgram(launch);
  drain.join();
  close(reader);
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_TRUE(piped == complete_) << piped.size() << " bytes through the pipe";
}

// An output pipe whose reader stops reading, or goes away, part-way: a
// break still ends the blocked run at once (255, no message), and a reader
// that leaves makes the write fail (the message, 1), never a signal death.
TEST_F(ProgramTest, AnOutputPipeThatStallsOrBreaks) {
  const std::vector<std::int32_t> samples = EdgesThenRandom(200'000, 5);
  const std::string source = Recording(samples);
  WriteFile(dir_ / "rec.qel", source);
  ASSERT_EQ(mkfifo((dir_ / "rec.txt").c_str(), 0666), 0);
  for (const bool reader_leaves : {false, true}) {
    SCOPED_TRACE(reader_leaves ? "the reader leaves" : "the reader stops reading");
    const int reader = open((dir_ / "rec.txt").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_NE(reader, -1);
    Launch launch = In({"rec"});
    launch.deadline = milliseconds(20000);
    const auto deadline = Clock::now() + launch.deadline;
    const Child child = Start(launch);
    // Take the first 1000 bytes, then stop.
    std::string taken;
    while (taken.size() < 1000 && Clock::now() < deadline) {
      char buffer[1000];
      const ssize_t n = read(reader, buffer, sizeof buffer - taken.size());
      if (n > 0) taken.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) std::this_thread::sleep_for(milliseconds(1));
    }
    if (reader_leaves) {
      close(reader);
    } else {
      std::this_thread::sleep_for(milliseconds(300));  // the pipe fills
      kill(child.pid, SIGINT);
    }
    const Result result = Finish(child, deadline);
    if (!reader_leaves) close(reader);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, reader_leaves ? 1 : 255) << result;
    EXPECT_EQ(result.out, reader_leaves ? Message("Can not write to file ", "rec.txt") : "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(BeginsTheText(taken, samples));
    EXPECT_TRUE(ReadFile(dir_ / "rec.qel") == source);
  }
}

// Directories where the files should be, and files the user may not read or
// write (as an unprivileged user: root may do anything).
TEST_F(ProgramTest, DirectoriesAndPermissions) {
  WriteFile(dir_ / "rec.qel", recording_);
  fs::create_directories(dir_ / "dir.qel");
  WriteFile(dir_ / "dir.x", recording_);  // the output dir.txt is a directory
  fs::create_directories(dir_ / "dir.txt");
  WriteFile(dir_ / "secret.qel", recording_);
  fs::permissions(dir_ / "secret.qel", fs::perms(0200));
  WriteFile(dir_ / "readonly.qel", recording_);
  fs::permissions(dir_ / "readonly.qel", fs::perms(0444));
  WriteFile(dir_ / "locked.qel", recording_);
  WriteFile(dir_ / "locked.txt", "kept\r\n");
  fs::permissions(dir_ / "locked.txt", fs::perms(0444));
  fs::create_directories(dir_ / "shut");
  WriteFile(dir_ / "shut" / "rec.qel", recording_);
  fs::permissions(dir_ / "shut", fs::perms(0555));

  struct Case {
    const char* reason;
    const char* argument;
    bool unprivileged;
    int status;
    std::string out;
  } const cases[] = {
      {"a directory as source", "dir", false, 1, Message("Can not open file ", "dir.qel")},
      {"a directory named as a source is a folder: its .qel files, none here", "dir.qel", false, 1,
       Message("Can not open file ", "dir.qel/*.qel")},
      {"a directory as output", "dir.x", false, 1, Message("Can not write to file ", "dir.txt")},
      {"a source without read permission", "secret", true, 1,
       Message("Can not open file ", "secret.qel")},
      {"a read-only source is only read", "readonly", true, 0, ""},
      {"a read-only output", "locked", true, 1, Message("Can not write to file ", "locked.txt")},
      {"a directory that may not be written", "shut/rec", true, 1,
       Message("Can not write to file ", "shut/rec.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::set<std::string> before = Listing(dir_);
    Launch launch = In({c.argument});
    launch.unprivileged = c.unprivileged;
    const Result result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, c.status) << result;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    if (c.status != 0) {
      EXPECT_EQ(Listing(dir_), before) << "a file was created or removed";
    }
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "dir.txt"));
  EXPECT_TRUE(ReadFile(dir_ / "readonly.txt") == complete_);
  EXPECT_EQ(ReadFile(dir_ / "locked.txt"), "kept\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "shut" / "rec.txt"));
  for (const char* name : {"secret.qel", "readonly.qel", "locked.qel", "dir.x"}) {
    EXPECT_TRUE(ReadFile(dir_ / name) == recording_) << name;
  }
  fs::permissions(dir_ / "shut", fs::perms(0755));
}

// The output leads to the source: by its own name, a hard link or a symbolic
// link either way. Refused before anything is truncated.
TEST_F(ProgramTest, TheOutputNeverReplacesTheSource) {
  struct Case {
    const char* reason;
    const char* argument;
    void (*prepare)(const fs::path& dir);
  } const cases[] = {
      {"the same name", "rec.txt",
       [](const fs::path& dir) { fs::copy_file(dir / "rec.qel", dir / "rec.txt"); }},
      {"a hard link", "rec",
       [](const fs::path& dir) { fs::create_hard_link(dir / "rec.qel", dir / "rec.txt"); }},
      {"a symbolic link to the source", "rec",
       [](const fs::path& dir) { fs::create_symlink("rec.qel", dir / "rec.txt"); }},
      {"the source a symbolic link to the output", "rec",
       [](const fs::path& dir) {
         fs::rename(dir / "rec.qel", dir / "rec.txt");
         fs::create_symlink("rec.txt", dir / "rec.qel");
       }},
      {"a symbolic link through another directory", "rec",
       [](const fs::path& dir) {
         fs::create_directory_symlink(".", dir / "here");
         fs::create_symlink("here/rec.qel", dir / "rec.txt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Clear();
    WriteFile(dir_ / "rec.qel", recording_);
    c.prepare(dir_);
    const std::set<std::string> before = Listing(dir_);
    const Result result = RunProgram(In({c.argument}));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.out, Message("Can not write to file ", "rec.txt"));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadFile(dir_ / "rec.txt") == recording_) << "the source changed";
    EXPECT_EQ(Listing(dir_), before);
  }
}

// Two runs that write the same output (a name with and one without an
// extension): while the first writes, the second is refused, and the
// first's file stays whole.
TEST_F(ProgramTest, ASecondRunNeverWritesIntoTheOutputOfTheFirst) {
  ASSERT_EQ(mkfifo((dir_ / "recording.qel").c_str(), 0666), 0);
  WriteFile(dir_ / "recording.dat", Recording(EdgesThenRandom(5000, 99)));
  const std::vector<std::int32_t> samples = EdgesThenRandom(80000, 3);
  const std::string first = Recording(samples);
  Launch launch = In({"recording"});
  launch.deadline = milliseconds(30000);
  const auto deadline = Clock::now() + launch.deadline;
  const Child writer_run = Start(launch);
  const int writer = OpenPipeWriter(dir_ / "recording.qel", deadline);
  ASSERT_NE(writer, -1);
  // The header and 60000 samples: the first run writes text of them (a
  // stream's reads run at most a request ahead of its writes), then waits
  // for more with its output locked.
  const auto first_part = static_cast<std::size_t>(SampleOffset(60000));
  WriteAll(writer, std::string_view(first).substr(0, first_part));
  WaitForSize(dir_ / "recording.txt", 1, deadline);
  // The lock is taken before the first byte is written; give it a moment
  // to show in /proc/locks, but test the outcome, not the means.
  const auto lock_deadline = std::min(deadline, Clock::now() + std::chrono::seconds(2));
  while (!FlockHeld(dir_ / "recording.txt") && Clock::now() < lock_deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  std::this_thread::sleep_for(milliseconds(100));  // its writes so far
  kill(writer_run.pid, SIGSTOP);
  const std::string before = ReadFile(dir_ / "recording.txt");
  ASSERT_FALSE(before.empty());

  const Result second = RunProgram(In({"recording.dat"}));
  ASSERT_FALSE(second.hung);
  EXPECT_EQ(second.status, 1) << second;
  EXPECT_EQ(second.out, Message("Can not write to file ", "recording.txt"));
  EXPECT_TRUE(ReadFile(dir_ / "recording.txt") == before) << "the second run changed the file";

  kill(writer_run.pid, SIGCONT);
  WriteAll(writer, std::string_view(first).substr(first_part));
  close(writer);
  const Result result = Finish(writer_run, deadline);
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_TRUE(SameText(ReadFile(dir_ / "recording.txt"), ExpectedText(samples)));

  // Once the first has ended, the output is free again.
  const Result third = RunProgram(In({"recording.dat"}));
  EXPECT_EQ(third.status, 0) << third;
}

// Names the file system may find strange: each that names no file gives a
// clean message and creates nothing; each that names a file converts it.
// A source beyond 4 GiB, also on 32-bit hosts: its size and offsets take 64
// bits, so it opens and the run counts 2^30 + 10 samples, not the 10 that a
// size cut to 32 bits would leave. The output is a named pipe from which the
// test takes the first lines and then leaves; the write that follows fails,
// which ends the run long before its 52 GB of text.
TEST_F(ProgramTest, SourceBeyondFourGiB) {
  static_assert(sizeof(off_t) == 8, "file offsets of 64 bits");
  const std::string head = Recording(GoldenSamples());
  const std::uint64_t size = (std::uint64_t{1} << 32) + head.size() + 2;  // sparse
  WriteFile(dir_ / "big.qel", head);
  ASSERT_EQ(truncate((dir_ / "big.qel").c_str(), static_cast<off_t>(size)), 0);
  ASSERT_EQ(mkfifo((dir_ / "big.txt").c_str(), 0644), 0);
  const int reader = open((dir_ / "big.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Launch launch = In({"big"});
  const auto deadline = Clock::now() + launch.deadline;
  const Child child = Start(launch);
  // Lines past the 10 that a cut size would give: the golden ones, then
  // zero samples.
  std::vector<std::int32_t> samples = GoldenSamples();
  samples.resize(2000, 0);
  const std::string expected = ExpectedText(samples);
  std::string taken;
  while (taken.size() < expected.size() && Clock::now() < deadline) {
    char buffer[4096];
    const ssize_t n = read(reader, buffer, std::min(sizeof buffer, expected.size() - taken.size()));
    if (n > 0) {
      taken.append(buffer, static_cast<std::size_t>(n));
    } else {
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  close(reader);
  const Result result = Finish(child, deadline);
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Message("Can not write to file ", "big.txt"));
  EXPECT_EQ(taken.substr(0, kGoldenText.size()), kGoldenText);
  EXPECT_TRUE(SameText(taken, expected));
  EXPECT_EQ(fs::file_size(dir_ / "big.qel"), size);
}

TEST_F(ProgramTest, StrangeNames) {
  const std::string high = "\xE9t\xE9\xFF";
  const std::string utf8_name = std::string("\xC3\x9C") + "berpr\xC3\xBC" + "fung";
  const std::string long_name(5000, 'n');
  struct Case {
    const char* reason;
    std::string argument;
    std::string source;  // created before the run when not empty
    int status;
    std::string out;
    std::string output;  // the file that the run writes, when it succeeds
  } const cases[] = {
      {"bytes above 127, no such file", high, "", 1, Message("Can not open file ", high + ".qel"),
       ""},
      {"bytes above 127", high, high + ".qel", 0, "", high + ".txt"},
      {"a UTF-8 name, whole in the output", utf8_name + ".qel", utf8_name + ".qel", 0, "",
       utf8_name + ".txt"},
      {"a colon and a backslash are characters of a name", "x:rec\\1.qel", "x:rec\\1.qel", 0, "",
       "x:rec\\1.txt"},
      {"several dots: only the last opens the extension", "run.1.qel", "run.1.qel", 0, "",
       "run.1.txt"},
      {"a leading dot opens none", ".hidden", ".hidden.qel", 0, "", ".hidden.txt"},
      {"a leading '-', no such file", "-x", "", 1, Message("Can not open file ", "-x.qel"), ""},
      {"a leading '-' is a file name", "-x", "-x.qel", 0, "", "-x.txt"},
      {"5,000 characters", long_name, "", 1, Message("Can not open file ", long_name + ".qel"), ""},
      {"no extension: the whole name is read, not its cut", "recording_07", "recordin.qel", 1,
       Message("Can not open file ", "recording_07.qel"), ""},
      {"no extension: the output keeps the whole name", "recording_07", "recording_07.qel", 0, "",
       "recording_07.txt"},
      {"5,000 characters with an extension", long_name + ".qel", "", 1,
       Message("Can not open file ", long_name + ".qel"), ""},
      {"a directory that does not exist", "nowhere/rec", "", 1,
       Message("Can not open file ", "nowhere/rec.qel"), ""},
      {"a deep path that does not exist", std::string(2000, 'd') + "/" + "rec", "", 1,
       Message("Can not open file ", std::string(2000, 'd') + "/rec.qel"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Clear();
    if (!c.source.empty()) WriteFile(dir_ / c.source, recording_);
    const std::set<std::string> before = Listing(dir_);
    const Result result = RunProgram(In({c.argument}));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, c.status) << result;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    if (c.status != 0) {
      EXPECT_EQ(Listing(dir_), before) << "a file was created";
    } else {
      EXPECT_TRUE(ReadFile(dir_ / c.output) == complete_);
    }
  }
}

// A name with a blank is one argument: it converts that file, not the one
// named by its first word beside it.
TEST_F(ProgramTest, ANameWithABlankConvertsThatFile) {
  const std::vector<std::int32_t> other_samples = EdgesThenRandom(500, 23);
  const std::string other = Recording(other_samples);
  for (const char* argument : {"my rec.qel", "my rec"}) {
    SCOPED_TRACE(argument);
    Clear();
    WriteFile(dir_ / "my rec.qel", recording_);
    WriteFile(dir_ / "my.qel", other);
    const Result result = RunProgram(In({argument}));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(ReadFile(dir_ / "my rec.txt") == complete_);
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"my rec.qel", "my rec.txt", "my.qel"}));
  }
}

// Names that agree in their first 8 characters are different names: each
// run writes an output of its own, with the text of its own source.
TEST_F(ProgramTest, LongNamesSharingTheirStartGiveOutputsOfTheirOwn) {
  const char* const names[] = {"recording_01", "recording_02", "recording_03"};
  std::vector<std::string> texts;
  for (unsigned i = 0; i < std::size(names); ++i) {
    const std::vector<std::int32_t> samples = EdgesThenRandom(1000 + i, 11 + i);
    WriteFile(dir_ / (std::string(names[i]) + ".qel"), Recording(samples));
    texts.push_back(ExpectedText(samples));
  }
  for (const char* name : names) {
    const Result result = RunProgram(In({std::string(name) + ".qel"}));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result;
  }
  for (unsigned i = 0; i < std::size(names); ++i) {
    EXPECT_TRUE(SameText(ReadFile(dir_ / (std::string(names[i]) + ".txt")), texts[i])) << names[i];
  }
  EXPECT_EQ(Listing(dir_).size(), 6U) << "three sources, three outputs";
}

// Several files and folders in one command.

// The recordings a.qel, b.qel and c.qel in `folder`, each with samples of
// its own; returns their texts in that order.
std::vector<std::string> ThreeRecordings(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<std::string> texts;
  std::uint32_t seed = 21;
  for (const char* name : {"a", "b", "c"}) {
    const std::vector<std::int32_t> samples = EdgesThenRandom(500 + seed, seed);
    WriteFile(folder / (std::string(name) + ".qel"), Recording(samples));
    texts.push_back(ExpectedText(samples));
    ++seed;
  }
  return texts;
}

// A folder of recordings in one command, as the shell's pattern passes it
// and as the folder itself (its subfolders and other files left alone);
// then a failing file among good ones.
TEST_F(ProgramTest, AFolderInOneCommand) {
  const std::vector<std::string> texts = ThreeRecordings(dir_ / "data");
  fs::create_directories(dir_ / "data" / "sub");
  WriteFile(dir_ / "data" / "sub" / "deep.qel", recording_);
  WriteFile(dir_ / "data" / "notes.txt", "notes");
  WriteFile(dir_ / "data.qel", recording_);  // `data` names the folder all the same
  const std::vector<std::vector<std::string>> commands = {
      {"data/a.qel", "data/b.qel", "data/c.qel"}, {"data"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) fs::remove(dir_ / "data" / name);
    const Result result = RunProgram(In(command));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(SameText(ReadFile(dir_ / "data" / "a.txt"), texts[0]));
    EXPECT_TRUE(SameText(ReadFile(dir_ / "data" / "b.txt"), texts[1]));
    EXPECT_TRUE(SameText(ReadFile(dir_ / "data" / "c.txt"), texts[2]));
    EXPECT_FALSE(fs::exists(dir_ / "data" / "sub" / "deep.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "data.txt"));
    EXPECT_EQ(ReadFile(dir_ / "data" / "notes.txt"), "notes");
  }

  fs::remove(dir_ / "data" / "a.txt");
  fs::remove(dir_ / "data" / "c.txt");
  const Result result = RunProgram(In({"data/a", "missing", "data/c"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Message("Can not open file ", "missing.qel") + "1 of 3 files failed\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(SameText(ReadFile(dir_ / "data" / "a.txt"), texts[0]));
  EXPECT_TRUE(SameText(ReadFile(dir_ / "data" / "c.txt"), texts[2]));
}

// A folder stands for its regular recordings: a named pipe, or a link to
// a device, found in it is reported and never opened, so the run neither
// waits nor fills the disk; the user never named them. Named on the command
// line, a pipe is read as a stream, as decided.
TEST_F(ProgramTest, AFolderOnlyOpensItsRegularFiles) {
  const std::vector<std::string> texts = ThreeRecordings(dir_ / "data");
  ASSERT_EQ(mkfifo((dir_ / "data" / "fifo.qel").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", dir_ / "data" / "zero.qel");
  fs::create_symlink("a.qel", dir_ / "data" / "link.qel");
  const Result result = RunProgram(In({"data"}));
  ASSERT_FALSE(result.hung) << "a pipe or a device was opened";
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Message("Can not open file ", "data/fifo.qel") +
                            Message("Can not open file ", "data/zero.qel") +
                            "2 of 6 files failed\r\n");
  EXPECT_TRUE(SameText(ReadFile(dir_ / "data" / "a.txt"), texts[0]));
  EXPECT_TRUE(SameText(ReadFile(dir_ / "data" / "link.txt"), texts[0])) << "a link to a file";
  EXPECT_FALSE(fs::exists(dir_ / "data" / "fifo.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "zero.txt"));
}

// A folder of many small recordings, three big ones and failures among
// them, converted side by side: every text as one file alone makes it, the
// messages in the order of the list, the summary and the status of a run
// one after the other; -c gives the texts whole and in order.
TEST_F(ProgramTest, AFolderSideBySide) {
  fs::create_directories(dir_ / "mixed");
  struct Converted {
    std::string name;
    bool fails;
    std::string text;
  };
  std::vector<Converted> texts;
  std::string expected_messages;
  for (std::uint32_t i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%02u.qel", i);
    const std::size_t count = i % 20 == 7 ? 200000 : 37 * i;  // three big ones
    const std::vector<std::int32_t> samples = EdgesThenRandom(count, 100 + i);
    const bool tiny = i % 17 == 5;  // shorter than a header
    WriteFile(dir_ / "mixed" / name, tiny ? std::string(100, 'x') : Recording(samples));
    texts.push_back({name, tiny, tiny ? "" : ExpectedText(samples)});
    if (tiny) expected_messages += Message("Too small source file ", std::string("mixed/") + name);
  }
  expected_messages += "4 of 60 files failed\r\n";
  Result result = RunProgram(In({"mixed"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, expected_messages);
  std::string all;
  for (const auto& [name, fails, text] : texts) {
    const fs::path output = dir_ / "mixed" / (name.substr(0, 3) + ".txt");
    if (fails) {
      EXPECT_FALSE(fs::exists(output)) << output;
    } else {
      EXPECT_TRUE(SameText(ReadFile(output), text)) << output;
      fs::remove(output);
    }
    all += text;
  }
  result = RunProgram(In({"-c", "mixed"}));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(SameText(result.out, all)) << "the texts of -c in order";
  EXPECT_EQ(result.err, expected_messages);
}

// The same output twice in one list, while both could be in flight: the
// later one is refused, every time, whichever would finish first.
TEST_F(ProgramTest, TheSameOutputTwiceIsRefusedSideBySide) {
  const std::vector<std::int32_t> big = EdgesThenRandom(300000, 3);
  const std::string big_text = ExpectedText(big);
  WriteFile(dir_ / "big.qel", Recording(big));
  WriteFile(dir_ / "big.dat", recording_);
  WriteFile(dir_ / "other.qel", recording_);
  for (int round = 0; round < 5; ++round) {
    fs::remove(dir_ / "big.txt");
    const Result result = RunProgram(In({"big.qel", "other", "big.dat"}));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.out, Message("Can not write to file ", "big.txt") + "1 of 3 files failed\r\n");
    EXPECT_TRUE(SameText(ReadFile(dir_ / "big.txt"), big_text));
  }
}

// The bytes, size and time stamps (modification and change, to the
// nanosecond) of every file in `folder`, to tell that a run changed none.
std::map<std::string, std::string> Stamps(const fs::path& folder) {
  std::map<std::string, std::string> stamps;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat info {};
    EXPECT_EQ(stat(entry.path().c_str(), &info), 0);
    stamps[entry.path().filename()] =
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
        std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec) + " " +
        ReadFile(entry.path());
  }
  return stamps;
}

// Sets the modification time of the file at `path` to `seconds` since 1970.
void SetModified(const fs::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// -u over a converted folder: a text removed, a source newer than its text
// and a text cut (newer than its source) are converted again, and nothing
// else is written; then nothing at all.
TEST_F(ProgramTest, AnUpdateConvertsOnlyWhatIsNotUpToDate) {
  std::vector<std::string> texts = ThreeRecordings(dir_ / "data");
  for (const char* name : {"d", "e"})
    WriteFile(dir_ / "data" / (std::string(name) + ".qel"), recording_);
  fs::create_directories(dir_ / "text");
  Result result = RunProgram(In({"-d", "text", "data"}));
  ASSERT_EQ(result.status, 0) << result;
  for (const auto& entry : fs::directory_iterator(dir_ / "data"))
    SetModified(entry.path(), 1'000'000);
  for (const auto& entry : fs::directory_iterator(dir_ / "text"))
    SetModified(entry.path(), 1'000'100);
  fs::remove(dir_ / "text" / "a.txt");
  const std::vector<std::int32_t> samples = EdgesThenRandom(700, 5);
  WriteFile(dir_ / "data" / "b.qel", Recording(samples));
  texts[1] = ExpectedText(samples);
  SetModified(dir_ / "data" / "b.qel", 1'000'200);
  fs::resize_file(dir_ / "text" / "c.txt", fs::file_size(dir_ / "text" / "c.txt") - 49);
  SetModified(dir_ / "text" / "c.txt", 1'000'300);
  std::map<std::string, std::string> before = Stamps(dir_ / "text");

  result = RunProgram(In({"--update", "-d", "text", "data"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, "");
  const std::map<std::string, std::string> after = Stamps(dir_ / "text");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_TRUE(
        SameText(ReadFile(dir_ / "text" / name), texts[static_cast<std::size_t>(name[0] - 'a')]))
        << name;
    EXPECT_NE(after.at(name), before[name]) << name << " was not written";
  }
  for (const char* name : {"d.txt", "e.txt"}) EXPECT_EQ(after.at(name), before.at(name)) << name;

  before = after;
  result = RunProgram(In({"-u", "-d", "text", "data/a", "data"}));
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(Stamps(dir_ / "text"), before) << "an up-to-date folder was written";
}

// --check with -d: a corrupted text is named with its first line that
// differs; no file is created, written or touched, the texts nor the
// recordings.
TEST_F(ProgramTest, ACheckNamesTheFirstLineThatDiffersAndWritesNothing) {
  ThreeRecordings(dir_ / "data");
  fs::create_directories(dir_ / "text");
  Result result = RunProgram(In({"-d", "text", "data"}));
  ASSERT_EQ(result.status, 0) << result;
  result = RunProgram(In({"--check", "-d", "text", "data"}));
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, "");

  std::string text = ReadFile(dir_ / "text" / "b.txt");
  text[49 * 316 + 20] = text[49 * 316 + 20] == '5' ? '6' : '5';
  WriteFile(dir_ / "text" / "b.txt", text);
  const std::map<std::string, std::string> recordings = Stamps(dir_ / "data");
  const std::map<std::string, std::string> texts = Stamps(dir_ / "text");
  result = RunProgram(In({"--check", "--output-dir=text", "data"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Differs(317, "text/b.txt") + "1 of 3 files failed\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Stamps(dir_ / "data"), recordings);
  EXPECT_EQ(Stamps(dir_ / "text"), texts);
}

// A text that another run writes (its lock held) is not judged: the check
// cannot read it. A check's lock is shared: a conversion that starts on its
// text meanwhile is refused, while another check reads it too.
TEST_F(ProgramTest, ACheckAndAConversionKeepOutOfEachOthersWay) {
  WriteFile(dir_ / "rec.qel", recording_);
  ASSERT_EQ(RunProgram(In({"rec"})).status, 0);
  const int held = open((dir_ / "rec.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(held, -1);

  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  Result result = RunProgram(In({"--check", "rec"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, CannotRead("rec.txt"));

  ASSERT_EQ(flock(held, LOCK_SH | LOCK_NB), 0);  // as a check holds it
  result = RunProgram(In({"rec"}));
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, CannotWrite("rec.txt"));
  EXPECT_TRUE(ReadFile(dir_ / "rec.txt") == complete_);
  result = RunProgram(In({"--check", "rec"}));
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, "");
  close(held);
}

// A break or SIGTERM in the second of three files: the first whole, the
// second whole blocks, the third never made; 255 or 143, no message.
TEST_F(ProgramTest, ABreakInTheSecondOfThreeFilesEndsTheWholeRun) {
  const std::vector<std::int32_t> samples = EdgesThenRandom(1'500'000, 17);
  WriteFile(dir_ / "first.qel", recording_);
  WriteFile(dir_ / "second.qel", Recording(samples));
  WriteFile(dir_ / "third.qel", recording_);
  // One after the other (-j 1), and side by side, where the third may have
  // begun before the signal: then it is whole or whole blocks of its text.
  for (const bool one_by_one : {true, false}) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (one_by_one ? ", -j 1" : ""));
      for (const char* name : {"first.txt", "second.txt", "third.txt"}) fs::remove(dir_ / name);
      std::vector<std::string> arguments = {"first", "second", "third"};
      if (one_by_one) arguments.insert(arguments.begin(), {"-j", "1"});
      const Result result =
          SignalWhenWritten(In(arguments), dir_ / "second.txt", 1 << 20, signal_number);
      ASSERT_FALSE(result.hung);
      EXPECT_EQ(result.status, signal_number == SIGINT ? 255 : 128 + SIGTERM) << result;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(ReadFile(dir_ / "first.txt") == complete_);
      const std::string second = ReadFile(dir_ / "second.txt");
      EXPECT_LT(second.size(), samples.size() * kOracleLineSize) << "the run completed first";
      EXPECT_EQ(second.size() % 128, 0U) << second.size();
      EXPECT_TRUE(BeginsTheText(second, samples));
      if (one_by_one) {
        EXPECT_FALSE(fs::exists(dir_ / "third.txt")) << "a file opened after the break";
      } else if (fs::exists(dir_ / "third.txt")) {
        const std::string third = ReadFile(dir_ / "third.txt");
        EXPECT_TRUE(third == complete_ ||
                    (third.size() % 128 == 0 && complete_.compare(0, third.size(), third) == 0));
      }
    }
  }
}

// Whether the process `pid` has no signal pending (its own or its
// process's), as /proc tells: it has taken every signal sent so far.
bool NoSignalPending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  int pending_lines = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      if (line.find_first_not_of("0\t ", 7) != std::string::npos) return false;
      ++pending_lines;
    }
  }
  return pending_lines == 2;
}

// Two signals, one right after the other: the first decides the status.
// Sent back to back, both may be pending before the program runs again,
// and then the kernel delivers the lower number first, whatever the order
// they came in: SIGINT (2) before SIGTERM (15) is the order that survives
// that. A second signal sent once the first was taken (SIGTERM, then
// SIGHUP, lower) must not change the status either.
TEST_F(NativeProgramTest, TheFirstOfTwoSignalsDecides) {
  if (kEmulated) {
    GTEST_SKIP() << "the emulator takes the signals itself and hands them on in its own order";
  }
  const std::vector<std::int32_t> samples = EdgesThenRandom(1'500'000, 19);
  WriteFile(dir_ / "big.qel", Recording(samples));
  struct Case {
    int first;
    int second;
    bool wait_until_taken;
    int status;
  } const cases[] = {
      {SIGINT, SIGTERM, false, 255},
      {SIGTERM, SIGHUP, true, 128 + SIGTERM},
      {SIGHUP, SIGINT, true, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer takes each signal in a handler of its own and hands
    // the program the pending ones later, lowest number first: once "taken",
    // a signal may still wait there for a later one.
    if (c.wait_until_taken) continue;
#endif
    for (int attempt = 0; attempt < 6; ++attempt) {
      SCOPED_TRACE(std::string(strsignal(c.first)) + " then " + strsignal(c.second) + ", attempt " +
                   std::to_string(attempt));
      fs::remove(dir_ / "big.txt");
      const Launch launch = In({"big"});
      const auto deadline = Clock::now() + launch.deadline;
      const Child child = Start(launch);
      WaitForSize(dir_ / "big.txt", 1 << 20, deadline);
      kill(child.pid, c.first);
      if (c.wait_until_taken) {
        while (!NoSignalPending(child.pid) && Clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      }
      kill(child.pid, c.second);
      const Result result = Finish(child, deadline);
      ASSERT_FALSE(result.hung);
      EXPECT_EQ(result.status, c.status) << result;
      EXPECT_EQ(result.out, "");
    }
  }
}

// An output this run already wrote is refused, by the file's identity: one
// name twice, two sources of one output, two spellings of one name, a hard
// link. It counts as failed; the first text stays.
TEST_F(ProgramTest, AnOutputIsWrittenOnceARun) {
  struct Case {
    std::vector<std::string> arguments;
    const char* refused;
    const char* reason;
  } const cases[] = {
      {{"rec", "rec"}, "rec.txt", "one name twice"},
      {{"rec.qel", "rec.dat"}, "rec.txt", "two sources of one output"},
      {{"rec", "./rec.qel"}, "./rec.txt", "two spellings"},
      {{"rec", "link"}, "link.txt", "a hard link to the first output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Clear();
    WriteFile(dir_ / "rec.qel", recording_);
    WriteFile(dir_ / "rec.dat", Recording(GoldenSamples()));
    WriteFile(dir_ / "link.qel", Recording(GoldenSamples()));
    WriteFile(dir_ / "rec.txt", "old");
    fs::create_hard_link(dir_ / "rec.txt", dir_ / "link.txt");
    const Result result = RunProgram(In(c.arguments));
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.out, Message("Can not write to file ", c.refused) + "1 of 2 files failed\r\n");
    EXPECT_TRUE(ReadFile(dir_ / "rec.txt") == complete_) << "written again";
  }
}

// An output removed beside the run, after it was written: a disk file
// system (ext4) gives its inode to the next file made, often at once, and
// that file is another output, converted as every other. The recording
// after it comes through a named pipe, fed once the first output is gone.
TEST_F(ProgramTest, AnOutputRemovedDuringTheRunGivesItsIdentityBack) {
  struct statfs where {};
  ASSERT_EQ(statfs(dir_.c_str(), &where), 0);
  if (where.f_type == TMPFS_MAGIC) {
    GTEST_SKIP() << dir_ << " is on tmpfs, which gives no inode out again: a disk is needed";
  }
  const std::vector<std::string> texts = ThreeRecordings(dir_);
  const std::string b = ReadFile(dir_ / "b.qel");
  fs::remove(dir_ / "b.qel");
  ASSERT_EQ(mkfifo((dir_ / "b.qel").c_str(), 0666), 0);
  Launch launch = In({"a", "b", "c"});
  launch.deadline = milliseconds(20000);
  const auto deadline = Clock::now() + launch.deadline;
  const Child child = Start(launch);
  WaitForSize(dir_ / "a.txt", texts[0].size(), deadline);
  ASSERT_TRUE(fs::remove(dir_ / "a.txt"));
  // The pipe has its reader once a.txt is closed, and its inode free.
  const int writer = OpenPipeWriter(dir_ / "b.qel", deadline);
  ASSERT_NE(writer, -1);
  WriteAll(writer, b);
  close(writer);
  const Result result = Finish(child, deadline);
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
  EXPECT_TRUE(SameText(ReadFile(dir_ / "b.txt"), texts[1]));
  EXPECT_TRUE(SameText(ReadFile(dir_ / "c.txt"), texts[2]));
}

// A small file system (a 3 MB tmpfs that the test mounts, as root) with five
// recordings and their old, shorter texts: the first three new texts fit,
// each in the room of the old text and the free room; the fourth and the
// fifth do not, and their old texts stay whole, each reported.
TEST_F(ProgramTest, AFullDiskKeepsTheOldTextsWhole) {
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=3m") != 0) {
    GTEST_SKIP() << "a tmpfs can not be mounted here (" << std::strerror(errno)
                 << "): the test needs root";
  }
  struct Unmount {
    const fs::path& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } const unmount{small};
  // 16000 samples: a recording of 16 pages, a text of 192 pages (of 4096
  // bytes); the old texts of 2000 samples hold 24 pages each. Of the 768
  // pages 568 are free at first; each text that fits takes 168 more.
  std::vector<std::string> texts;
  std::vector<std::string> old_texts;
  for (std::uint32_t k = 1; k <= 5; ++k) {
    const std::string name = "r" + std::to_string(k);
    const std::vector<std::int32_t> samples = EdgesThenRandom(16000, k);
    WriteFile(small / (name + ".qel"), Recording(samples));
    texts.push_back(ExpectedText(samples));
    old_texts.push_back(ExpectedText(EdgesThenRandom(2000, k + 10)));
    WriteFile(small / (name + ".txt"), old_texts.back());
  }
  Launch launch = In({"r1", "r2", "r3", "r4", "r5"});
  launch.directory = small;
  const Result result = RunProgram(launch);
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Message("Not enough disk room for file ", "r4.txt") +
                            Message("Not enough disk room for file ", "r5.txt") +
                            "2 of 5 files failed\r\n");
  for (std::size_t k = 0; k < 5; ++k) {
    const std::string text = ReadFile(small / ("r" + std::to_string(k + 1) + ".txt"));
    EXPECT_TRUE(SameText(text, k < 3 ? texts[k] : old_texts[k])) << "r" << k + 1 << ".txt";
  }
}

// -d DIR: the outputs there and none beside their sources; a second source
// of the same name is refused; a folder that does not exist is not made.
TEST_F(ProgramTest, AnOutputFolder) {
  const std::vector<std::string> texts = ThreeRecordings(dir_ / "a");
  fs::create_directories(dir_ / "b");
  WriteFile(dir_ / "b" / "a.qel", recording_);
  fs::create_directories(dir_ / "out");
  fs::permissions(dir_ / "a", fs::perms(0555));  // a read-only archive
  Result result = RunProgram(In({"-d", "out", "a", "b/a.qel"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Message("Can not write to file ", "out/a.txt") + "1 of 4 files failed\r\n");
  EXPECT_TRUE(SameText(ReadFile(dir_ / "out" / "a.txt"), texts[0]));
  EXPECT_TRUE(SameText(ReadFile(dir_ / "out" / "b.txt"), texts[1]));
  EXPECT_TRUE(SameText(ReadFile(dir_ / "out" / "c.txt"), texts[2]));
  EXPECT_EQ(Listing(dir_ / "a"), (std::set<std::string>{"a.qel", "b.qel", "c.qel"}));
  EXPECT_FALSE(fs::exists(dir_ / "b" / "a.txt"));
  fs::permissions(dir_ / "a", fs::perms(0755));

  result = RunProgram(In({"--output-dir=nowhere", "b/a", "a/b"}));
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Message("Can not write to folder ", "nowhere"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_FALSE(fs::exists(dir_ / "b" / "a.txt"));
}

// -c: the texts in order on standard output and no file made, the messages
// on standard error; a source that is standard output's own file refused;
// standard input as `-`.
TEST_F(ProgramTest, TextOnStandardOutput) {
  const std::vector<std::string> texts = ThreeRecordings(dir_);
  Result result = RunProgram(In({"-c", "a", "missing", "b.qel", "c"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_TRUE(SameText(result.out, texts[0] + texts[1] + texts[2]));
  EXPECT_EQ(result.err, Message("Can not open file ", "missing.qel") + "1 of 4 files failed\r\n");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_FALSE(fs::exists(dir_ / name));

  // Standard output, where text goes, is one of the run's files: refused
  // before anything is read or written, with the first such file named.
  struct AmongFiles {
    std::vector<std::string> arguments;
    const char* appended_to;  // standard output: appended to this file
    bool from_standard_input;
    const char* named;
    const char* shell;
  } const among[] = {
      {{"--stdout", "a.qel", "b.qel"}, "b.qel", false, "b.qel", "qel2txt -c a.qel b.qel >> b.qel"},
      {{"-", "c.qel"}, "c.qel", true, "c.qel", "cat a.qel | qel2txt - c.qel >> c.qel"},
      {{"a.qel", "-"}, "a.txt", true, "a.txt", "qel2txt a.qel - < a.qel >> a.txt"},
  };
  for (const AmongFiles& c : among) {
    SCOPED_TRACE(c.shell);
    fs::remove(dir_ / "a.txt");
    std::ofstream(dir_ / "a.txt") << "an earlier text";
    const std::map<std::string, std::string> before = {{"a.qel", ReadFile(dir_ / "a.qel")},
                                                       {"b.qel", ReadFile(dir_ / "b.qel")},
                                                       {"c.qel", ReadFile(dir_ / "c.qel")},
                                                       {"a.txt", ReadFile(dir_ / "a.txt")}};
    const int appended = open((dir_ / c.appended_to).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int input = open((dir_ / "a.qel").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(appended, -1);
    ASSERT_NE(input, -1);
    Launch launch = In(c.arguments);
    launch.out = Stdout::kDescriptor;
    launch.stdout_fd = appended;
    if (c.from_standard_input) launch.stdin_fd = input;
    result = RunProgram(launch);
    close(appended);
    close(input);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.err, Message("Can not write to file ", c.named)) << "and no summary";
    for (const auto& [name, bytes] : before) {
      EXPECT_TRUE(ReadFile(dir_ / name) == bytes) << name << " changed";
    }
  }
  fs::remove(dir_ / "a.txt");

  {
    SCOPED_TRACE("cat rec.qel | qel2txt -");
    result = RunWithInput(In({"-"}), recording_);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_TRUE(result.out == complete_);
    EXPECT_EQ(result.err, "");
  }
}

// A reader of standard output that stops early (`| head`) ends the run at
// once and without a message, by SIGPIPE as it ends `cat`; with SIGPIPE
// ignored at start, or another failure of standard output, the run ends
// with its message and status 1. No later file is opened.
TEST_F(ProgramTest, AReaderThatStopsEarly) {
  const std::vector<std::int32_t> samples = EdgesThenRandom(400'000, 23);
  WriteFile(dir_ / "big.qel", Recording(samples));
  WriteFile(dir_ / "next.qel", recording_);
  {
    SCOPED_TRACE("qel2txt -c big next | head -c 1000");
    int piped[2];
    ASSERT_EQ(pipe2(piped, O_CLOEXEC), 0);
    const PipedChild run = StartIntoPipe(In({"-c", "big", "next"}), piped);
    std::string taken;
    while (taken.size() < 1000) {
      char buffer[1000];
      const ssize_t n = read(piped[0], buffer, sizeof buffer - taken.size());
      if (n <= 0) break;
      taken.append(buffer, static_cast<std::size_t>(n));
    }
    close(piped[0]);
    const Result result = Finish(run.child, run.deadline);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 128 + SIGPIPE) << result;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(BeginsTheText(taken, samples));
  }
  struct Case {
    const char* reason;
    Stdout out;
    std::vector<int> ignored;
  } const cases[] = {
      {"a reader gone, SIGPIPE ignored at start", Stdout::kBrokenPipe, {SIGPIPE}},
      {"a full device", Stdout::kFull, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Launch launch = In({"-c", "big", "next"});
    launch.out = c.out;
    launch.ignored_signals = c.ignored;
    const Result result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 1) << result;
    EXPECT_EQ(result.err, "Can not write to standard output\r\n");
  }
}

// A pipe gets the large writes of a file, not one per line. A pipe in packet
// mode (O_DIRECT) keeps each write's pieces of at most PIPE_BUF bytes
// apart, one read each: the reads count the pieces.
TEST_F(ProgramTest, APipeGetsLargeWrites) {
  const std::vector<std::int32_t> samples = EdgesThenRandom(100'000, 29);
  WriteFile(dir_ / "big.qel", Recording(samples));
  int piped[2];
  if (pipe2(piped, O_CLOEXEC | O_DIRECT) != 0) GTEST_SKIP() << "no packet-mode pipes here";
  const PipedChild run = StartIntoPipe(In({"-c", "big"}), piped);
  std::string text;
  std::size_t reads = 0;
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t n = read(piped[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    ++reads;
  }
  close(piped[0]);
  const Result result = Finish(run.child, run.deadline);
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_TRUE(SameText(text, ExpectedText(samples)));
  // Pieces of 4096 bytes (PIPE_BUF on Linux), one short one at the end of
  // each request; one a line would be 100,000.
  EXPECT_LE(reads, text.size() / 4096 + text.size() / kOracleLineSize / 16384 + 2) << reads;
}

// A source whose first read fails (a kernel file that reports 4096 bytes
// and holds a few) leaves an existing output as it was.
TEST_F(ProgramTest, AFailedFirstReadLeavesTheOutputAsItWas) {
  if (!fs::exists(kShortSystemFile)) GTEST_SKIP() << kShortSystemFile << " is missing";
  fs::create_symlink(kShortSystemFile, dir_ / "cut.qel");
  WriteFile(dir_ / "cut.txt", "kept\r\n");
  const Result result = RunProgram(In({"cut"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 1) << result;
  EXPECT_EQ(result.out, Message("Can not read file ", "cut.qel"));
  EXPECT_EQ(ReadFile(dir_ / "cut.txt"), "kept\r\n");
}

// --help and --version answer; `--` ends the options.
TEST_F(ProgramTest, HelpVersionAndTheEndOfTheOptions) {
  Result result = RunProgram(In({"--help"}));
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_TRUE(result.out.starts_with(kHelpFirstLine)) << result;
  EXPECT_TRUE(result.out.ends_with(kHelpOptions)) << result;
  result = RunProgram(In({"--version"}));
  EXPECT_EQ(result.status, 0) << result;
  // The processors of this machine: its affinity mask, within the quota
  // rounded up where the line names one.
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::smatch line;
  ASSERT_TRUE(std::regex_match(result.out, line,
                               std::regex("qel2txt " QEL2TXT_VERSION "\r\nprocessors: ([0-9]+) "
                                          "\\(([0-9]+) in the affinity mask(, a CPU quota of "
                                          "([0-9]+)(\\.[0-9]+)?)?\\)\r\n")))
      << result;
  const unsigned long affinity = std::stoul(line[2]);
  EXPECT_EQ(affinity, static_cast<unsigned long>(CPU_COUNT(&set)));
  unsigned long processors = affinity;
  if (line[3].matched) {
    const unsigned long quota = std::stoul(line[4]) + (line[5].matched ? 1UL : 0UL);
    processors = std::min(affinity, std::max(quota, 1UL));
  }
  EXPECT_EQ(std::stoul(line[1]), processors) << result;
  WriteFile(dir_ / "--help.qel", recording_);
  result = RunProgram(In({"--", "--help"}));
  EXPECT_EQ(result.status, 0) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(ReadFile(dir_ / "--help.txt") == complete_);
}

}  // namespace
}  // namespace qel::testing
