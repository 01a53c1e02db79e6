#include "converter/line_jobs.h"

#include <algorithm>
#include <system_error>

#include "platform/host.h"

namespace qel {

namespace {

LineJob job_slots[kJobSlots];

void Format(LineJob& job) {
  LineCursor cursor;
  cursor.sample_counter = job.first_counter;
  FormatSampleLines(cursor, job.samples, job.lines, job.text);
}

}  // namespace

LineJob& JobSlot(std::uint64_t sequence) { return job_slots[sequence % kJobSlots]; }

LineWorkers::LineWorkers(unsigned helpers) {
  for (unsigned i = 0; i < std::min(helpers, kMaxHelpers); ++i) {
    try {
      // Only the run's own thread takes the break signals.
      const BreakSignalsHeldBack held_back;
      helpers_[i] = std::thread([this] { Help(); });
    } catch (const std::system_error&) {
      break;  // no more threads: the calling thread formats what is left
    }
    ++helper_count_;
  }
}

LineWorkers::~LineWorkers() {
  {
    // Every job handed out is formatted first: the slots are static and the
    // next run may fill them.
    std::unique_lock lock(mutex_);
    while (FormatNext(lock)) {
    }
    const std::uint64_t first = submitted_ > kJobSlots ? submitted_ - kJobSlots : 0;
    for (std::uint64_t sequence = first; sequence < submitted_; ++sequence) {
      while (!done_[sequence % kJobSlots]) {
        waiting_ = true;
        formatted_.wait(lock);
        waiting_ = false;
      }
    }
    stop_ = true;
  }
  work_.notify_all();
  for (unsigned i = 0; i < helper_count_; ++i) helpers_[i].join();
}

void LineWorkers::Submit(std::uint64_t sequence) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    done_[sequence % kJobSlots] = false;
    submitted_ = sequence + 1;
    // An idle helper is woken for a batch of jobs, not for each: a wake
    // costs about as much as a job.
    wake = idle_helpers_ > 0 && submitted_ - taken_ >= kWakeBatch;
  }
  if (wake) work_.notify_one();
}

bool LineWorkers::FormatNext(std::unique_lock<std::mutex>& lock) {
  if (taken_ == submitted_) return false;
  const std::uint64_t sequence = taken_++;
  lock.unlock();
  Format(JobSlot(sequence));
  lock.lock();
  done_[sequence % kJobSlots] = true;
  if (waiting_) formatted_.notify_one();
  return true;
}

void LineWorkers::WaitFormatted(std::uint64_t sequence) {
  std::unique_lock lock(mutex_);
  while (!done_[sequence % kJobSlots]) {
    // Rather than wait, format the next job not yet taken (often this one),
    // and wake a helper for the jobs behind it.
    if (idle_helpers_ > 0 && submitted_ - taken_ > 1) work_.notify_one();
    if (FormatNext(lock)) continue;
    waiting_ = true;
    formatted_.wait(lock);
    waiting_ = false;
  }
}

void LineWorkers::Help() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (FormatNext(lock)) continue;
    ++idle_helpers_;
    work_.wait(lock);
    --idle_helpers_;
  }
}

unsigned HelpersFor(unsigned processors, std::uint64_t lines) {
  if (processors <= 1 || lines < 4 * kJobLines) return 0;
  return processors - 1;
}

}  // namespace qel
