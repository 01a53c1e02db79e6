// The links of the field's chains against the general procedure, each over
// the whole domain it claims: fixed-seed random values spread over that
// domain, and the values where its arithmetic changes course (exponent
// steps, roundings to even, the carry through fifteen 9s). Where long
// double is the x87 format, the processor checks the same values as a
// second opinion.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lines/abscissa.h"
#include "lines/ordinate_chain.h"
#include "lines/ordinate_kernels.h"
#include "lines/sample_lines.h"
#include "lines/x86_digits.h"
#include "number_format/decimal_digits.h"
#include "number_format/exact_power_path.h"
#include "number_format/format_scientific.h"
#include "number_format/single_product_path.h"
#include "tests/support/hex.h"
#include "tests/support/mismatches.h"
#include "tests/support/reference_line.h"
#include "tests/support/x87_oracle.h"

namespace qel {
namespace {

using testing::GeneralField;
using testing::Hex;
using testing::Mismatches;
using testing::ReferenceLine;

// Optimised builds check ten times as many random values, unless they run
// under an emulator.
#if defined(NDEBUG) && !defined(QEL2TXT_EMULATED_TESTS)
constexpr int kScale = 10;
#else
constexpr int kScale = 1;
#endif

constexpr std::uint64_t kIntegerBit = kExtendedIntegerBit;

Extended Value(bool negative, int exponent, std::uint64_t significand) {
  return PackExtended(negative, exponent + kExtendedBias, significand);
}

// The chain of an extended value and its first link against the general
// procedure, and that against the processor.
void CompareChain(Mismatches& mismatches, Extended x) {
  const std::string general = GeneralField(x);
  std::string chain(kFieldWidth, '?');
  FormatScientific(x, chain.data());
  mismatches.Compare(chain, general, Hex(x));
  const int biased = BiasedExponent(x);
  if (biased != 0 && biased != kExtendedMaxBiased && (x.significand >> 63) != 0) {
    std::string exact(kFieldWidth, '?');
    if (TryFormatByExactPowerOfTen(IsNegative(x), x.significand, biased - kExtendedBias,
                                   exact.data())) {
      mismatches.Compare(exact, general, "exact power " + Hex(x));
    }
  }
  if (kHaveX87Oracle) {
    std::string processor(kFieldWidth, '?');
    OracleFormatScientific(OracleFromExtended(x), processor.data());
    mismatches.Compare(general, processor, "processor " + Hex(x));
  }
}

// --- Digits -------------------------------------------------------------

std::string Digits16(std::uint64_t x) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIu64, x);
  return text;
}

