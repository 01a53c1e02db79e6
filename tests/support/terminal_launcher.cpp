/*
 * Puts the child's standard error on the slave side of a new pseudo-terminal and returns the
 * master in place of the captured pipe, so that Finish collects it like any other stream.
 */
#include "tests/support/terminal_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "tests/support/pseudo_terminal.h"

namespace qel::testing {

Child StartOnTerminal(Launch launch, unsigned short columns, bool stdout_too) {
  int master = -1;
  int slave = -1;
  OpenRawTerminal(columns, master, slave);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // A given stderr_fd keeps Start from making its own pipe, so child.err comes back as -1 and is
  // free to take the master, which Finish later closes.
  launch.stderr_fd = slave;
  launch.stderr_controls = true;
  if (stdout_too) {
    launch.out = Stdout::kDescriptor;
    launch.stdout_fd = slave;
  }
  Child child = Start(launch);
  // The program holds the terminal now; once it ends, the master reads to
  // the end of what it wrote and then fails (EIO), which Finish takes for
  // the end.
  close(slave);
  child.err = master;
  return child;
}

Result RunOnTerminal(const Launch& launch, unsigned short columns, bool stdout_too) {
  return Finish(StartOnTerminal(launch, columns, stdout_too), Clock::now() + launch.deadline);
}

// Searches before reading, so text already in `drawn` counts, and searches all of it each time, so
// "ab" followed by "c" matches "abc". Bytes behind the match may be read too.
bool ReadUntil(int fd, std::string& drawn, std::string_view wanted, Clock::time_point deadline) {
  while (drawn.find(wanted) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    drawn.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace qel::testing
