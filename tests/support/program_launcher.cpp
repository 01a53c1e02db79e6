/*
 * Runs the program as a child process and gathers what it did. Start forks, and the child arranges
 * its own signals, directory, descriptors, limits and user before it execs; Finish drains the
 * pipes and reaps the process. A Child holds open read ends and an unreaped pid, so each one from
 * Start must go to Finish exactly once. The other runners put a piped input or a signal between
 * these two, under one deadline taken before the start.
 */
#include "tests/support/program_launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace qel::testing {

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& out, const Result& result) {
  return out << (result.hung ? "hung" : "status " + std::to_string(result.status)) << ", stdout \""
             << result.out << "\", stderr \"" << result.err << "\"";
}

namespace {

// A copy of the program in a directory of its own, removed when the test
// program ends (a child never returns to remove it: it execs or _exits).
class ProgramCopy {
 public:
  ProgramCopy() {
    char pattern[] = "/tmp/qel2txt-bin-XXXXXX";
    // On failure both paths stay empty, and the destructor then removes nothing.
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    // mkdtemp gives the directory mode 0700; a run as kNobody has to pass through it to exec the
    // copy.
    fs::permissions(dir_, fs::perms(0755));
    path_ = dir_ / "qel2txt";
    fs::copy_file(QEL2TXT_PATH, path_);
    fs::permissions(path_, fs::perms(0755));
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  ~ProgramCopy() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path dir_;
  fs::path path_;
};

}  // namespace

const fs::path& Program() {
  // The copy is made on the first call. Start makes that call before it forks, so the copy belongs
  // to the test process and later launches reuse it.
  static const ProgramCopy copy;
  return copy.path();
}

namespace {

// Leaves by _exit, so no destructor or exit handler of the test process runs in the child; a plain
// exit would remove the shared program copy.
[[noreturn]] void ChildFails(const char* what) {
  const std::string text = std::string("child setup failed: ") + what + ": " + std::strerror(errno);
  static_cast<void>(write(2, text.data(), text.size()));
  _exit(126);
}

}  // namespace

Child Start(const Launch& launch) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (launch.stderr_fd == -1) {
    EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  }
  if (launch.out == Stdout::kCaptured || launch.out == Stdout::kBrokenPipe) {
    EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  }
  if (launch.out == Stdout::kBrokenPipe) {
    close(out_pipe[0]);  // no reader, before the child can write
    out_pipe[0] = -1;
  }
  // The argument array is built before the fork and points into argv_strings, which must not
  // change until execv.
  std::vector<std::string> argv_strings = {Program().string()};
  argv_strings.insert(argv_strings.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  argv.reserve(argv_strings.size() + 1);
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Ignored signals stay ignored across exec, and the fixture ignores SIGPIPE, so without this
    // reset the program would inherit that. The launch's own ignored signals come after, or the
    // reset would undo them.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    for (const int s : launch.ignored_signals) signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(launch.directory.c_str()) != 0) ChildFails("chdir");
    // Only a session leader can take a controlling terminal, hence setsid before the ioctl.
    if (launch.stderr_controls && (setsid() == -1 || ioctl(launch.stderr_fd, TIOCSCTTY, 0) == -1)) {
      ChildFails("controlling terminal");
    }
    // dup2 leaves close-on-exec off on the new descriptor, so the copy survives the exec although
    // the pipe ends do not.
    if (dup2(launch.stderr_fd != -1 ? launch.stderr_fd : err_pipe[1], 2) == -1) {
      ChildFails("stderr");
    }
    if (launch.stdin_fd != -1 && dup2(launch.stdin_fd, 0) == -1) ChildFails("stdin");
    switch (launch.out) {
      case Stdout::kCaptured:
      case Stdout::kBrokenPipe:
        if (dup2(out_pipe[1], 1) == -1) ChildFails("stdout");
        break;
      case Stdout::kFull:
      case Stdout::kNull: {
        const int fd = open(launch.out == Stdout::kFull ? "/dev/full" : "/dev/null", O_WRONLY);
        if (fd == -1 || dup2(fd, 1) == -1) ChildFails("stdout device");
        close(fd);
        break;
      }
      case Stdout::kClosed:
        close(1);
        break;
      case Stdout::kDescriptor:
        if (dup2(launch.stdout_fd, 1) == -1) ChildFails("stdout descriptor");
        break;
    }
    // Nothing inherited beyond the standard handles (a test runner may pass
    // its own).
    if (close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    }
    // Closed only now: open takes the lowest free number, so with 0 free earlier, the device for
    // standard output could have landed there.
    if (launch.close_stdin) close(0);
    if (launch.close_stderr) close(2);
    if (launch.file_size_limit != RLIM_INFINITY) {
      // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
      // process.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{launch.file_size_limit, launch.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFails("setrlimit");
    }
    for (const auto& [resource, value] : {std::pair{RLIMIT_NOFILE, launch.open_files_limit},
                                          std::pair{RLIMIT_STACK, launch.stack_limit},
                                          std::pair{RLIMIT_AS, launch.address_space_limit},
                                          std::pair{RLIMIT_NPROC, launch.process_limit}}) {
      // RLIM_INFINITY means the inherited limit is left as it is, not raised.
      if (value == RLIM_INFINITY) continue;
      const rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) ChildFails("setrlimit");
    }
    // Groups go before the user, because after setuid the process may no longer change them. The
    // limits are set earlier still, while root may raise a hard limit.
    if (launch.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        ChildFails("setuid");
      }
    }
    execv(argv[0], argv.data());
    ChildFails("execv");
  }
  // The parent must drop its write ends, or the reads in Finish would never meet end of file.
  if (err_pipe[1] != -1) close(err_pipe[1]);
  if (out_pipe[1] != -1) close(out_pipe[1]);
  return Child{pid, out_pipe[0], err_pipe[0]};
}

