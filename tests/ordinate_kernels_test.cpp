// The kernels of the ordinate fields (lines/ordinate_kernels.h): every
// kernel this build has and the processor runs writes what the portable one
// writes, and the run takes the fastest.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lines/line_layout.h"
#include "lines/ordinate.h"
#include "lines/ordinate_kernels.h"
#include "number_format/exact_power_path.h"
#include "number_format/single_product_path.h"
#include "tests/support/link_checks.h"
#include "tests/support/mismatches.h"
#include "tests/support/reference_line.h"
#include "tests/support/sample_file.h"

namespace qel {
namespace {

using testing::kScale;
using testing::Mismatches;
using testing::SampleBytes;

// Every kernel this build has and the processor runs writes what the
// portable kernel writes (itself the chain that the tests of its links check) and, for a share,
// what the general procedure writes: every group alignment, zeros among the
// samples of a vector, the extremes, the magnitudes on both sides of every binade's
// switches and those whose ordinates round up to a power of two.
TEST(OrdinateKernels, EveryKernelWritesWhatThePortableOneWrites) {
  std::vector<std::int32_t> samples = {0,        1,       -1, INT_MAX, INT_MIN, INT_MIN + 1,
                                       0x8637BD, -0x7FFF, 99, 100,     101};
  for (int bit = 0; bit < 31; ++bit) {
    for (const std::int64_t d : {-1, 0, 1}) {
      samples.push_back(static_cast<std::int32_t>((std::int64_t{1} << bit) + d));
      samples.push_back(static_cast<std::int32_t>(-((std::int64_t{1} << bit) + d)));
    }
  }
  for (int e = -23; e <= 8; ++e) {
    const auto& binade = single_product::kBinades.entry[e - kExactPowerExponentMin];
    for (const std::uint32_t significand : {binade.too_low_from, binade.near_from}) {
      if (significand >= (1U << 24)) continue;  // no switch in this binade
      const std::uint64_t center = (std::uint64_t{significand} << (e + 23)) / kScaleSignificand;
      for (std::uint64_t m = center - 2; m <= center + 2; ++m) {
        if (m == 0 || m > (std::uint64_t{1} << 31)) continue;
        samples.push_back(static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(m)));
        if (m < (std::uint64_t{1} << 31)) samples.push_back(static_cast<std::int32_t>(m));
      }
    }
  }
  // The magnitudes nearest to 2^(q + 46) / 0x8637BD, whose ordinates lie
  // nearest to the powers of two 2^q and round up to them from below.
  for (int q = -22; q <= 8; ++q) {
    const std::uint64_t center = (std::uint64_t{1} << (q + 46)) / kScaleSignificand;
    for (std::uint64_t m = center - 1; m <= center + 2; ++m) {
      if (m == 0 || m > (std::uint64_t{1} << 31)) continue;
      samples.push_back(static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(m)));
      if (m < (std::uint64_t{1} << 31)) samples.push_back(static_cast<std::int32_t>(m));
    }
  }
  std::mt19937_64 random(0x5EED2008);
  for (int i = 0; i < 100'000 * kScale; ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    samples.push_back(i % 8 == 3 ? 0 : static_cast<std::int32_t>(bits));
    samples.push_back(static_cast<std::int32_t>(bits) >> 8);  // 24-bit samples
  }
  const std::vector<unsigned char> bytes = SampleBytes(samples);
  std::string portable(samples.size() * kLineSize, '#');
  FormatOrdinateFieldsWith(OrdinateKernel::kPortable, bytes.data(), samples.size(),
                           portable.data());
  Mismatches mismatches;
  for (std::size_t i = 0; i < samples.size(); i += 64) {
    mismatches.Compare(portable.substr(i * kLineSize, kOrdinateAndLineEndSize),
                       testing::ReferenceLine(0, samples[i]).substr(kAbscissaAndCommaSize),
                       "general, sample " + std::to_string(samples[i]));
  }
  std::string compared;
  for (const OrdinateKernel kernel : KernelsTheProcessorRuns()) {
    if (kernel == OrdinateKernel::kPortable) continue;
    compared += std::string(compared.empty() ? "" : ", ") + OrdinateKernelName(kernel);
    for (std::size_t offset = 0; offset < 8; ++offset) {
      const std::size_t count = samples.size() - offset;
      std::string fields(count * kLineSize, '#');
      FormatOrdinateFieldsWith(kernel, bytes.data() + 4 * offset, count, fields.data());
      for (std::size_t i = 0; i < count; ++i) {
        mismatches.Compare(fields.substr(i * kLineSize, kOrdinateAndLineEndSize),
                           portable.substr((offset + i) * kLineSize, kOrdinateAndLineEndSize),
                           std::string(OrdinateKernelName(kernel)) + " kernel, sample " +
                               std::to_string(samples[offset + i]));
      }
      // Nothing between the fields: those bytes belong to the abscissas.
      std::size_t written_between = 0;
      for (std::size_t i = 0; i + 1 < count; ++i) {
        const char* between = fields.data() + i * kLineSize + kOrdinateAndLineEndSize;
        written_between += static_cast<std::size_t>(std::count_if(
            between, between + kAbscissaAndCommaSize, [](char c) { return c != '#'; }));
      }
      EXPECT_EQ(written_between, 0U) << OrdinateKernelName(kernel) << " kernel, offset " << offset;
    }
  }
  mismatches.ExpectNone();
  // Which kernels this run compared with the portable one: the processor
  // decides (an x86-64 host with AVX2 runs that kernel, one with AVX-512 the
  // lanes kernel too).
  RecordProperty("kernels_compared", compared.empty() ? "none" : compared);
  std::printf("kernels compared with the portable one: %s\n",
              compared.empty() ? "none" : compared.c_str());
}

