// The exact-power link (number_format/exact_power_path.h) against the
// general procedure over the whole domain it claims: fixed-seed random values
// on every exponent of its range and beyond, and the values where its
// arithmetic changes course (exponent steps, roundings to even, the carry
// through fifteen 9s). Where long double is the x87 format, the processor
// checks the same values as a second opinion.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "number_format/exact_power_path.h"
#include "number_format/format_scientific.h"
#include "tests/support/hex.h"
#include "tests/support/link_checks.h"
#include "tests/support/mismatches.h"
#include "tests/support/reference_line.h"
#include "tests/support/x87_oracle.h"

namespace qel {
namespace {

using testing::GeneralField;
using testing::Hex;
using testing::kIntegerBit;
using testing::kScale;
using testing::Mismatches;
using testing::Value;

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

}  // namespace
}  // namespace qel
