// The whole value range of the run, line by line: the ordinate field of every
// one of the 2^32 sample values and the abscissa field of every line from 0
// to 10^9, each written by the run's own line path (FormatSampleLines, its
// cursor going from line to line) and compared with the processor's 80-bit
// arithmetic. Every other kernel of the ordinate fields that the processor
// runs writes the same batches too, and must write the same bytes as the
// line path; so every kernel is checked over all 2^32 samples. Built with
// -DQEL2TXT_EXHAUSTIVE=ON.
//
// Beside the checks it counts, by the size of the sample, the fields whose
// 15 digits differ from the correctly rounded digits of the same
// single-precision value (round half to even on its exact decimal
// expansion, in integers: tests/support/exact_decimal.h), and the values
// exactly halfway between two 15-digit decimals; and it checks that the
// ordinate is the exact product rounded once, that each such field is one
// unit in the last digit above the correct one, and that each field read
// as a double and rounded to single precision is the ordinate again.
//
// Index i (0 to 2^32 - 1) holds the sample i * 2654435761 mod 2^32, a prime
// stride, and for i up to 10^9 the line i. The indices go in chunks of 2^16
// consecutive lines, as the run writes them, and the chunks are visited with
// a prime stride too, so that a run stopped early, or limited with
// --samples, has already touched the whole range. Stops at the first
// mismatch and prints both fields and the sample in hex.
//
//   exhaustive_sweep [--threads N] [--samples COUNT] [--help]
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

#include "lines/ordinate_kernels.h"
#include "lines/sample_lines.h"
#include "tests/support/exact_decimal.h"
#include "tests/support/oracle_text.h"

