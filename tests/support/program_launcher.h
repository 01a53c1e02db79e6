// The real program as a child process, under the conditions a caller can
// hand it: started in a directory with its arguments, standard output
// captured, closed, full, a broken pipe or the null device, standard handles
// closed, limits on file size, handles, stack and address space, signals
// ignored, standard input from a descriptor, an unprivileged user. Finishing
// it collects its status, standard output and standard error, or kills it at
// a deadline, so a hang fails the test instead of blocking it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace qel::testing {

using Clock = std::chrono::steady_clock;

// The user and group that an unprivileged run takes.
inline constexpr int kNobody = 65534;

// Where standard output of the program leads (kDescriptor: Launch::stdout_fd).
enum class Stdout { kCaptured, kClosed, kFull, kBrokenPipe, kNull, kDescriptor };

struct Launch {
  std::vector<std::string> arguments;
  std::filesystem::path directory;  // the working directory of the run
  Stdout out = Stdout::kCaptured;
  bool close_stdin = false;
  bool close_stderr = false;
  rlim_t file_size_limit = RLIM_INFINITY;  // with SIGXFSZ ignored
  rlim_t open_files_limit = RLIM_INFINITY;
  rlim_t stack_limit = RLIM_INFINITY;
  rlim_t address_space_limit = RLIM_INFINITY;
  // Processes and threads of the run's user (counted only for one that is
  // not root: with `unprivileged`).
  rlim_t process_limit = RLIM_INFINITY;
  bool unprivileged = false;         // as user and group kNobody (when run as root)
  std::vector<int> ignored_signals;  // ignored at start, as a caller may leave them
  int stdin_fd = -1;                 // standard input, when not inherited
  int stdout_fd = -1;                // standard output with Stdout::kDescriptor
  int stderr_fd = -1;                // standard error, when not captured
  bool stderr_controls = false;      // stderr_fd becomes the controlling terminal of a new session
  std::chrono::milliseconds deadline{60000};
};

struct Result {
  bool hung = false;  // killed at the deadline
  int status = -1;    // the exit status, or 128 + the signal that ended it
  std::string out;    // standard output, when captured
  std::string err;    // standard error, captured unless the launch gave it
};

std::ostream& operator<<(std::ostream& out, const Result& result);

// A started program, its captured pipes and its pid.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// The program, copied once where every user may run it; the copy goes when
// the test program ends.
const std::filesystem::path& Program();

// Starts the program as `launch` tells. In the child every signal is at its
// default and none is blocked (but those that `launch` ignores), and nothing
// is inherited beyond the standard handles.
Child Start(const Launch& launch);

// Collects the child's pipes until both close and it ends, or kills it at
// `deadline`.
Result Finish(Child child, Clock::time_point deadline);

// Start, then Finish at the launch's deadline.
Result RunProgram(const Launch& launch);

// RunProgram with standard input a pipe that a thread fills with `input`,
// then closes (as `cat file | qel2txt`).
Result RunWithInput(Launch launch, std::string_view input);

// Writes all of `bytes` to `fd`, or as much as it takes before it fails.
void WriteAll(int fd, std::string_view bytes);

// Waits until the file at `path` holds at least `bytes` bytes, or `deadline`
// passes.
void WaitForSize(const std::filesystem::path& path, std::uintmax_t bytes,
                 Clock::time_point deadline);

// Starts the program as `launch` tells, sends it `signal_number` once the
// file at `path` holds at least `bytes` bytes (or the deadline is near),
// then Finishes at the launch's deadline.
Result SignalWhenWritten(const Launch& launch, const std::filesystem::path& path,
                         std::uintmax_t bytes, int signal_number);

// A test with a directory of its own that every user may write to, removed
// with all it holds at the end. SIGPIPE is ignored, so a pipe whose reader
// has ended fails the test's write, never the test.
class ProgramDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A launch in the test's directory.
  Launch In(std::vector<std::string> arguments) const;

  std::filesystem::path dir_;
};

}  // namespace qel::testing
