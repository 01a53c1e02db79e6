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

// Lets the processor rest for a moment in a loop that waits for another
// thread: a pause that spends no system call.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// How long a thread that is next in line for something that takes
// microseconds (a file's turn) spins for it before it sleeps.
inline constexpr std::chrono::microseconds kSpinWait{100};

// Looks whether `ready()` holds, with `rest()` between two looks and the
// clock read every `rounds` looks, for at most `limit`; whether it did.
template <typename Ready, typename Rest>
bool WaitAwakeFor(std::chrono::microseconds limit, unsigned rounds, Ready ready, Rest rest) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (unsigned round = 1;; ++round) {
    if (ready()) return true;
    if (round % rounds == 0 && std::chrono::steady_clock::now() >= end) return false;
    rest();
  }
}

// Spins, with no system call, for at most kSpinWait until `ready()` holds;
// whether it did.
template <typename Ready>
bool SpinAwake(Ready ready) {
  return WaitAwakeFor(kSpinWait, 256, ready, CpuRelax);
}

// Waits awake, yielding the processor, for at most kAwakeWait until
// `ready()` holds; whether it did.
template <typename Ready>
bool WaitAwake(Ready ready) {
  return WaitAwakeFor(kAwakeWait, 64, ready, [] { std::this_thread::yield(); });
}

}  // namespace qel
