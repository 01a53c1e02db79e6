// The ring of the run's jobs: slots handed out only while fewer than
// `ahead` jobs are in flight, every job written in the order read and
// formatted as the line path formats it in one piece, whoever formats its
// parts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "converter/line_jobs.h"
#include "lines/sample_lines.h"

namespace qel {
namespace {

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

}  // namespace
}  // namespace qel
