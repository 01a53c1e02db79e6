// The real program in a scratch directory: usage, a conversion byte for
// byte, the messages with status 1, the refusal to write over the source by
// name and by link, special files as source and output, a break, and a
// source beyond 4 GiB.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/recording.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedText;
using testing::GoldenSamples;
using testing::kGoldenText;
using testing::kHeader;
using testing::Recording;
using testing::SameText;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory, removed afterwards.
class ProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qel2txt-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Starts the program in the scratch directory with `args`; its standard
  // output goes to a file there.
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> words = prefix;
    words.push_back(QEL2TXT_PATH);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = (dir_ / "stdout.bin").string();
    const std::string dir = dir_.string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0 || chdir(dir.c_str()) != 0) _exit(127);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for the program; returns its exit status (-1 when a signal ended
  // it) and leaves its standard output in `stdout_text`.
  int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -2;
    stdout_text = ReadFile(dir_ / "stdout.bin");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  fs::path dir_;
  std::string stdout_text;
};

const char kUsage[] = "Usage: qel2txt srcfile[.qel]\r\nConverts .qel file to ascii .txt file\r\n";

TEST_F(ProgramTest, UsageForNoArgument) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {""}, {" "}, {"\t", " \r\n"}}) {
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(stdout_text, kUsage);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "only the captured standard output";
}