namespace {

using qel::testing::kOracleLineSize;

constexpr std::uint64_t kSampleCount = std::uint64_t{1} << 32;
constexpr std::uint64_t kLineCount = 1'000'000'001;  // lines 0 to 10^9
// Prime, and so coprime with both counts: i -> i * stride is a permutation.
constexpr std::uint64_t kStride = 2'654'435'761;
constexpr std::uint64_t kChunk = 1 << 16;

// The ranges of |sample| the digits are counted in: below 2^8, 2^8 to 2^16,
// 2^16 to 2^24, 2^24 to 2^31.
constexpr int kRanges = 4;
constexpr const char* kRangeNames[kRanges] = {"below 2^8", "2^8 to 2^16", "2^16 to 2^24",
                                              "2^24 to 2^31"};

int RangeOf(std::int32_t sample) {
  const std::uint64_t magnitude =
      static_cast<std::uint64_t>(sample < 0 ? -static_cast<std::int64_t>(sample) : sample);
  return magnitude < (1U << 8) ? 0 : magnitude < (1U << 16) ? 1 : magnitude < (1U << 24) ? 2 : 3;
}

// The digits of the fields in one range, against the correctly rounded ones.
struct DigitCounts {
  std::uint64_t samples = 0;
  std::uint64_t differ = 0;       // the field's 15 digits are not the correct ones
  std::uint64_t ties = 0;         // exactly halfway between two 15-digit decimals
  std::uint64_t ties_differ = 0;  // ties among those that differ
};

struct Sweep {
  std::uint64_t samples = kSampleCount;  // indices to check
  // The kernels checked against the line path, beside the one it takes.
  std::vector<qel::OrdinateKernel> other_kernels;
  std::atomic<std::uint64_t> next{0};  // the next chunk, in visiting order
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> lines{0};  // abscissa fields checked
  std::atomic<bool> mismatch{false};
  std::mutex report;
  DigitCounts digits[kRanges];  // added up under `report`
};

void Report(Sweep& sweep, const char* what, std::uint64_t line, std::int32_t sample,
            const char* program, const std::string& oracle, const char* oracle_name = "oracle ") {
  const std::lock_guard<std::mutex> lock(sweep.report);
  if (sweep.mismatch.exchange(true)) return;
  std::printf("MISMATCH in the %s field: line %" PRIu64 ", sample 0x%08" PRIX32 "\n", what, line,
              static_cast<std::uint32_t>(sample));
  std::printf("  program \"%.23s\"\n  %s \"%s\"\n", program, oracle_name, oracle.c_str());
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
  std::vector<char> kernel_text(kOracleLineSize * kBatch);
  DigitCounts digits[kRanges];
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
        const std::uint32_t bits = qel::OracleOrdinateBits(sample);
        if (qel::testing::ExactOrdinateBits(sample) != bits) {
          Report(sweep, "ordinate (exact product rounded once)", i, sample, line_text + 24,
                 ordinate);
          return;
        }
        // Read back as a double (the field ends at the CR), rounded to single precision.
        const auto read_back = static_cast<float>(std::strtod(line_text + 24, nullptr));
        if (qel::OracleSingleBits(read_back) != bits) {
          Report(sweep, "ordinate (read back)", i, sample, line_text + 24, ordinate);
          return;
        }
        const qel::testing::Decimal15 correct = qel::testing::CorrectDecimal15(bits);
        DigitCounts& counts = digits[RangeOf(sample)];
        ++counts.samples;
        if (correct.tie) ++counts.ties;
        const std::string correct_field = qel::testing::FieldOf(correct);
        if (std::memcmp(line_text + 24, correct_field.data(), 23) != 0) {
          ++counts.differ;
          if (correct.tie) ++counts.ties_differ;
          if (!qel::testing::IsOneAbove(qel::testing::DecimalOfField(line_text + 24), correct)) {
            Report(sweep, "ordinate (one above the correct digits)", i, sample, line_text + 24,
                   correct_field, "correct");
            return;
          }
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
      // The other kernels, against the line path's fields just checked.
      for (const qel::OrdinateKernel kernel : sweep.other_kernels) {
        qel::FormatOrdinateFieldsWith(kernel, samples.data(), count, kernel_text.data() + 24);
        for (std::size_t j = 0; j < count; ++j) {
          const char* expected = text.data() + kOracleLineSize * j + 24;
          const char* got = kernel_text.data() + kOracleLineSize * j + 24;
          if (std::memcmp(got, expected, 25) != 0) {
            const auto sample =
                static_cast<std::int32_t>(static_cast<std::uint32_t>((batch + j) * kStride));
            const std::string name = std::string(qel::OrdinateKernelName(kernel)) + " kernel";
            Report(sweep, name.c_str(), batch + j, sample, got, std::string(expected, 23),
                   "line path");
            return;
          }
        }
      }
    }
    {
      const std::lock_guard<std::mutex> lock(sweep.report);
      for (int r = 0; r < kRanges; ++r) {
        sweep.digits[r].samples += digits[r].samples;
        sweep.digits[r].differ += digits[r].differ;
        sweep.digits[r].ties += digits[r].ties;
        sweep.digits[r].ties_differ += digits[r].ties_differ;
        digits[r] = DigitCounts{};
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
  for (int a = 1; a < argc; ++a) {
    const bool has_value = a + 1 < argc;
    if (std::strcmp(argv[a], "--threads") == 0 && has_value) {
      threads = static_cast<unsigned>(std::strtoul(argv[++a], nullptr, 10));
    } else if (std::strcmp(argv[a], "--samples") == 0 && has_value) {
      sweep.samples = std::min<std::uint64_t>(kSampleCount, std::strtoull(argv[++a], nullptr, 10));
    } else {
      const bool help = std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0;
      std::printf(
          "usage: exhaustive_sweep [--threads N] [--samples COUNT] [--help]\n"
          "Checks the ordinate field of every 32-bit sample and the abscissa field of every\n"
          "line from 0 to 10^9, as the run's line path writes them, against the processor's\n"
          "80-bit arithmetic, and every other ordinate kernel the processor runs against the\n"
          "line path. --threads N: N threads (default: one per processor); --samples COUNT:\n"
          "only the first COUNT indices (spread over the whole range). Stops at the first\n"
          "mismatch, with status 1. At the end it counts, by |sample|, the fields whose\n"
          "15 digits differ from the correctly rounded digits of the single-precision\n"
          "value, and the values exactly halfway between two 15-digit decimals.\n");
      if (!help) std::printf("unknown argument: %s\n", argv[a]);
      return help ? 0 : 2;
    }
  }
  if (threads == 0) threads = 1;
  const qel::OrdinateKernel path_kernel = qel::ChosenOrdinateKernel();
  std::string kernels = std::string(qel::OrdinateKernelName(path_kernel)) + " (the line path's)";
  for (const qel::OrdinateKernel kernel : qel::KernelsTheProcessorRuns()) {
    if (kernel == path_kernel) continue;
    sweep.other_kernels.push_back(kernel);
    kernels += std::string(", ") + qel::OrdinateKernelName(kernel);
  }
  std::printf("checking %" PRIu64
              " samples on %u threads: every ordinate field, and the\n"
              "abscissa fields of the lines 0 to 10^9 among them; kernels: %s\n",
              sweep.samples, threads, kernels.c_str());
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
              " abscissa fields match the oracle: 0 mismatches, %.1f s on %u threads\n"
              "kernels checked: %s\n",
              sweep.samples, sweep.lines.load(), seconds, threads, kernels.c_str());
  std::printf(
      "\nThe ordinate fields against the correctly rounded 15 digits of the same\n"
      "single-precision value (round half to even on its exact decimal expansion):\n"
      "fields that differ (each one unit in the last digit above), of them at an exact\n"
      "tie (15th digit even: the field rounds away from zero), and all exact ties.\n\n"
      "| abs(sample) | samples | differ | differ at a tie | differ by the double rounding |"
      " exact ties |\n|---|---:|---:|---:|---:|---:|\n");
  DigitCounts all;
  for (int r = 0; r <= kRanges; ++r) {
    const DigitCounts& c = r < kRanges ? sweep.digits[r] : all;
    std::printf("| %s | %" PRIu64 " | %" PRIu64 " | %" PRIu64 " | %" PRIu64 " | %" PRIu64 " |\n",
                r < kRanges ? kRangeNames[r] : "all", c.samples, c.differ, c.ties_differ,
                c.differ - c.ties_differ, c.ties);
    if (r < kRanges) {
      all.samples += c.samples;
      all.differ += c.differ;
      all.ties += c.ties;
      all.ties_differ += c.ties_differ;
    }
  }
  return 0;
}
