// Standard output and standard error, the command line and the break signal
// on POSIX hosts.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/posix_write.h"
#include "platform/processor_limits.h"

namespace qel {

namespace {

// The signal that asked for the break, 0 while none has. Set by the
// handler on the thread that takes the signals and read by the threads of
// the files in flight: a lock-free atomic, which a handler may store.
std::atomic<int> break_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Whether SIGPIPE was ignored when the program started.
bool broken_pipe_ignored_at_start = false;

// The first signal decides: the flag is set only while none is. The handler
// runs with every break signal blocked (SetDisposition), so a second signal
// that arrives while the first is being delivered waits until this one has
// run; otherwise the kernel would set up its handler on top and run it
// first.
extern "C" void OnBreak(int signal_number) {
  if (break_signal.load() == 0) break_signal.store(signal_number);
}

// The signals that end the run as a break: the keyboard's (SIGINT, and
// SIGQUIT), and those that `kill`, `timeout` and a closed terminal send.
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class PosixConsole final : public Console {
 public:
  explicit PosixConsole(int fd) : fd_(fd) {}
  void WriteLine(std::string_view text) override {
    std::string line(text);
    line += "\r\n";
    WriteAll(fd_, line);
  }
  bool IsTerminal() override { return isatty(fd_) == 1; }

 private:
  int fd_;
};

// Whether descriptor 1 was closed when the program started.
bool standard_output_missing = false;

// Puts /dev/null on descriptor `fd` when it is closed; whether it was.
bool FillClosedDescriptor(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  const int null_fd = open("/dev/null", O_RDWR | O_NOCTTY);
  if (null_fd == -1 || null_fd == fd) return true;
  static_cast<void>(dup2(null_fd, fd));
  static_cast<void>(close(null_fd));
  return true;
}

void SetDisposition(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (handler == OnBreak) {
    for (const int blocked : kBreakSignals) sigaddset(&action.sa_mask, blocked);
  }
  action.sa_flags = 0;  // no SA_RESTART: a waiting read or write returns EINTR
  static_cast<void>(sigaction(signal_number, &action, nullptr));
}

// Catches `signal_number` as a break, unless it is ignored: a signal that
// the caller ignored (a background job's SIGINT, SIGHUP under nohup) stays
// ignored, as in every POSIX tool.
void CatchUnlessIgnored(int signal_number) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  SetDisposition(signal_number, OnBreak);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  static_cast<void>(sigprocmask(SIG_UNBLOCK, &set, nullptr));
}

}  // namespace

void WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == -1 && errno == EINTR && !BreakRequested()) {
      continue;
    } else {
      return;
    }
  }
}

Console& HostConsole() {
  static PosixConsole console(STDOUT_FILENO);
  return console;
}

Console& HostErrorConsole() {
  static PosixConsole console(STDERR_FILENO);
  return console;
}

void PrepareHost() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (FillClosedDescriptor(fd) && fd == STDOUT_FILENO) standard_output_missing = true;
  }
  struct sigaction at_start {};
  broken_pipe_ignored_at_start =
      sigaction(SIGPIPE, nullptr, &at_start) == 0 && at_start.sa_handler == SIG_IGN;
  SetDisposition(SIGPIPE, SIG_IGN);
  SetDisposition(SIGXFSZ, SIG_IGN);
  for (const int signal_number : kBreakSignals) CatchUnlessIgnored(signal_number);
#if defined(__GLIBC__)
  // glibc gives each thread that allocates an arena of its own, 64 MiB of
  // address space each: under an address-space limit (ulimit -v) files side
  // by side would lose to them the memory their rings need, and keep it
  // when the other files are done. The run allocates little beyond the
  // rings' slots, which go from ring to ring: there, two arenas serve it
  // (without a limit, an arena a thread spares the threads waiting for one).
  struct rlimit address_space {};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    static_cast<void>(mallopt(M_ARENA_MAX, 2));
  }
#endif
}

bool StandardOutputMissing() { return standard_output_missing; }

void EndAsTheBreakSignalAsks() {
  const int signal_number = break_signal.load();
  if (signal_number == 0 || signal_number == SIGINT) return;
  // The signal's own ending (for SIGQUIT, with a core where the limits
  // allow one), now that the run has closed its files.
  SetDisposition(signal_number, SIG_DFL);
  static_cast<void>(raise(signal_number));
}

bool BrokenPipeEndsQuietly() { return !broken_pipe_ignored_at_start; }

void EndAsABrokenPipeAsks() {
  if (broken_pipe_ignored_at_start) return;
  SetDisposition(SIGPIPE, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  static_cast<void>(sigprocmask(SIG_UNBLOCK, &set, nullptr));
  static_cast<void>(raise(SIGPIPE));
}

std::vector<std::string> HostArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool BreakRequested() { return break_signal.load(std::memory_order_relaxed) != 0; }

BreakSignalsHeldBack::BreakSignalsHeldBack() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kBreakSignals) sigaddset(&set, signal_number);
  sigset_t before;
  if (pthread_sigmask(SIG_BLOCK, &set, &before) != 0) return;
  for (unsigned i = 0; i < std::size(kBreakSignals); ++i) {
    if (sigismember(&before, kBreakSignals[i]) == 0) released_at_end_ |= 1U << i;
  }
}

BreakSignalsHeldBack::~BreakSignalsHeldBack() {
  sigset_t set;
  sigemptyset(&set);
  for (unsigned i = 0; i < std::size(kBreakSignals); ++i) {
    if ((released_at_end_ & (1U << i)) != 0) sigaddset(&set, kBreakSignals[i]);
  }
  static_cast<void>(pthread_sigmask(SIG_UNBLOCK, &set, nullptr));
}

ProcessorLimits HostProcessorLimits() {
  ProcessorLimits limits;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) limits.affinity = static_cast<unsigned>(count);
  }
  // The process's own control group, as the kernel names it.
  std::string self_cgroup;
  const int descriptor = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) {
    char buffer[4096];
    while (self_cgroup.size() < 65536) {
      const ssize_t got = read(descriptor, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      self_cgroup.append(buffer, static_cast<std::size_t>(got));
    }
    close(descriptor);
  }
  limits.quota = CgroupCpuQuota("/sys/fs/cgroup", self_cgroup);
#endif
  if (limits.affinity == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    limits.affinity = online > 0 ? static_cast<unsigned>(online) : 1U;
  }
  return limits;
}

unsigned HostProcessorCount() { return ProcessorsWithin(HostProcessorLimits()); }

}  // namespace qel