TEST_F(ProgramTest, ConvertsByteForByte) {
  const std::string source = Recording(GoldenSamples(), 3);
  WriteFile(Path("run1.qel"), source);
  WriteFile(Path("run1.txt"), std::string(5000, 'x'));  // an older, longer output
  ASSERT_EQ(chmod(Path("run1.qel").c_str(), 0444), 0);  // a read-only source is only read
  EXPECT_EQ(Run({"run1", "ignored"}), 0);
  EXPECT_EQ(stdout_text, "");
  EXPECT_EQ(ReadFile(Path("run1.txt")), kGoldenText);
  EXPECT_EQ(ReadFile(Path("run1.qel")), source);

  // A read-only recording converted by a user who may not write to it.
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    WriteFile(Path("ro.qel"), source);
    ASSERT_EQ(chmod(Path("ro.qel").c_str(), 0444), 0);
    EXPECT_EQ(Wait(Start({"ro"},
                         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"})),
              0);
    EXPECT_EQ(stdout_text, "");
    EXPECT_EQ(ReadFile(Path("ro.txt")), kGoldenText);
  }

  // The same through a directory part and a named extension.
  fs::create_directory(Path("sub"));
  WriteFile(Path("sub/rec.dat"), source);
  EXPECT_EQ(Run({"sub/rec.dat"}), 0);
  EXPECT_EQ(ReadFile(Path("sub/rec.txt")), kGoldenText);
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(Path("sub/rec.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << "a new output is 0666 less the umask";
}

TEST_F(ProgramTest, MessagesEndWithStatusOne) {
  struct Case {
    std::function<void(ProgramTest&)> setup;
    std::string argument;
    std::string message;
    std::string untouched;  // a file that must not exist afterwards or be as before
    const char* reason;
  };
  const std::string source = Recording(GoldenSamples());
  const Case cases[] = {
      {[](ProgramTest&) {}, "missing", "Can not open file missing.qel\r\n", "missing.txt",
       "no such source"},
      {[](ProgramTest& t) { fs::create_directory(t.Path("d.qel")); }, "d.qel",
       "Can not open file d.qel\r\n", "d.txt", "source is a directory"},
      {[](ProgramTest& t) { WriteFile(t.Path("s.qel"), std::string(463, '\0')); }, "s",
       "Too small source file s.qel\r\n", "s.txt", "one byte short of the header"},
      {[](ProgramTest& t) { ASSERT_EQ(mkfifo(t.Path("p.qel").c_str(), 0644), 0); }, "p",
       "Too small source file p.qel\r\n", "p.txt", "a named pipe cannot be positioned"},
      {[&](ProgramTest& t) {
         WriteFile(t.Path("s.qel"), source);
         fs::create_directory(t.Path("s.txt"));
       },
       "s", "Can not write to file s.txt\r\n", "", "output is a directory"},
      {[&](ProgramTest& t) {
         WriteFile(t.Path("s.qel"), source);
         ASSERT_EQ(mkfifo(t.Path("s.txt").c_str(), 0644), 0);
       },
       "s", "Can not write to file s.txt\r\n", "", "a named pipe without a reader"},
      {[&](ProgramTest& t) {
         WriteFile(t.Path("s.qel"), source);
         fs::create_symlink("/dev/full", t.Path("s.txt"));
       },
       "s", "Can not write to file s.txt\r\n", "", "every write fails"},
      {[&](ProgramTest& t) { WriteFile(t.Path("s.qel"), source); }, "nodir/s.qel",
       "Can not open file nodir/s.qel\r\n", "", "missing directory"},
      {[&](ProgramTest& t) { WriteFile(t.Path("run1.txt"), source); }, "run1.txt",
       "Can not write to file run1.txt\r\n", "run1.txt", "output is the source by name"},
      {[&](ProgramTest& t) {
         WriteFile(t.Path("h.qel"), source);
         fs::create_hard_link(t.Path("h.qel"), t.Path("h.txt"));
       },
       "h", "Can not write to file h.txt\r\n", "h.qel", "by a hard link"},
      {[&](ProgramTest& t) {
         WriteFile(t.Path("l.qel"), source);
         fs::create_symlink("l.qel", t.Path("l.txt"));
       },
       "l", "Can not write to file l.txt\r\n", "l.qel", "by a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TearDown();
    SetUp();
    c.setup(*this);
    std::string before;
    const bool existed = !c.untouched.empty() && fs::exists(Path(c.untouched));
    if (existed) before = ReadFile(Path(c.untouched));
    const int status = Run({c.argument});
    EXPECT_EQ(status, c.message.empty() ? 0 : 1);
    EXPECT_EQ(stdout_text, c.message);
    if (existed) {
      EXPECT_EQ(ReadFile(Path(c.untouched)), before) << c.untouched << " changed";
    } else if (!c.untouched.empty()) {
      EXPECT_FALSE(fs::exists(Path(c.untouched))) << c.untouched << " created";
    }
  }
}

// Ctrl-C during a long conversion: status 255, no message, and the output
// holds whole 128-byte blocks of the text.
TEST_F(ProgramTest, BreakLeavesWholeBlocks) {
  // A sparse recording of 100 million zero samples: long enough that the
  // break always lands in the middle.
  const std::uint64_t size = kHeader + 4ULL * 100'000'000;
  {
    const int fd = open(Path("big.qel").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
  }
  const pid_t pid = Start({"big"});
  std::error_code error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::file_size(Path("big.txt"), error) < 256 * 1024 || error) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no output appeared";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(kill(pid, SIGINT), 0);
  EXPECT_EQ(Wait(pid), 255);
  EXPECT_EQ(stdout_text, "");
  const std::string out = ReadFile(Path("big.txt"));
  EXPECT_EQ(out.size() % 128, 0U);
  ASSERT_LT(out.size(), (size - kHeader) / 4 * 49) << "the break came too late";
  const std::size_t lines = out.size() / 49 + 1;
  EXPECT_TRUE(
      SameText(out, ExpectedText(std::vector<std::int32_t>(lines, 0)).substr(0, out.size())));
  EXPECT_EQ(fs::file_size(Path("big.qel")), size);
}

// A source beyond 4 GiB, also on 32-bit hosts: its size and offsets take 64
// bits, so it opens and the run counts 2^30 + 10 samples, not the 10 that a
// size cut to 32 bits would leave. The output is a named pipe from which the
// test takes the first lines and then leaves; the write that follows fails,
// which ends the run long before its 52 GB of text.
TEST_F(ProgramTest, SourceBeyondFourGiB) {
  static_assert(sizeof(off_t) == 8, "file offsets of 64 bits");
  const std::string head = Recording(GoldenSamples());
  const std::uint64_t size = (std::uint64_t{1} << 32) + head.size() + 2;  // sparse
  WriteFile(Path("big.qel"), head);
  ASSERT_EQ(truncate(Path("big.qel").c_str(), static_cast<off_t>(size)), 0);
  ASSERT_EQ(mkfifo(Path("big.txt").c_str(), 0644), 0);
  const int reader = open(Path("big.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const pid_t pid = Start({"big"});
  // Lines past the 10 that a cut size would give: the golden ones, then
  // zero samples.
  std::vector<std::int32_t> samples = GoldenSamples();
  samples.resize(2000, 0);
  const std::string expected = ExpectedText(samples);
  std::string taken;
  int status = 0;
  bool ended = false;  // before the test left: a failure
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (taken.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    const ssize_t n = read(reader, buffer, std::min(sizeof buffer, expected.size() - taken.size()));
    if (n > 0) {
      taken.append(buffer, static_cast<std::size_t>(n));
    } else if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  close(reader);
  if (!ended) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  EXPECT_FALSE(ended) << "the program ended after " << taken.size() << " bytes";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(Path("stdout.bin")), "Can not write to file big.txt\r\n");
  EXPECT_EQ(taken.substr(0, sizeof kGoldenText - 1), kGoldenText);
  EXPECT_TRUE(SameText(taken, expected));
  EXPECT_EQ(fs::file_size(Path("big.qel")), size);
}

}  // namespace
}  // namespace qel
