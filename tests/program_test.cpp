// The real program in a scratch directory: usage, a conversion byte for
// byte, the messages with status 1, the refusal to write over the source by
// name and by link, special files as source and output, and a break.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
#include "tests/support/program_launcher.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Clock;
using testing::ExpectedText;
using testing::Finish;
using testing::GoldenSamples;
using testing::kGoldenText;
using testing::kHeader;
using testing::Launch;
using testing::Recording;
using testing::Result;
using testing::RunProgram;
using testing::SameText;
using testing::Start;
using testing::WaitForSize;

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

  // Runs the program in the scratch directory with `args`; leaves its
  // standard output in `stdout_text` and returns its status.
  int Run(const std::vector<std::string>& args, bool unprivileged = false) {
    Launch launch;
    launch.arguments = args;
    launch.directory = dir_;
    launch.unprivileged = unprivileged;
    const Result result = RunProgram(launch);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.err, "");
    stdout_text = result.out;
    return result.status;
  }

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
  EXPECT_TRUE(fs::is_empty(dir_)) << "the run created a file";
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
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    WriteFile(Path("ro.qel"), source);
    ASSERT_EQ(chmod(Path("ro.qel").c_str(), 0444), 0);
    EXPECT_EQ(Run({"ro"}, true), 0);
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
  Launch launch;
  launch.arguments = {"big"};
  launch.directory = dir_;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  const Child child = Start(launch);
  WaitForSize(Path("big.txt"), 256 * 1024, deadline);
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  const Result result = Finish(child, deadline);
  ASSERT_FALSE(result.hung);
  EXPECT_EQ(result.status, 255) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const std::string out = ReadFile(Path("big.txt"));
  EXPECT_EQ(out.size() % 128, 0U);
  ASSERT_LT(out.size(), (size - kHeader) / 4 * 49) << "the break came too late";
  const std::size_t lines = out.size() / 49 + 1;
  EXPECT_TRUE(
      SameText(out, ExpectedText(std::vector<std::int32_t>(lines, 0)).substr(0, out.size())));
  EXPECT_EQ(fs::file_size(Path("big.qel")), size);
}

}  // namespace
}  // namespace qel
