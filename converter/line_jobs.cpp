#include "converter/line_jobs.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace qel {

namespace {

// The slots that rings gave back, kept for the next rings: the pages of a
// slot are touched once in a run, not again for every file of a folder.
// It never holds more slots than the rings held at once.
class KeptSlots {
 public:
  // A kept slot, or a new one; throws std::bad_alloc when there is none.
  std::unique_ptr<LineJob> Take() {
    {
      const std::lock_guard lock(mutex_);
      if (!kept_.empty()) {
        std::unique_ptr<LineJob> slot = std::move(kept_.back());
        kept_.pop_back();
        return slot;
      }
    }
    // Its samples and text are written before they are read: left as the
    // allocation finds them, untouched.
    return std::make_unique_for_overwrite<LineJob>();
  }
  // Keeps `slot`, or frees it where there is no memory to keep it.
  void Give(std::unique_ptr<LineJob> slot) noexcept {
    if (slot == nullptr) return;
    const std::lock_guard lock(mutex_);
    try {
      kept_.push_back(std::move(slot));
    } catch (const std::bad_alloc&) {
      // The slot is freed as it leaves: the next ring allocates its own.
    }
  }
  void Free() noexcept {
    std::vector<std::unique_ptr<LineJob>> kept;
    {
      const std::lock_guard lock(mutex_);
      kept.swap(kept_);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<LineJob>> kept_;
};

KeptSlots& Kept() {
  static KeptSlots kept;
  return kept;
}

// The lines of part `part` of the job (none beyond a short job's end).
void FormatPart(LineJob& job, std::size_t part) {
  const std::size_t first = part * kPartLines;
  if (first >= job.lines) return;
  LineCursor cursor;
  cursor.sample_counter = job.first_counter + kCounterStep * first;
  FormatSampleLines(cursor, job.samples + kSampleSize * first,
                    std::min(kPartLines, job.lines - first), job.text + kLineSize * first);
}

}  // namespace

LineJobs::LineJobs(std::size_t ahead, unsigned helpers)
    : ahead_(std::clamp<std::size_t>(ahead, 1, kJobSlots)),
      helper_limit_(std::min(helpers, kMaxHelpers)) {
  // One helper from the start; more once the run sees that the text is not
  // ready when it is to be written.
  StartHelper();
}

void LineJobs::Limit(std::size_t ahead, unsigned helpers, ProcessorBudget* budget) {
  ahead_ = std::clamp<std::size_t>(ahead, 1, kJobSlots);
  helper_limit_ = std::min(helpers, kMaxHelpers);
  budget_ = budget;
  StartHelper();
}

LineJobs::~LineJobs() {
  {
    // Every job handed out is formatted first: no formatter may still be
    // at a slot when the ring frees it.
    std::unique_lock lock(mutex_);
    while (FormatNext(lock)) {
    }
    const std::uint64_t first = submitted_ > kJobSlots ? submitted_ - kJobSlots : 0;
    for (std::uint64_t sequence = first; sequence < submitted_; ++sequence) {
      while (!Formatted(sequence)) {
        waiting_ = true;
        formatted_.wait(lock);
        waiting_ = false;
      }
    }
    stop_.store(true);
  }
  work_.notify_all();
  for (unsigned i = 0; i < helper_count_; ++i) helpers_[i].join();
  for (std::unique_ptr<LineJob>& slot : slots_) Kept().Give(std::move(slot));
  if (budget_ != nullptr) {
    for (unsigned i = 0; i < helper_count_; ++i) budget_->Give();
    if (wanting_) budget_->Want(-1);
  }
}

void LineJobs::FreeKeptSlots() noexcept { Kept().Free(); }

void LineJobs::StartHelper() noexcept {
  if (helper_count_ >= helper_limit_) return;
  // Another file's thread may hold the processor: asked for again when the
  // text is late once more.
  if (budget_ != nullptr) {
    if (budget_->FilesWaiting() || !budget_->TryTake()) {
      if (!wanting_) budget_->Want(1);
      wanting_ = true;
      return;
    }
    if (wanting_) budget_->Want(-1);
    wanting_ = false;
  }
  try {
    // Only the run's own thread takes the break signals.
    const BreakSignalsHeldBack held_back;
    helpers_[helper_count_] = std::thread([this] { Help(); });
  } catch (...) {
    // No more threads (std::system_error), or no memory for one's state
    // (std::bad_alloc): the run's thread formats what the others leave.
    if (budget_ != nullptr) budget_->Give();
    return;
  }
  ++helper_count_;
}

bool LineJobs::AddSlot() noexcept {
  if (held_ == kJobSlots) return false;
  try {
    slots_[held_] = Kept().Take();
  } catch (const std::bad_alloc&) {
    // No memory for one more slot (a tight address-space limit beside the
    // threads of other files): the run goes on with the slots it holds.
    most_slots_ = held_;
    return false;
  }
  free_[free_count_++] = held_++;
  return true;
}

bool LineJobs::TakeSlots(std::size_t wanted) noexcept {
  most_slots_ = kJobSlots;
  while (held_ < std::min(wanted, kJobSlots) && AddSlot()) {
  }
  return held_ > 0;
}

LineJob* LineJobs::NextToRead() {
  if (next_slot_ != kNoSlot) return slots_[next_slot_].get();
  if (read_ - written_ >= ahead_) return nullptr;
  if (free_count_ == 0) {
    // Every slot held has a job in flight, which frees its slot once
    // written; a ring that holds none asks for one whatever it found before.
    if (held_ >= most_slots_ && held_ > 0) return nullptr;
    if (!AddSlot()) {
      if (held_ == 0) throw std::bad_alloc();
      return nullptr;
    }
  }
  next_slot_ = free_[--free_count_];
  return slots_[next_slot_].get();
}

void LineJobs::Submit() {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    slot_of_[read_ % kJobSlots] = next_slot_;
    next_slot_ = kNoSlot;
    parts_done_[read_ % kJobSlots].store(0);
    submitted_ = ++read_;
    handed_out_.store(submitted_, std::memory_order_release);
    // An idle helper is woken for a batch of jobs, not for each: a wake
    // costs about as much as a job.
    wake = idle_helpers_ > 0 && submitted_ * kJobParts - parts_taken_ >= kWakeBatch * kJobParts;
  }
  if (wake) work_.notify_one();
}

bool LineJobs::FormatNext(std::unique_lock<std::mutex>& lock) {
  if (parts_taken_ == submitted_ * kJobParts) return false;
  const std::uint64_t part = parts_taken_++;
  const std::uint64_t sequence = part / kJobParts;
  LineJob& job = Slot(sequence);
  lock.unlock();
  FormatPart(job, static_cast<std::size_t>(part % kJobParts));
  lock.lock();
  const unsigned done =
      parts_done_[sequence % kJobSlots].fetch_add(1, std::memory_order_acq_rel) + 1;
  if (done == kJobParts && waiting_) formatted_.notify_one();
  return true;
}

bool LineJobs::Formatted(std::uint64_t sequence) const {
  return parts_done_[sequence % kJobSlots].load(std::memory_order_acquire) == kJobParts;
}

const LineJob* LineJobs::NextToWrite() {
  if (written_ == read_) return nullptr;
  // A helper that found no processor free asks again at each job, so that
  // it takes the next one another file gives back.
  if (wanting_) StartHelper();
  std::unique_lock lock(mutex_);
  const std::uint64_t sequence = written_;
  if (!Formatted(sequence)) {
    // The text is not ready although a helper is at it. Twice within a few
    // jobs, past the first jobs of the run (which every helper starts
    // behind), and the helpers do not keep up with the writes: another
    // joins them, while the run may have one. (A job no helper has taken
    // yet found them idle or not yet awake: more would not make it sooner;
    // and once alone may be a helper the system set aside for a moment.)
    if (parts_taken_ > sequence * kJobParts && sequence >= kJobSlots) {
      if (late_seen_ && sequence - last_late_ <= 2 * kJobSlots && helper_count_ < helper_limit_) {
        lock.unlock();
        StartHelper();
        lock.lock();
      }
      late_seen_ = true;
      last_late_ = sequence;
    }
    while (!Formatted(sequence)) {
      // Rather than wait, format the next part not yet taken (often one of
      // this job), and wake a helper for the jobs behind it.
      if (idle_helpers_ > 0 && submitted_ * kJobParts - parts_taken_ > kJobParts) {
        work_.notify_one();
      }
      if (FormatNext(lock)) continue;
      // A helper formats it: awake for a while, then asleep.
      lock.unlock();
      const bool formatted = WaitAwakeIfSpare([this, sequence] { return Formatted(sequence); });
      lock.lock();
      // A helper that finished while the lock was free found no one waiting
      // and woke no one: look again before sleeping.
      if (formatted || Formatted(sequence)) break;
      waiting_ = true;
      formatted_.wait(lock);
      waiting_ = false;
    }
  }
  return &Slot(sequence);
}

void LineJobs::Written() {
  free_[free_count_++] = slot_of_[written_ % kJobSlots];
  ++written_;
}

template <typename Ready>
bool LineJobs::WaitAwakeIfSpare(Ready ready) const {
  // Only where the run may use a processor beside those of its own thread
  // and of the first helper: on two, a thread that waits awake took the
  // processor from the work the system does for the writes (measured
  // slower), on more it kept the helpers up with them.
  if (helper_limit_ < 2) return ready();
  return WaitAwake(ready);
}

void LineJobs::Help() noexcept {
  std::unique_lock lock(mutex_);
  while (!stop_.load()) {
    if (FormatNext(lock)) continue;
    // Nothing to take: the next job comes once the run's thread has
    // written one. Awake for a while, then asleep until woken.
    const std::uint64_t seen = submitted_;
    lock.unlock();
    WaitAwakeIfSpare([this, seen] {
      return handed_out_.load(std::memory_order_acquire) != seen || stop_.load();
    });
    lock.lock();
    if (parts_taken_ != submitted_ * kJobParts || stop_.load()) continue;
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
