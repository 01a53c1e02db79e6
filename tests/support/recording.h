// Recordings for tests of the run: golden samples with their exact lines,
// and the text that any recording must give.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lines/sample_lines.h"
#include "tests/support/oracle_text.h"

namespace qel::testing {

// Ten samples with their lines 0 to 9, computed with exact rational
// arithmetic.
inline const std::int32_t kGoldenSamples[] = {
    0, 1, -1, 8, 1000, 8000000, 2147483647, -2147483647 - 1, 3886, 13847};
inline const char kGoldenText[] =
    " 0.00000000000000E+0000, 0.00000000000000E+0000\r\n"
    " 2.00000000000000E-0002, 1.24999999684405E-0007\r\n"
    " 4.00000000000000E-0002,-1.24999999684405E-0007\r\n"
    " 6.00000000000000E-0002, 9.99999997475243E-0007\r\n"
    " 8.00000000000000E-0002, 1.25000005937181E-0004\r\n"
    " 1.00000000000000E-0001, 1.00000000000000E+0000\r\n"
    " 1.20000000000000E-0001, 2.68435455322266E+0002\r\n"
    " 1.40000000000000E-0001,-2.68435455322266E+0002\r\n"
    " 1.60000000000000E-0001, 4.85750002553687E-0004\r\n"
    " 1.80000000000000E-0001, 1.73087499570102E-0003\r\n";

inline constexpr std::size_t kHeader = 464;

// A recording: a header of non-zero bytes (never read as samples), the
// samples little-endian, then `trailing` bytes.
inline std::string Recording(const std::vector<std::int32_t>& samples, std::size_t trailing = 0) {
  std::string bytes(kHeader, '\xA5');
  for (const std::int32_t s : samples) {
    const auto u = static_cast<std::uint32_t>(s);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((u >> shift) & 0xFF);
  }
  bytes.append(trailing, '\x7F');
  return bytes;
}

inline std::vector<std::int32_t> GoldenSamples() {
  return std::vector<std::int32_t>(std::begin(kGoldenSamples), std::end(kGoldenSamples));
}

// `count` samples: the golden samples (the values that probe the run's
// arithmetic: both ends of the range, exact ordinates, the rounding cases),
// then fixed-seed random ones over the whole 32-bit range.
inline std::vector<std::int32_t> EdgesThenRandom(std::size_t count, std::uint32_t seed = 7) {
  std::vector<std::int32_t> samples(std::begin(kGoldenSamples), std::end(kGoldenSamples));
  samples.resize(std::min(count, samples.size()));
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
    samples[i] = kGoldenSamples[i % 10] ^ static_cast<std::int32_t>(i / 10);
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
