#include "platform/wake_word.h"

#if defined(QEL2TXT_WAKE_WORDS)

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace qel {

// The futex is the word itself: an atomic of an unsigned is the unsigned.
static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned) &&
              std::atomic<unsigned>::is_always_lock_free);

namespace {

long Futex(const std::atomic<unsigned>& word, int operation, unsigned value) {
  return syscall(SYS_futex, &word, operation, value, static_cast<const timespec*>(nullptr),
                 static_cast<unsigned*>(nullptr), 0);
}

}  // namespace

void SleepOnWord(const std::atomic<unsigned>& word, unsigned seen) {
  // The kernel compares the word with `seen` and sleeps only while they are
  // equal: a change (and its wake) that comes first is never missed.
  static_cast<void>(Futex(word, FUTEX_WAIT_PRIVATE, seen));
}

void WakeOnWord(std::atomic<unsigned>& word) {
  static_cast<void>(Futex(word, FUTEX_WAKE_PRIVATE, 1));
}

}  // namespace qel

#endif