TEST(DecimalDigits, SixteenDigitsOfEveryFourDigitGroupAndOfRandomValues) {
  Mismatches portable;
  Mismatches sse2;
  auto check = [&](std::uint64_t x) {
    std::string got(16, '?');
    SixteenDigitsPortable(x, got.data());
    portable.Compare(got, Digits16(x), std::to_string(x));
#if defined(__x86_64__)
    SixteenDigitsSse2(x, got.data());
    sse2.Compare(got, Digits16(x), std::to_string(x));
#endif
  };
  // The lane arithmetic of both routines works on groups of four digits
  // (and the portable one on pairs within them): repeating a group in all
  // four places takes every lane through its whole range.
  for (std::uint64_t group = 0; group < 10000; ++group) {
    check(group * 1'000'100'010'001);
  }
  // The split into halves of eight digits and into groups of four.
  for (const std::uint64_t x :
       {std::uint64_t{0}, std::uint64_t{99'999'999}, std::uint64_t{100'000'000},
        std::uint64_t{9'999'999'999'999'999}, std::uint64_t{1'000'000'000'000'000}}) {
    check(x);
  }
  std::mt19937_64 random(0x5EED2001);
  for (int i = 0; i < 200'000 * kScale; ++i) {
    check(random() % 10'000'000'000'000'000);
  }
  portable.ExpectNone();
  sse2.ExpectNone();
}

// --- The exact power of ten ---------------------------------------------------

TEST(ExactPowerOfTen, TakesExactlyTheExponentsWhosePowerOfTenIsExact) {
  char field[kFieldWidth];
  struct Case {
    int exponent;
    std::uint64_t significand;
    bool taken;
    const char* reason;
  } const cases[] = {
      {-33, kIntegerBit, true, "2^-33: k = -10, m = 27, the largest exact power"},
      {-34, kIntegerBit, false, "2^-34: m = 28, 10^28 is not exact"},
      {59, ~std::uint64_t{0}, true, "below 2^60: k = 17, m = 0"},
      {60, kIntegerBit, false, "2^60: m = -1, a division"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryFormatByExactPowerOfTen(false, c.significand, c.exponent, field), c.taken)
        << c.reason;
  }
}

TEST(ExactPowerOfTen, AgreesWithTheGeneralPathOnEveryExponentOfItsRange) {
  std::mt19937_64 random(0x5EED2002);
  Mismatches mismatches;
  for (int exponent = kExactPowerExponentMin - 2; exponent <= kExactPowerExponentMax + 2;
       ++exponent) {
    for (const std::uint64_t significand : {kIntegerBit, ~std::uint64_t{0}}) {
      CompareChain(mismatches, Value(false, exponent, significand));
    }
    for (int i = 0; i < 20'000 * kScale; ++i) {
      std::uint64_t significand = random() | kIntegerBit;
      if (i % 4 == 0) {
        // Short significands: products with exact ties below the 64 bits.
        significand &= ~std::uint64_t{0} << (random() % 64);
      }
      CompareChain(mismatches, Value((i & 1) != 0, exponent, significand));
    }
  }
  // The values no link but the last takes.
  for (const Extended x : {Extended{0, 0}, Extended{1, 0x8000}, Extended{kIntegerBit, 0x7FFF},
                           Extended{kIntegerBit | 1, 0x7FFF}}) {
    CompareChain(mismatches, x);
  }
  mismatches.ExpectNone();
}

// From 2^56 to 2^60 the power is 10^1 or 10^0 and the value's fraction bits
// reach the rounding to an integer, so every rounding step can be given an
// exact tie or its neighbours.
TEST(ExactPowerOfTen, AgreesWithTheGeneralPathAtEachRoundingStep) {
  struct Case {
    std::uint64_t integer;  // the value's integer part
    std::uint64_t half;     // plus half: 1, or 0
    const char* reason;
  } const cases[] = {
      {123'456'789'012'345'678, 1, "round to an integer: a tie, rounds to even (up)"},
      {123'456'789'012'345'677, 1, "round to an integer: a tie, rounds to even (down)"},
      {1'000'000'000'000'000'005, 0, "correct a low estimate: y / 10 ends in .5, to even (down)"},
      {1'000'000'000'000'000'015, 0, "correct a low estimate: y / 10 ends in .5, to even (up)"},
      {1'000'000'000'000'000'006, 0, "correct a low estimate: y / 10 ends in .6"},
      {999'999'999'999'999'999, 1, "rounded up to 10^18, then corrected"},
      {123'456'789'012'345'500, 0, "round to 15 digits: digit 16 is 5, rounds up"},
      {123'456'789'012'345'499, 0, "round to 15 digits: digit 16 is 4, stays"},
      {999'999'999'999'999'500, 0, "round to 15 digits: fifteen 9s then 5, carries to 1 and k + 1"},
      {999'999'999'999'999'499, 1,
       "rounded to an integer, then to 15 digits: fifteen 9s, 4, 9, 9 and a half"},
      {100'000'000'000'000'000, 0, "10^17, the smallest 18-digit y"},
  };
  Mismatches mismatches;
  for (const auto& c : cases) {
    // integer + half/2, exact: at most 61 bits with the half.
    const std::uint64_t twice = 2 * c.integer + c.half;
    const int exponent = 63 - std::countl_zero(twice) - 1;
    const Extended x = Value(false, exponent, twice << std::countl_zero(twice));
    SCOPED_TRACE(c.reason);
    CompareChain(mismatches, x);
    CompareChain(mismatches, Value(true, exponent, x.significand));
  }
  mismatches.ExpectNone();
}

// --- The abscissa ------------------------------------------------------------

TEST(Abscissa, TheExactThousandthsAgreeWithTheGeneralPathForEveryKindOfCounter) {
  Mismatches mismatches;
  auto check = [&mismatches](std::uint64_t counter) {
    std::string chain(kAbscissaAndCommaSize, '?');
    FormatAbscissaAndComma(counter, chain.data());
    const std::string general = GeneralField(testing::ReferenceAbscissa(counter)) + ",";
    mismatches.Compare(chain, general, "counter " + std::to_string(counter));
    std::string exact(kFieldWidth, '?');
    if (TryFormatExactThousandths(counter, exact.data())) {
      mismatches.Compare(exact + ",", general, "exact, counter " + std::to_string(counter));
    } else if (counter < kTenTo15) {
      mismatches.Compare("declined", "taken", "counter " + std::to_string(counter));
    }
    if (kHaveX87Oracle && counter <= static_cast<std::uint64_t>(INT64_MAX)) {
      std::string processor(kFieldWidth, '?');
      OracleFormatScientific(OracleAbscissa(static_cast<std::int64_t>(counter)), processor.data());
      mismatches.Compare(chain, processor + ",", "processor, counter " + std::to_string(counter));
    }
  };
  // The first lines.
  for (std::uint64_t line = 0; line < 100'000 * static_cast<std::uint64_t>(kScale); ++line) {
    check(20 * line);
  }
  // Around every power of ten, where the digit count and the exponent
  // change, on both sides of the bound 10^15 of the exact link, and up to
  // the largest counter.
  for (std::uint64_t power = 1;; power *= 10) {
    for (std::uint64_t d = 0; d <= 100; ++d) {
      check(power + d);
      if (power > d) check(power - d);
    }
    if (power > ~std::uint64_t{0} / 10) break;
  }
  check(~std::uint64_t{0});
  std::mt19937_64 random(0x5EED2003);
  for (int i = 0; i < 200'000 * kScale; ++i) {
    check(20 * (random() >> 24));             // lines up to 2^40
    check(random() % 1'000'000'000'000'000);  // any counter below 10^15
    check(random() >> (random() % 64));       // every magnitude
  }
  mismatches.ExpectNone();
}

// --- The ordinate ---------------------------------------------------------------

// The one-product link (with each digit routine, with and without the line
// end) and the links after it against the general procedure.
class SingleComparison {
 public:
  void Check(bool negative, std::uint32_t significand, int exponent) {
    const Extended x = Value(negative, exponent, std::uint64_t{significand} << 40);
    const std::string general = GeneralField(x);
    std::string field(kFieldWidth + 2, '?');
    if (TryFormatSingleByOneProduct(negative, significand, exponent, field.data())) {
      mismatches_.Compare(field.substr(0, kFieldWidth), general, "one product " + Hex(x));
    }
    if (TryFormatSingleByOneProduct<PortableDigits, true>(negative, significand, exponent,
                                                          field.data())) {
      mismatches_.Compare(field, general + "\r\n", "with line end " + Hex(x));
    }
#if defined(__x86_64__)
    if (TryFormatSingleByOneProduct<Sse2Digits, true>(negative, significand, exponent,
                                                      field.data())) {
      mismatches_.Compare(field, general + "\r\n", "SSE2 digits " + Hex(x));
    }
#endif
    FormatOrdinateStepByStep(negative, Ordinate{significand, exponent}, field.data());
    mismatches_.Compare(field, general + "\r\n", "step by step " + Hex(x));
  }
  void ExpectNone() const { mismatches_.ExpectNone(); }

 private:
  Mismatches mismatches_;
};

TEST(SingleProduct, AgreesOnEverySignificandOfTheBinadesAroundOneTenthAndOneHundred) {
  // [1/16, 1/8) holds 0.1 and [64, 128) holds 100: in both the estimate k is
  // right below the power of ten and one too low above it, so both
  // constants and the switch between them are used. Optimised builds take
  // every significand, others every seventh.
  SingleComparison comparison;
  const std::uint32_t stride = kScale == 10 ? 1 : 7;
  for (const int exponent : {-4, 6}) {
    for (std::uint32_t m = 1U << 23; m < (1U << 24); m += stride) {
      comparison.Check(m % 2 == 0, m, exponent);
    }
  }
  comparison.ExpectNone();
}

TEST(SingleProduct, AgreesOnEveryExponentAndNearEveryBoundary) {
  std::mt19937_64 random(0x5EED2004);
  SingleComparison comparison;
  for (int exponent = kExactPowerExponentMin - 3; exponent <= kExactPowerExponentMax + 3;
       ++exponent) {
    for (const std::uint32_t m : {1U << 23, (1U << 24) - 1}) {
      comparison.Check(false, m, exponent);
    }
    for (int i = 0; i < 5'000 * kScale; ++i) {
      const auto m = static_cast<std::uint32_t>(random() % (1U << 23)) | (1U << 23);
      comparison.Check((i & 1) != 0, m, exponent);
    }
    // Significands whose Z falls next to an integer, where the link
    // declines: the fraction of Z = M * R + 1/2 is the low 64 bits of
    // M * (R * 2^64) + 2^63, so a walk over all M finds them.
    if (exponent < kExactPowerExponentMin || exponent > kExactPowerExponentMax) continue;
    const auto& binade = single_product::kBinades.entry[exponent - kExactPowerExponentMin];
    for (const auto& ratio_128 : binade.ratio) {
      const auto ratio = static_cast<std::uint64_t>(ratio_128);
      std::uint64_t fraction = (ratio << 23) + (std::uint64_t{1} << 63);
      int found = 0;
      for (std::uint32_t m = 1U << 23; m < (1U << 24) && found < 50 * kScale;
           ++m, fraction += ratio) {
        if (fraction + (std::uint64_t{1} << 56) < (std::uint64_t{1} << 57)) {  // within 2^-8
          comparison.Check(false, m, exponent);
          ++found;
        }
      }
    }
    // Both sides of the switches.
    for (const std::uint32_t m : {binade.near_from, binade.too_low_from}) {
      for (std::uint32_t d = 0; d < 3; ++d) {
        if (m - d >= (1U << 23) && m - d < (1U << 24)) comparison.Check(true, m - d, exponent);
        if (m + d < (1U << 24)) comparison.Check(false, m + d, exponent);
      }
    }
  }
  comparison.ExpectNone();
}

// --- The run's lines -------------------------------------------------------------

std::vector<unsigned char> SampleBytes(const std::vector<std::int32_t>& samples) {
  std::vector<unsigned char> bytes(4 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      bytes[4 * i + static_cast<std::size_t>(b)] =
          static_cast<unsigned char>(static_cast<std::uint32_t>(samples[i]) >> (8 * b));
    }
  }
  return bytes;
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

// Every kernel this build has and the processor runs writes what the
// portable kernel writes (itself the chain checked above) and, for a share,
// what the general procedure writes: every group alignment, zeros among the
// lanes, the extremes, and the magnitudes on both sides of every binade's
// switches.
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
                       ReferenceLine(0, samples[i]).substr(kAbscissaAndCommaSize),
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
  // lanes too).
  RecordProperty("kernels_compared", compared.empty() ? "none" : compared);
  std::printf("kernels compared with the portable one: %s\n",
              compared.empty() ? "none" : compared.c_str());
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
