// The whole value range of the run, line by line: the ordinate field of every
// one of the 2^32 sample values and the abscissa field of every line from 0
// to 10^9, each written by the run's own line path (FormatSampleLines, its
// cursor going from line to line) and compared with the processor's 80-bit
// arithmetic. Built with -DQEL2TXT_EXHAUSTIVE=ON.
//
// Index i (0 to 2^32 - 1) holds the sample i * 2654435761 mod 2^32, a prime
// stride, and for i up to 10^9 the line i. The indices go in chunks of 2^16
// consecutive lines, as the run writes them, and the chunks are visited with
// a prime stride too, so that a run stopped early, or limited with
// --samples, has already touched the whole range. Stops at the first
// mismatch and prints both fields and the sample in hex.
//
//   exhaustive_sweep [--threads N] [--samples COUNT]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lines/sample_lines.h"
#include "tests/support/oracle_text.h"

namespace {

using qel::testing::kOracleLineSize;

constexpr std::uint64_t kSampleCount = std::uint64_t{1} << 32;
constexpr std::uint64_t kLineCount = 1'000'000'001;  // lines 0 to 10^9
// Prime, and so coprime with both counts: i -> i * stride is a permutation.
constexpr std::uint64_t kStride = 2'654'435'761;
constexpr std::uint64_t kChunk = 1 << 16;

struct Sweep {
  std::uint64_t samples = kSampleCount;  // indices to check
  std::atomic<std::uint64_t> next{0};    // the next chunk, in visiting order
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> lines{0};  // abscissa fields checked
  std::atomic<bool> mismatch{false};
  std::mutex report;
};

void Report(Sweep& sweep, const char* what, std::uint64_t line, std::int32_t sample,
            const char* program, const std::string& oracle) {
  const std::lock_guard<std::mutex> lock(sweep.report);
  if (sweep.mismatch.exchange(true)) return;
  std::printf("MISMATCH in the %s field: line %" PRIu64 ", sample 0x%08" PRIX32 "\n", what, line,
              static_cast<std::uint32_t>(sample));
  std::printf("  program \"%.23s\"\n  oracle  \"%s\"\n", program, oracle.c_str());
}

// The chunks, 2^16 indices each, are visited in the order t -> t * kChunkStride
// (mod their count), so that an early stop has touched the whole range.
// Index i holds the sample i * kStride (mod 2^32) and, for i up to 10^9,
// line i: within a chunk the lines follow each other, as in a run.
constexpr std::uint64_t kChunkCount = kSampleCount / kChunk;
constexpr std::uint64_t kChunkStride = 40'499;  // prime, near the count divided by the golden ratio

// Lines handed to the line path at once, as the run hands over a block.
constexpr std::size_t kBatch = 4096;

void Work(Sweep& sweep) {
  std::vector<unsigned char> samples(4 * kBatch);
  std::vector<char> text(kOracleLineSize * kBatch);
  const std::uint64_t chunks = (sweep.samples + kChunk - 1) / kChunk;
  while (!sweep.mismatch.load(std::memory_order_relaxed)) {
    const std::uint64_t t = sweep.next.fetch_add(1);
    if (t >= chunks) return;
    const std::uint64_t begin = t * kChunkStride % kChunkCount * kChunk;
    const std::uint64_t end = begin + std::min(kChunk, sweep.samples - t * kChunk);
    // The run's own line path: a cursor that goes from line to line, over
    // the samples as the run reads them.
    qel::LineCursor cursor;
    cursor.sample_counter = 20 * static_cast<std::uint64_t>(begin);
    for (std::uint64_t batch = begin; batch < end; batch += kBatch) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, end - batch));
      for (std::size_t j = 0; j < count; ++j) {
        const auto bits = static_cast<std::uint32_t>((batch + j) * kStride);
        for (int b = 0; b < 4; ++b)
          samples[4 * j + static_cast<std::size_t>(b)] =
              static_cast<unsigned char>(bits >> (8 * b));
      }
      qel::FormatSampleLines(cursor, samples.data(), count, text.data());
      for (std::size_t j = 0; j < count; ++j) {
        const std::uint64_t i = batch + j;
        const char* line_text = text.data() + kOracleLineSize * j;
        const auto sample = static_cast<std::int32_t>(static_cast<std::uint32_t>(i * kStride));
        const std::string ordinate = qel::testing::OracleOrdinateField(sample);
        if (std::memcmp(line_text + 24, ordinate.data(), 23) != 0 || line_text[23] != ',' ||
            line_text[47] != '\r' || line_text[48] != '\n') {
          Report(sweep, "ordinate", i, sample, line_text + 24, ordinate);
          return;
        }
        if (i < kLineCount) {
          const std::string abscissa =
              qel::testing::OracleAbscissaField(static_cast<std::int64_t>(i));
          if (std::memcmp(line_text, abscissa.data(), 23) != 0) {
            Report(sweep, "abscissa", i, sample, line_text, abscissa);
            return;
          }
        }
      }
    }
    sweep.done.fetch_add(end - begin, std::memory_order_relaxed);
    if (begin < kLineCount) sweep.lines.fetch_add(std::min(end, kLineCount) - begin);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!qel::kHaveX87Oracle) {
    std::printf("skipped: long double is not the x87 80-bit format on this host\n");
    return 77;
  }
  Sweep sweep;
  unsigned threads = std::thread::hardware_concurrency();
  for (int a = 1; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--threads") == 0) {
      threads = static_cast<unsigned>(std::strtoul(argv[a + 1], nullptr, 10));
    } else if (std::strcmp(argv[a], "--samples") == 0) {
      sweep.samples =
          std::min<std::uint64_t>(kSampleCount, std::strtoull(argv[a + 1], nullptr, 10));
    }
  }
  if (threads == 0) threads = 1;
  std::printf("checking %" PRIu64
              " samples on %u threads: every ordinate field, and the\n"
              "abscissa fields of the lines 0 to 10^9 among them\n",
              sweep.samples, threads);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(Work, std::ref(sweep));
  std::thread progress([&] {
    int tick = 0;
    while (sweep.done.load() < sweep.samples && !sweep.mismatch.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (++tick % 150 == 0) {
        std::printf("  %5.1f%%\n", 100.0 * static_cast<double>(sweep.done.load()) /
                                       static_cast<double>(sweep.samples));
        std::fflush(stdout);
      }
    }
  });
  for (std::thread& worker : workers) worker.join();
  sweep.done.store(sweep.samples);
  progress.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (sweep.mismatch.load()) {
    std::printf("stopped at the first mismatch after %.1f s\n", seconds);
    return 1;
  }
  std::printf("%" PRIu64 " ordinate fields and %" PRIu64
              " abscissa fields match the oracle: 0 mismatches, %.1f s on %u threads\n",
              sweep.samples, sweep.lines.load(), seconds, threads);
  return 0;
}
