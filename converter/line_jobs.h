// The run's lines made in jobs of kJobLines lines, by a helper thread while
// the run's own thread reads and writes, or by that thread alone.
//
// Only the run's thread calls the file services, in an order that follows
// from the data alone; the helpers only format. So a run writes the same
// requests in the same order whoever formats them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "lines/sample_lines.h"

namespace qel {

// 16384 lines of 49 bytes are 196 whole pages of 4 KiB, and so 6272 whole
// blocks of 128 bytes: every write request but the last of a run hands over
// whole blocks, and starts and ends on a page boundary of the file, which
// saves the file system the work of pages written in two pieces (a third of
// the run's time with requests of 1280 lines). Requests of 4096 and 8192
// lines measured slower.
inline constexpr std::size_t kJobLines = 16384;
inline constexpr std::size_t kJobSamplesSize = 4 * kJobLines;
inline constexpr std::size_t kJobTextSize = kLineSize * kJobLines;
static_assert(kJobTextSize % 128 == 0 && kJobTextSize % 4096 == 0);

// Jobs in flight: read and handed out ahead of the one written. Few, so
// that the memory the run touches stays small (3.5 MB).
inline constexpr std::size_t kJobSlots = 4;

// The samples of up to kJobLines consecutive lines and, once formatted,
// their text.
struct LineJob {
  unsigned char samples[kJobSamplesSize];
  char text[kJobTextSize];
  std::uint64_t first_counter = 0;  // SampleCounter of the first line
  std::size_t lines = 0;
};

// The slots of the jobs, in static storage, as every buffer of the run; the
// pages a small run never reaches are never touched.
LineJob& JobSlot(std::uint64_t sequence);

// Formats the jobs handed to it, in the order handed, by up to `helpers`
// threads of its own (at most kMaxHelpers; fewer if the system refuses
// one); the calling thread formats a job itself whenever it would
// otherwise wait.
class LineWorkers {
 public:
  explicit LineWorkers(unsigned helpers);
  ~LineWorkers();
  LineWorkers(const LineWorkers&) = delete;
  LineWorkers& operator=(const LineWorkers&) = delete;

  // Hands out the job of sequence number `sequence`, the next one: its
  // samples, first counter and lines are set.
  void Submit(std::uint64_t sequence);

  // Returns once the job `sequence` (handed out) is formatted.
  void WaitFormatted(std::uint64_t sequence);

 private:
  // One helper: the run's thread writes and formats while it would wait,
  // the helper formats the jobs ahead. Three helpers measured slower, on
  // the lanes and without them: each job's text then crosses between the
  // caches of more processors on its way to the write.
  static constexpr unsigned kMaxHelpers = 1;
  static constexpr std::uint64_t kWakeBatch = 2;

  // With the lock held: takes the next job not yet taken, formats it with
  // the lock released and marks it formatted; false when there is none.
  bool FormatNext(std::unique_lock<std::mutex>& lock);
  void Help();

  // Jobs are handed out, taken and formatted in sequence order, but finish
  // in any order: `formatted_` has a bit for each of the kJobSlots jobs
  // from `submitted_ - kJobSlots` on.
  std::mutex mutex_;
  std::condition_variable work_;       // a job to take, or the end
  std::condition_variable formatted_;  // a job formatted
  std::uint64_t submitted_ = 0;        // jobs handed out
  std::uint64_t taken_ = 0;            // jobs taken by a formatter
  bool done_[kJobSlots] = {};          // by slot: the job in it is formatted
  bool stop_ = false;
  unsigned idle_helpers_ = 0;
  bool waiting_ = false;  // the calling thread waits for a job
  std::thread helpers_[kMaxHelpers];
  unsigned helper_count_ = 0;
};

// How many helper threads a run should start: one fewer than the
// processors it may run on (LineWorkers takes at most its limit); none for
// a text of a few jobs.
unsigned HelpersFor(unsigned processors, std::uint64_t lines);

}  // namespace qel
