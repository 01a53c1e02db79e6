// How a thread waits for work that is usually only moments away: awake for
// a while, yielding its processor, then asleep. A thread that waits awake
// takes what it waits for at once, not after the wake of a sleeping thread,
// which on a virtual machine may first have to get its processor back.
#pragma once

#include <chrono>
#include <thread>

namespace qel {

// How long a thread that finds nothing to do stays awake before it sleeps:
// a few writes of a job, the time of a few small files.
inline constexpr std::chrono::microseconds kAwakeWait{2000};

// Waits awake, yielding the processor, for at most kAwakeWait until
// `ready()` holds; whether it did.
template <typename Ready>
bool WaitAwake(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kAwakeWait;
  for (unsigned round = 1;; ++round) {
    if (ready()) return true;
    if (round % 64 == 0 && std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
}

}  // namespace qel
