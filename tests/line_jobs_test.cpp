// The ring of the run's jobs: slots handed out only while fewer than
// `ahead` jobs are in flight, every job written in the order read and
// formatted as the line path formats it in one piece, whoever formats its
// parts; and so with as few slots as the memory gives, down to one, and
// with any allocation failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "converter/line_jobs.h"
#include "lines/sample_lines.h"
#include "tests/support/failing_allocation.h"

namespace qel {
namespace {

using testing::AllocationsFailed;
using testing::FailingAllocations;

// Two whole parts and a few lines of a third: the parts of a job, its
// short last part and the parts it does not have.
constexpr std::size_t kLinesPerJob = 2 * kPartLines + 7;

// The samples of job `sequence`: distinct in every job and line.
void FillJob(LineJob& job, std::uint64_t sequence) {
  for (std::size_t i = 0; i < kLinesPerJob; ++i) {
    const auto sample = static_cast<std::uint32_t>((sequence * kLinesPerJob + i) * 2654435761U);
    std::memcpy(job.samples + 4 * i, &sample, 4);  // the host's order: the same bytes below
  }
  job.first_counter = kCounterStep * sequence * kLinesPerJob;
  job.lines = kLinesPerJob;
}

std::string ExpectedText(std::uint64_t sequence) {
  const auto job = std::make_unique<LineJob>();  // 850 KB: not on the stack
  FillJob(*job, sequence);
  LineCursor cursor;
  cursor.sample_counter = job->first_counter;
  std::string text(kLinesPerJob * kLineSize, '\0');
  FormatSampleLines(cursor, job->samples, kLinesPerJob, text.data());
  return text;
}

TEST(LineJobsTest, JobsAreWrittenInOrderAsTheLinePathFormatsThem) {
  constexpr std::uint64_t kJobs = 11;
  std::vector<std::string> expected;
  for (std::uint64_t s = 0; s < kJobs; ++s) expected.push_back(ExpectedText(s));
  for (const std::size_t ahead : {std::size_t{1}, std::size_t{2}, kJobSlots}) {
    for (const unsigned helpers : {0U, 1U, 3U}) {
      SCOPED_TRACE("ahead " + std::to_string(ahead) + ", helpers " + std::to_string(helpers));
      LineJobs jobs(ahead, helpers);
      std::uint64_t read = 0;
      std::uint64_t written = 0;
      while (written < kJobs) {
        while (read < kJobs) {
          LineJob* job = jobs.NextToRead();
          // A slot exactly while fewer than `ahead` jobs are in flight.
          ASSERT_EQ(job != nullptr, read - written < ahead);
          if (job == nullptr) break;
          FillJob(*job, read++);
          jobs.Submit();
        }
        const LineJob* job = jobs.NextToWrite();
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->first_counter, kCounterStep * written * kLinesPerJob);
        EXPECT_TRUE(std::string(job->text, job->lines * kLineSize) ==
                    expected[static_cast<std::size_t>(written)])
            << "job " << written;
        jobs.Written();
        ++written;
      }
      EXPECT_EQ(jobs.NextToWrite(), nullptr);
      EXPECT_LE(jobs.helpers_started(), helpers);
      EXPECT_EQ(jobs.helpers_started() > 0, helpers > 0);
    }
  }
}

// Each ring owns its slots: two rings at once, each on a thread of its own
// with helpers of its own, write every job of their own as the line path
// formats it.
TEST(LineJobsTest, TwoRingsAtOnceKeepTheirJobsApart) {
  constexpr std::uint64_t kJobs = 9;
  std::vector<std::string> expected;
  for (std::uint64_t s = 0; s < 2 * kJobs; ++s) expected.push_back(ExpectedText(s));
  // Ring r holds the jobs r * kJobs to r * kJobs + kJobs - 1.
  const auto run_ring = [&expected](std::uint64_t ring, bool& all_equal) {
    LineJobs jobs(kJobSlots, 1);
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    all_equal = true;
    while (written < kJobs) {
      while (read < kJobs && jobs.NextToRead() != nullptr) {
        FillJob(*jobs.NextToRead(), ring * kJobs + read++);
        jobs.Submit();
      }
      const LineJob* job = jobs.NextToWrite();
      all_equal = all_equal && job != nullptr &&
                  std::string(job->text, job->lines * kLineSize) ==
                      expected[static_cast<std::size_t>(ring * kJobs + written)];
      jobs.Written();
      ++written;
    }
  };
  bool equal[2] = {false, false};
  std::thread other(run_ring, 1, std::ref(equal[1]));
  run_ring(0, equal[0]);
  other.join();
  EXPECT_TRUE(equal[0]);
  EXPECT_TRUE(equal[1]);
}

// What a run of `count` jobs through a ring gave: whether every job came
// out as the line path formats it, in order, and the most jobs in flight.
struct Pumped {
  bool all_equal = true;
  std::uint64_t most_in_flight = 0;
};

// Reads, hands out and writes `count` jobs through `jobs` as a run does,
// the first already read; allocates nothing of its own, so that every
// allocation while it runs is the ring's.
Pumped Pump(LineJobs& jobs, const std::vector<std::string>& expected, std::uint64_t read) {
  Pumped pumped;
  std::uint64_t written = 0;
  const std::uint64_t count = expected.size();
  while (written < count) {
    while (read < count) {
      LineJob* job = jobs.NextToRead();
      if (job == nullptr) break;
      FillJob(*job, read++);
      jobs.Submit();
    }
    pumped.most_in_flight = std::max(pumped.most_in_flight, read - written);
    const LineJob* job = jobs.NextToWrite();
    pumped.all_equal = pumped.all_equal && job != nullptr &&
                       std::string_view(job->text, job->lines * kLineSize) ==
                           expected[static_cast<std::size_t>(written)];
    if (job == nullptr) break;
    jobs.Written();
    ++written;
  }
  pumped.all_equal = pumped.all_equal && jobs.NextToWrite() == nullptr;
  return pumped;
}

std::vector<std::string> ExpectedTexts(std::uint64_t count) {
  std::vector<std::string> expected;
  for (std::uint64_t s = 0; s < count; ++s) expected.push_back(ExpectedText(s));
  return expected;
}

// Memory for only k slots (every allocation of a slot after the kth fails):
// the ring goes on with the k it has, fewer jobs ahead, the same text,
// whether it took them up front or as the jobs came, and it asks the
// system only once for a slot it could not have. With none, TakeSlots says
// so, a ring that holds none throws from NextToRead on the run's thread,
// and once the memory is back the same ring takes its slots and converts.
TEST(LineJobsTest, AsFewSlotsAsTheMemoryGivesWriteTheSameText) {
  constexpr std::uint64_t kJobs = 9;
  const std::vector<std::string> expected = ExpectedTexts(kJobs);
  for (const bool up_front : {false, true}) {
    for (std::size_t k = 0; k <= kJobSlots; ++k) {
      for (const unsigned helpers : {0U, 3U}) {
        SCOPED_TRACE(std::string(up_front ? "up front" : "as the jobs come") + ", " +
                     std::to_string(k) + " slot(s), helpers " + std::to_string(helpers));
        LineJobs::FreeKeptSlots();
        LineJobs jobs(kJobSlots, helpers);
        const std::uint64_t failed_before = AllocationsFailed();
        bool taken = true;
        bool thrown = false;
        Pumped pumped;
        {
          const FailingAllocations failing(
              {.nth = k + 1, .every_after = true, .at_least = sizeof(LineJob)});
          if (up_front) taken = jobs.TakeSlots(kJobSlots);
          try {
            if (taken) pumped = Pump(jobs, expected, 0);
          } catch (const std::bad_alloc&) {
            thrown = true;
          }
        }
        EXPECT_EQ(AllocationsFailed() - failed_before, k < kJobSlots ? 1U : 0U);
        EXPECT_EQ(jobs.slots(), k);
        if (k == 0) {
          EXPECT_EQ(taken, !up_front);
          EXPECT_EQ(thrown, !up_front);
          ASSERT_TRUE(jobs.TakeSlots(kJobSlots));
          EXPECT_EQ(jobs.slots(), kJobSlots);
          EXPECT_TRUE(Pump(jobs, expected, 0).all_equal);
          continue;
        }
        EXPECT_TRUE(taken);
        EXPECT_FALSE(thrown);
        EXPECT_TRUE(pumped.all_equal);
        EXPECT_EQ(pumped.most_in_flight, k);
      }
    }
  }
}

// A text of one job at a time takes one slot, not one for each job.
TEST(LineJobsTest, OneJobAheadTakesOneSlot) {
  LineJobs::FreeKeptSlots();
  LineJobs jobs(1, 0);
  EXPECT_TRUE(Pump(jobs, ExpectedTexts(kJobSlots + 1), 0).all_equal);
  EXPECT_EQ(jobs.slots(), 1U);
}

// Allocation 1, 2, 3, … of a run fails (once, or from then on) until the
// run makes no allocation that fails: the ring that helpers format with
// takes its slots up front, as the run does before it touches its output.
// Each run either has its slots, and then writes the whole text whatever
// fails after (a helper fewer, a slot fewer, a slot not kept when the ring
// ends), or is told so by TakeSlots; nothing is thrown, and no exception
// ends a thread (that would end the test program).
TEST(LineJobsTest, EveryAllocationOfARunFailingLeavesItWholeOrRefusedUpFront) {
  constexpr std::uint64_t kJobs = 9;
  const std::vector<std::string> expected = ExpectedTexts(kJobs);
  for (const bool every_after : {false, true}) {
    bool completed_without_failure = false;
    std::uint64_t nth = 1;
    for (; nth <= 200 && !completed_without_failure; ++nth) {
      SCOPED_TRACE(std::string(every_after ? "every allocation from " : "only allocation ") +
                   std::to_string(nth));
      LineJobs::FreeKeptSlots();
      ProcessorBudget budget(4);
      bool taken = false;
      bool thrown = false;
      bool failed = false;
      Pumped pumped;
      {
        const FailingAllocations failing({.nth = nth, .every_after = every_after});
        try {
          LineJobs jobs(1, 0);
          taken = jobs.TakeSlots(kJobSlots);
          if (taken) {
            // The first job is read before the limits are known, as a run does.
            FillJob(*jobs.NextToRead(), 0);
            jobs.Submit();
            jobs.Limit(kJobSlots, LineJobs::kMaxHelpers, &budget);
            pumped = Pump(jobs, expected, 1);
          }
        } catch (const std::bad_alloc&) {
          thrown = true;
        }
        failed = failing.failed();
      }
      completed_without_failure = !failed && taken;
      EXPECT_FALSE(thrown);
      // Only a failure of the first slot leaves the run without one.
      EXPECT_EQ(taken, nth != 1) << "slots " << taken;
      if (taken) {
        EXPECT_TRUE(pumped.all_equal);
      }
    }
    EXPECT_TRUE(completed_without_failure);
    // The slots and at least one helper's state were among the allocations.
    EXPECT_GT(nth, kJobSlots + 2);
  }
}

}  // namespace
}  // namespace qel
