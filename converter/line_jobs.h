// The run's lines made in jobs of kJobLines lines, by helper threads while
// the run's own thread reads and writes, or by that thread alone.
//
// Only the run's thread calls the file services, in an order that follows
// from the data alone; the helpers only format. So a run writes the same
// requests in the same order whoever formats them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "converter/awake_wait.h"
#include "lines/line_layout.h"
#include "lines/sample_lines.h"

namespace qel {

// 16384 lines of 49 bytes are 196 whole pages of 4 KiB, and so 6272 whole
// blocks of 128 bytes: every write request but the last of a run hands over
// whole blocks, and starts and ends on a page boundary of the file, which
// saves the file system the work of pages written in two pieces (a third of
// the run's time with requests of 1280 lines). Requests of 4096 and 8192
// lines measured slower.
inline constexpr std::size_t kJobLines = 16384;
inline constexpr std::size_t kJobSamplesSize = kSampleSize * kJobLines;
inline constexpr std::size_t kJobTextSize = kLineSize * kJobLines;
static_assert(kJobTextSize % kOutputBlockSize == 0 && kJobTextSize % 4096 == 0);

// Jobs in flight: read and handed out ahead of the one written. Few, so
// that the memory the run touches stays small (3.5 MB).
inline constexpr std::size_t kJobSlots = 4;

// A job is formatted in parts of kPartLines lines, each taken by a
// formatter of its own. A job handed out must be formatted by the time the
// jobs ahead of it have been written, three writes; a slow kernel takes
// longer than that for a whole job on one processor, but not in parts on
// several. A part is also the longest the run's thread spends formatting
// where it would otherwise wait for a job.
inline constexpr std::size_t kJobParts = 4;
inline constexpr std::size_t kPartLines = kJobLines / kJobParts;
static_assert(kJobLines % kJobParts == 0);

// The samples of up to kJobLines consecutive lines and, once formatted,
// their text.
struct LineJob {
  unsigned char samples[kJobSamplesSize];
  char text[kJobTextSize];
  std::uint64_t first_counter = 0;  // SampleCounter of the first line
  std::size_t lines = 0;
};

// The processors that a run may use, shared by the files it converts side
// by side and by their helpers: each thread that formats holds one while it
// lives. A ring that wanted one more helper and found none free is counted,
// so that whoever starts new files can leave the next free processor to it.
class ProcessorBudget {
 public:
  explicit ProcessorBudget(unsigned processors) : processors_(processors < 1 ? 1 : processors) {}
  unsigned processors() const { return processors_; }
  // Takes one processor when one is free.
  bool TryTake() {
    unsigned taken = taken_.load();
    while (taken < processors_) {
      if (taken_.compare_exchange_weak(taken, taken + 1)) return true;
    }
    return false;
  }
  void Give() { taken_.fetch_sub(1); }
  // Rings that wait for a helper's processor.
  void Want(int change) { wanting_.fetch_add(change); }
  bool Wanted() const { return wanting_.load() > 0; }
  // Whether files of the run still wait to be taken: their processors go
  // to them, not to helpers, as a file of its own keeps a processor busier
  // (its writes beside the others') than a helper of a file that is
  // written by one thread.
  void FilesWaiting(bool waiting) { files_waiting_.store(waiting); }
  bool FilesWaiting() const { return files_waiting_.load(); }

 private:
  unsigned processors_;
  std::atomic<unsigned> taken_{0};
  std::atomic<int> wanting_{0};
  std::atomic<bool> files_waiting_{false};
};

// The ring of a run's jobs, its one owner: the jobs are read, handed out,
// formatted and written in the order of their sequence numbers, in slots
// that the ring holds while it lives. A slot is taken when a job first
// needs one (so a text of one job takes one slot, and pages a short job
// never reaches are never touched), or up front with TakeSlots, from the
// slots that ended rings gave back, or allocated. A slot that cannot be
// allocated only means fewer jobs ahead: the ring goes on with the slots it
// holds, and writes the same text. Several rings may live at once, each on
// a thread of its own. The run's thread reads into NextToRead's slot and
// hands it out with Submit, writes NextToWrite's text and frees its slot
// with Written. Formatters take the parts of the jobs handed out in order:
// helper threads, and the run's thread itself whenever it would otherwise
// wait. Formatting allocates nothing, and no exception leaves a helper.
class LineJobs {
 public:
  // Up to `ahead` jobs (1 to kJobSlots) are read ahead of the one written.
  // The run may use up to `helpers` threads of its own (at most kMaxHelpers;
  // fewer if the system refuses one: a thread or its memory that cannot be
  // had is a helper fewer, never a failure). Holds no slot yet; never
  // throws.
  LineJobs(std::size_t ahead, unsigned helpers);
  // Sets the limits anew, as the constructor does, before any helper has
  // started (the run reads its first job before it knows its output, with
  // one job in flight and no helper). From then on each helper takes one
  // of `budget`'s processors, and only while one is free; it gives it back
  // when the ring ends. Never throws.
  void Limit(std::size_t ahead, unsigned helpers, ProcessorBudget* budget = nullptr);
  ~LineJobs();
  LineJobs(const LineJobs&) = delete;
  LineJobs& operator=(const LineJobs&) = delete;