Result Finish(Child child, Clock::time_point deadline) {
  Result result;
  std::vector<pollfd> fds;
  if (child.out != -1) fds.push_back({child.out, POLLIN, 0});
  if (child.err != -1) fds.push_back({child.err, POLLIN, 0});
  int status = 0;
  bool ended = false;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.hung = true;
      kill(child.pid, SIGKILL);
      break;
    }
    bool open = false;
    for (const pollfd& p : fds) open = open || p.fd >= 0;
    // With no pipe left open, only the exit is awaited. WNOHANG and a short sleep keep the
    // deadline in force for a child that closed its output but runs on.
    if (!open) {
      const pid_t done = waitpid(child.pid, &status, WNOHANG);
      if (done == child.pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // Waits at most 100 ms at a time, so with 60000 ms left it still returns to check the
    // deadline; poll skips the entries set to -1.
    if (poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 100))) < 0 &&
        errno != EINTR) {
      break;
    }
    for (pollfd& p : fds) {
      // A hang-up also leads to read, which hands over the bytes still buffered before it returns
      // 0.
      if (p.fd < 0 || p.revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n > 0) {
        (p.fd == child.out ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(p.fd);
        p.fd = -1;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  // Reaps the child after a kill or a failed poll; the loop has already reaped one that ended by
  // itself.
  if (!ended) waitpid(child.pid, &status, 0);
  if (!result.hung) {
    // A child ended by SIGTERM (15) gives 143. A hung run keeps status -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return result;
}

Result RunProgram(const Launch& launch) {
  return Finish(Start(launch), Clock::now() + launch.deadline);
}

Result SignalWhenWritten(const Launch& launch, const fs::path& path, std::uintmax_t bytes,
                         int signal_number) {
  const auto deadline = Clock::now() + launch.deadline;
  const Child child = Start(launch);
  WaitForSize(path, bytes, deadline);
  // Sent even when the size was never reached. A child that has already ended is still unreaped,
  // so its pid cannot belong to another process.
  kill(child.pid, signal_number);
  return Finish(child, deadline);
}

Result RunWithInput(Launch launch, std::string_view input) {
  int piped[2];
  if (pipe2(piped, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    return Result{};
  }
  launch.stdin_fd = piped[0];
  const auto deadline = Clock::now() + launch.deadline;
  const Child child = Start(launch);
  // Once the child holds the only read end, its exit makes the producer's write fail; otherwise a
  // full pipe could block the producer and the join for good. This relies on SIGPIPE being
  // ignored, as the fixture does.
  close(piped[0]);
  std::thread producer([&] {
    WriteAll(piped[1], input);
    close(piped[1]);
  });
  const Result result = Finish(child, deadline);
  producer.join();
  return result;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void WaitForSize(const fs::path& path, std::uintmax_t bytes, Clock::time_point deadline) {
  std::error_code error;
  while (Clock::now() < deadline) {
    // A file that does not exist yet sets the error and counts as not ready.
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size >= bytes) return;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void ProgramDirectoryTest::SetUp() {
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/qel2txt-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  fs::permissions(dir_, fs::perms(0777));
}

void ProgramDirectoryTest::TearDown() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

Launch ProgramDirectoryTest::In(std::vector<std::string> arguments) const {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.directory = dir_;
  return launch;
}

}  // namespace qel::testing