// Every count of samples from 0 to 100, each kernel against the portable
// one, with samples the vector link and the one-product link decline (zeros
// and ordinates near an integer) among the first, at the edges of the groups
// of 8 and 32 that the kernels take, and the last: the fields of the samples
// asked for, and not a byte more before, between or behind them.
TEST(OrdinateKernels, EveryCountUpToAHundredAndNothingBeyondItsFields) {
  // Magnitudes whose ordinates the one-product link declines (within its
  // margin of an integer), the first four found from 2^20 on.
  std::vector<std::int32_t> declined;
  for (std::uint32_t magnitude = 1U << 20; declined.size() < 4; ++magnitude) {
    const Ordinate ordinate = OrdinateOf(magnitude);
    char field[kOrdinateAndLineEndSize];
    if (!TryFormatSingleByOneProduct(false, ordinate.significand, ordinate.exponent, field)) {
      declined.push_back(static_cast<std::int32_t>(magnitude));
    }
  }
  std::mt19937_64 random(0xC0FFEE);
  std::vector<std::int32_t> samples(101);
  for (std::int32_t& sample : samples) sample = static_cast<std::int32_t>(random());
  constexpr std::size_t kZeros[] = {0, 7, 31, 64, 99};
  for (const std::size_t place : kZeros) samples[place] = 0;
  samples[1] = declined[0];
  samples[8] = -declined[1];
  samples[32] = declined[2];
  samples[33] = -declined[3];
  samples[63] = -declined[0];
  samples[95] = declined[1];
  const std::vector<unsigned char> bytes = SampleBytes(samples);
  std::string portable(samples.size() * kLineSize, '#');
  FormatOrdinateFieldsWith(OrdinateKernel::kPortable, bytes.data(), samples.size(),
                           portable.data());
  Mismatches mismatches;
  for (const OrdinateKernel kernel : KernelsTheProcessorRuns()) {
    if (kernel == OrdinateKernel::kPortable) continue;
    for (std::size_t count = 0; count < samples.size(); ++count) {
      // The fields start one line into the text, so that a byte written
      // before the first field shows too.
      std::string text((count + 2) * kLineSize, '#');
      FormatOrdinateFieldsWith(kernel, bytes.data(), count, text.data() + kLineSize);
      std::string want((count + 2) * kLineSize, '#');
      for (std::size_t i = 0; i < count; ++i) {
        want.replace((i + 1) * kLineSize, kOrdinateAndLineEndSize,
                     portable.substr(i * kLineSize, kOrdinateAndLineEndSize));
      }
      mismatches.Compare(text, want,
                         std::string(OrdinateKernelName(kernel)) + " kernel, " +
                             std::to_string(count) + " samples");
    }
  }
  mismatches.ExpectNone();
}

// The kernel the run takes is one the processor runs, and the fastest.
TEST(OrdinateKernels, TheChosenKernelIsTheFastestTheProcessorRuns) {
  const OrdinateKernel chosen = ChosenOrdinateKernel();
  EXPECT_TRUE(ProcessorRuns(chosen));
  const std::vector<OrdinateKernel> runs = KernelsTheProcessorRuns();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front(), chosen) << OrdinateKernelName(chosen);
  EXPECT_EQ(runs.back(), OrdinateKernel::kPortable);
}

}  // namespace
}  // namespace qel
