// The run's lines (lines/sample_lines.h): whole lines, one at a time,
// against the golden lines, computed with exact rational arithmetic, which
// agree with the published fields for the same values; then many lines in
// batches of every size against the general procedure, for fixed-seed
// random samples, every small sample and the cursor over every kind of
// counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lines/abscissa.h"
#include "lines/sample_lines.h"
#include "tests/support/golden_lines.h"
#include "tests/support/link_checks.h"
#include "tests/support/mismatches.h"
#include "tests/support/reference_line.h"
#include "tests/support/sample_file.h"

namespace qel {
namespace {

using testing::kScale;
using testing::Mismatches;
using testing::ReferenceLine;
using testing::SampleBytes;

TEST(SampleLines, GoldenLines) {
  for (const testing::GoldenLine& c : testing::kGoldenLines) {
    SCOPED_TRACE(c.reason);
    char line[kLineSize + 1];
    line[kLineSize] = '#';
    LineCursor cursor;
    cursor.sample_counter = c.counter;
    const auto bits = static_cast<std::uint32_t>(c.sample);
    const unsigned char sample[4] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    FormatSampleLines(cursor, sample, 1, line);
    EXPECT_EQ(std::string(line, kLineSize), c.line);
    EXPECT_EQ(line[kLineSize], '#') << "wrote past the line";
  }
}

// Writes the lines of `samples` through `cursor` from its counter on, in
// batches of the sizes `batch` gives, and compares each line with the
// reference; checks that nothing is written past the lines.
template <typename BatchSize>
void CompareLines(Mismatches& mismatches, LineCursor& cursor,
                  const std::vector<std::int32_t>& samples, BatchSize batch) {
  const std::vector<unsigned char> bytes = SampleBytes(samples);
  std::size_t i = 0;
  while (i < samples.size()) {
    const std::size_t count = std::min(samples.size() - i, batch());
    const std::uint64_t start = cursor.sample_counter;
    std::string text(count * kLineSize + 1, '#');
    FormatSampleLines(cursor, bytes.data() + 4 * i, count, text.data());
    mismatches.Compare(text.substr(count * kLineSize), "#", "wrote past the lines");
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint64_t counter = start + kCounterStep * j;
      mismatches.Compare(
          text.substr(j * kLineSize, kLineSize), ReferenceLine(counter, samples[i + j]),
          "counter " + std::to_string(counter) + ", sample " + std::to_string(samples[i + j]));
    }
    mismatches.Compare(std::to_string(cursor.sample_counter),
                       std::to_string(start + kCounterStep * count), "advance");
    i += count;
  }
}

TEST(SampleLines, AgreeWithTheGeneralPathForRandomSamples) {
  std::mt19937_64 random(0x5EED2005);
  std::vector<std::int32_t> samples(1'000'000 * static_cast<std::size_t>(kScale));
  // Any 32-bit sample, and samples of a 24-bit converter.
  for (std::int32_t& sample : samples) {
    const auto raw = static_cast<std::uint32_t>(random());
    sample = static_cast<std::int32_t>(raw) >> ((raw & 1U) != 0 ? 0 : 8);
  }
  Mismatches mismatches;
  LineCursor cursor;
  CompareLines(mismatches, cursor, samples,
               [&random] { return static_cast<std::size_t>(1 + random() % 2000); });
  mismatches.ExpectNone();
}

TEST(SampleLines, AgreeWithTheGeneralPathForEverySmallSample) {
  std::vector<std::int32_t> samples;
  for (std::int32_t sample = -(1 << 17); sample < (1 << 17); ++sample) samples.push_back(sample);
  // The ends of the range and the samples around powers of two.
  for (const std::int32_t edge : {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX}) {
    samples.push_back(edge);
  }
  for (int bit = 17; bit < 31; ++bit) {
    for (int d = -2; d <= 2; ++d) {
      samples.push_back((1 << bit) + d);
      samples.push_back(-(1 << bit) + d);
    }
  }
  Mismatches mismatches;
  LineCursor cursor;
  CompareLines(mismatches, cursor, samples, [] { return std::size_t{1338}; });
  mismatches.ExpectNone();
}

// The cursor's text over every change of the digit count, from counters
// that start a group, end one or lie within it, in batches of every size.
TEST(SampleLines, TheCursorFollowsEveryKindOfCounter) {
  std::mt19937_64 random(0x5EED2006);
  Mismatches mismatches;
  std::vector<std::int32_t> samples(300);
  for (std::int32_t& sample : samples) sample = static_cast<std::int32_t>(random());
  auto any_batch = [&random] { return static_cast<std::size_t>(1 + random() % 12); };
  // Runs of lines across every change of the digit count, and so of the
  // exponent, up to the end of the exact range at 10^15 and past it.
  for (std::uint64_t power = 1; power <= 10'000'000'000'000'000'000ULL; power *= 10) {
    LineCursor cursor;
    cursor.sample_counter = std::max<std::uint64_t>(150, power / 20) * 20 - 150 * 20;
    CompareLines(mismatches, cursor, samples, any_batch);
    if (power > UINT64_MAX / 10) break;
  }
  // Runs from random lines up to 2^40 and beyond, and from counters that
  // are no multiple of 20.
  for (int i = 0; i < 200 * kScale; ++i) {
    LineCursor cursor;
    cursor.sample_counter = 20 * (random() >> (20 + random() % 30));
    CompareLines(mismatches, cursor,
                 std::vector<std::int32_t>(samples.begin(), samples.begin() + 120), any_batch);
    cursor.sample_counter = random() >> 24;
    CompareLines(mismatches, cursor,
                 std::vector<std::int32_t>(samples.begin(), samples.begin() + 30), any_batch);
  }
  mismatches.ExpectNone();
}

// The abscissa pass alone, by each of its writers this processor runs, over
// runs of lines across every change of the digit count and from random
// lines, in batches of every size: the field and "," of each line, and
// nothing of the ordinate's bytes but the 8 that the writer of 32 bytes a
// line leaves for the ordinate pass to write over.
TEST(SampleLines, EveryAbscissaWriterWritesTheFieldsAndNothingBeyond) {
  struct Writer {
    const char* name;
    void (*write)(LineCursor&, std::size_t, char*);
    std::size_t extra;  // bytes written behind the comma
  };
  std::vector<Writer> writers = {{"16-byte stores", FormatAbscissasAndCommas, 0}};
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2")) {
    writers.push_back({"32-byte stores", FormatAbscissasAndCommasAndMore, 8});
  }
#endif
  std::mt19937_64 random(0x5EED2009);
  std::vector<std::uint64_t> starts;
  for (std::uint64_t power = 1; power <= 10'000'000'000'000'000'000ULL; power *= 10) {
    starts.push_back(std::max<std::uint64_t>(150, power / 20) * 20 - 150 * 20);
    if (power > UINT64_MAX / 10) break;
  }
  for (int i = 0; i < 100 * kScale; ++i) starts.push_back(20 * (random() >> (20 + random() % 30)));
  Mismatches mismatches;
  for (const Writer& writer : writers) {
    for (const std::uint64_t start : starts) {
      LineCursor cursor;
      cursor.sample_counter = start;
      std::size_t line = 0;
      while (line < 400) {
        const auto count = static_cast<std::size_t>(1 + random() % 40);
        std::string text(count * kLineSize, '#');
        writer.write(cursor, count, text.data());
        for (std::size_t j = 0; j < count; ++j, ++line) {
          const std::uint64_t counter = start + kCounterStep * line;
          const std::string where =
              std::string(writer.name) + ", counter " + std::to_string(counter);
          mismatches.Compare(text.substr(j * kLineSize, kAbscissaAndCommaSize),
                             ReferenceLine(counter, 0).substr(0, kAbscissaAndCommaSize), where);
          mismatches.Compare(text.substr(j * kLineSize + kAbscissaAndCommaSize + writer.extra,
                                         kOrdinateAndLineEndSize - writer.extra),
                             std::string(kOrdinateAndLineEndSize - writer.extra, '#'),
                             where + ", beyond");
        }
      }
    }
  }
  mismatches.ExpectNone();
}

}  // namespace
}  // namespace qel
