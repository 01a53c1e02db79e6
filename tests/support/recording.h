// Recordings for tests of the run: long runs of samples, and the text that
// any recording must give.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lines/sample_lines.h"
#include "tests/support/golden_lines.h"
#include "tests/support/oracle_text.h"
#include "tests/support/sample_file.h"

namespace qel::testing {

// `count` samples: the golden samples (the values that probe the run's
// arithmetic: both ends of the range, exact ordinates, the rounding cases),
// then fixed-seed random ones over the whole 32-bit range.
inline std::vector<std::int32_t> EdgesThenRandom(std::size_t count, std::uint32_t seed = 7) {
  std::vector<std::int32_t> samples = GoldenSamples(std::min(count, kGoldenCount));
  samples.reserve(count);
  std::mt19937 random(seed);
  while (samples.size() < count) samples.push_back(static_cast<std::int32_t>(random()));
  return samples;
}

// The first `n` samples of a long recording made by repeating the golden
// samples with a slowly changing offset.
inline std::vector<std::int32_t> LongSamples(std::size_t n) {
  std::vector<std::int32_t> samples(n);
  for (std::size_t i = 0; i < n; ++i) {
    samples[i] = kGoldenLines[i % kGoldenCount].sample ^ static_cast<std::int32_t>(i / 10);
  }
  return samples;
}

// The text the run must produce for `samples`, line k for counter 20k.
inline std::string ExpectedText(const std::vector<std::int32_t>& samples) {
  return OracleOutput(Recording(samples));
}

// Compares texts of many lines briefly: the sizes, and the first line that
// differs.
inline ::testing::AssertionResult SameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t line = at / kLineSize;
  auto show = [line](const std::string& text) {
    std::string shown = "[";  // appended, not "[" + ...: g++ 12 -O2 warns falsely there
    shown += text.substr(std::min(text.size(), line * kLineSize), kLineSize);
    return shown + "]";
  };
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
         << at << " (line " << line << "): got " << show(actual) << ", expected " << show(expected);
}

}  // namespace qel::testing