  // Takes up to `wanted` slots (at most kJobSlots) that the ring does not
  // hold yet, so that the run's memory is there before the run touches its
  // output; whether the ring now holds at least one slot, the least a run
  // needs, with which it writes the whole text, one job at a time. A slot
  // that cannot be had stops the taking, and the ring asks for no more on
  // its own until the next TakeSlots. Never throws.
  bool TakeSlots(std::size_t wanted) noexcept;
  // The slots the ring holds.
  std::size_t slots() const { return held_; }

  // The slot of the next job to read, or nullptr while `ahead` jobs, or as
  // many as the ring holds slots and can have, are in flight. Once a slot
  // is held, never throws; a ring that holds none and cannot allocate one
  // throws std::bad_alloc (never once TakeSlots has told true).
  LineJob* NextToRead();
  // Hands out the job of NextToRead's slot: its samples, first counter and
  // lines are set.
  void Submit();
  // The next job to write, once it is formatted; nullptr when every job
  // handed out has been written. Never throws.
  const LineJob* NextToWrite();
  // The job NextToWrite gave has been written: its slot is free.
  void Written();

  // Helper threads started so far.
  unsigned helpers_started() const { return helper_count_; }

  // Frees the slots that ended rings left for the next ones: memory given
  // back to the system where it runs short, or a test that counts the
  // allocations of a ring from none kept. Rings that live keep theirs.
  static void FreeKeptSlots() noexcept;

  static constexpr unsigned kMaxHelpers = 3;
  static constexpr std::uint64_t kWakeBatch = 2;

 private:
  static constexpr std::size_t kNoSlot = kJobSlots;

  // With the lock held: takes the next part not yet taken, formats it with
  // the lock released and counts it formatted; false when there is none.
  bool FormatNext(std::unique_lock<std::mutex>& lock);
  // Whether every part of the job `sequence` in flight is formatted.
  bool Formatted(std::uint64_t sequence) const;
  void Help() noexcept;
  // Waits awake, at most kAwakeWait, where the run may use three
  // processors or more, until `ready()` holds; whether it did.
  template <typename Ready>
  bool WaitAwakeIfSpare(Ready ready) const;
  // Starts one more helper thread, while the run may have one.
  void StartHelper() noexcept;
  // Takes one more slot, free for a job; false when none can be had.
  bool AddSlot() noexcept;

  // The slot of the job `sequence` in flight.
  LineJob& Slot(std::uint64_t sequence) { return *slots_[slot_of_[sequence % kJobSlots]]; }

  // The slots held: the first `held_`. Taken by the run's thread; the
  // formatters reach a slot only through a job handed out.
  std::unique_ptr<LineJob> slots_[kJobSlots];
  std::size_t held_ = 0;
  // The most slots the ring takes on its own: lowered to those it holds
  // when one more could not be allocated.
  std::size_t most_slots_ = kJobSlots;
  // Only the run's thread reads and changes these: the held slots without
  // a job (the last freed on top), and the slot NextToRead chose for the
  // next job, until Submit.
  std::size_t free_[kJobSlots] = {};
  std::size_t free_count_ = 0;
  std::size_t next_slot_ = kNoSlot;
  ProcessorBudget* budget_ = nullptr;  // where the helpers' processors come from
  std::size_t ahead_;
  // Only the run's thread changes these two.
  std::uint64_t read_ = 0;     // jobs handed out
  std::uint64_t written_ = 0;  // jobs written
  // The last job that was not ready when it was to be written while a
  // helper formatted it.
  std::uint64_t last_late_ = 0;
  unsigned helper_limit_;
  bool late_seen_ = false;
  bool wanting_ = false;  // counted among the budget's wanting rings

  // Jobs are handed out, and their parts taken, in sequence order; parts
  // finish in any order: `parts_done_` counts them for each of the
  // kJobSlots jobs from `submitted_ - kJobSlots` on, and `slot_of_` names
  // their slots (set by Submit).
  std::mutex mutex_;
  std::condition_variable work_;         // a part to take, or the end
  std::condition_variable formatted_;    // a job formatted
  std::uint64_t submitted_ = 0;          // jobs handed out (read_, for the formatters)
  std::uint64_t parts_taken_ = 0;        // parts taken by a formatter, from job 0 part 0 on
  std::size_t slot_of_[kJobSlots] = {};  // by sequence % kJobSlots: its job's slot
  // Changed with the lock held, read by a thread that waits awake without.
  std::atomic<unsigned> parts_done_[kJobSlots] = {};  // by sequence % kJobSlots: parts formatted
  std::atomic<std::uint64_t> handed_out_{0};          // submitted_
  std::thread helpers_[kMaxHelpers];
  unsigned helper_count_ = 0;
  unsigned idle_helpers_ = 0;
  std::atomic<bool> stop_{false};
  bool waiting_ = false;  // the run's thread waits for a job
};

// How many helper threads a run may use: one fewer than the processors it
// may run on (LineJobs takes at most its limit); none for a text of a few
// jobs.
unsigned HelpersFor(unsigned processors, std::uint64_t lines);

}  // namespace qel
