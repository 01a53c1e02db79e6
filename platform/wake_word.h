// A word of memory that one thread sleeps on until another changes it and
// wakes it. On Linux that is the kernel's futex: one system call to sleep
// and one to wake, nothing else (the library's atomic wait spins and yields
// first, a handful of calls more). Other hosts have none here, and their
// callers sleep on a condition variable.
#pragma once

#include <atomic>

#if defined(__linux__)
#define QEL2TXT_WAKE_WORDS 1
#endif

namespace qel {

#if defined(QEL2TXT_WAKE_WORDS)
// Sleeps while `word` holds `seen`; may also return early (a signal, a wake
// meant for an earlier value): the caller looks again.
void SleepOnWord(const std::atomic<unsigned>& word, unsigned seen);

// Wakes the thread that sleeps on `word`, once it has changed the word.
void WakeOnWord(std::atomic<unsigned>& word);
#endif

}  // namespace qel
