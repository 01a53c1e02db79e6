// The scientific number field: fixed cases character for character, then
// whole fields against the same procedure run on the processor's arithmetic.
#include "number_format/format_scientific.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

#include "lines/ordinate.h"
#include "tests/support/hex.h"
#include "tests/support/mismatches.h"
#include "tests/support/x87_oracle.h"

namespace qel {
namespace {

// The x87 extended format stores the leading 1 of the significand explicitly as its top bit. With
// this bit alone set, the value is an exact power of two.
constexpr std::uint64_t kIntegerBit = kExtendedIntegerBit;

// The string gets its full width beforehand, because FormatScientific receives only a pointer and
// no length. The question marks make a position that was never written show up in the comparison.
std::string Field(Extended x) {
  std::string field(kFieldWidth, '?');
  FormatScientific(x, field.data());
  return field;
}

using testing::Hex;

// Takes the sign and exponent word first, as such values are usually written, while the members of
// Extended are in the opposite order. The sign is bit 15 and the exponent bias is 16383, so 0x3FFF
// with the integer bit is 1 and 0xBFFF is -1.
constexpr Extended X(std::uint16_t sign_exponent, std::uint64_t significand) {
  return Extended{significand, sign_exponent};
}

// The run's two values, computed with the model as the run computes them.
std::uint32_t Ordinate(std::int32_t sample) {
  // The product is formed in extended precision and then rounded to a single. For sample 8000000
  // it is about 0.9999999975, closer to 1 than to the next single below, so the result is exactly
  // 1 (0x3F800000).
  return ExtendedToSingle(
      ExtendedMultiply(ExtendedFromInt64(sample), ExtendedFromSingle(kSampleScaleBits)));
}

Extended Abscissa(std::int64_t counter) {
  return ExtendedDivide(ExtendedFromInt64(counter), ExtendedFromInt64(1000));
}

// Prefilled like Field, so both sides are compared over the same width. Call it only where
// kHaveX87Oracle holds.
std::string OracleField(Extended x) {
  std::string field(kFieldWidth, '?');
  OracleFormatScientific(OracleFromExtended(x), field.data());
  return field;
}

// A number takes a blank or minus, one digit, the point, 14 digits, E, a sign and four exponent
// digits; INF and NAN are right-aligned in the same 23 characters. Digit 16 decides the rounding:
// 2^-22 is 2.384185791015625E-7, whose final 5 turns ...562 into ...563, where a tie to even would
// leave it.
TEST(FormatScientific, WritesTheFieldOfEachKindOfValue) {
  struct Case {
    Extended value;
    const char* field;
    const char* reason;
  } const cases[] = {
      {X(0x0000, 0), " 0.00000000000000E+0000", "+0"},
      {X(0x8000, 0), "-0.00000000000000E+0000", "-0"},
      {X(0x0000, 0x0000000000000001), " 0.00000000000000E+0000", "a positive denormal"},
      {X(0x8000, 0x7FFFFFFFFFFFFFFF), "-0.00000000000000E+0000", "a negative denormal"},
      {X(0x0000, kIntegerBit), " 0.00000000000000E+0000", "exponent field 0, integer bit set"},
      {X(0x3FF9, 0xA3D70A3D70A3D70A), " 2.00000000000000E-0002", "20 / 1000, just below 0.02"},
      {X(0x3FFF, kIntegerBit), " 1.00000000000000E+0000", "1"},
      {X(0xBFFF, kIntegerBit), "-1.00000000000000E+0000", "-1"},
      {X(0x400D, 0x9C41000000000000), " 2.00005000000000E+0004", "20000.5"},
      {ExtendedFromSingle(0x340637BD), " 1.24999999684405E-0007", "the scale, ordinate of 1"},
      {ExtendedFromSingle(0xB40637BD), "-1.24999999684405E-0007", "ordinate of -1"},
      {ExtendedFromSingle(0x438637BD), " 2.68435455322266E+0002", "ordinate of 2147483647"},
      {ExtendedFromSingle(0x39FEAC43), " 4.85750002553687E-0004",
       "ordinate of 3886: 18 digits end in 500, rounded up again"},
      {ExtendedFromSingle(0x3AE2DE87), " 1.73087499570102E-0003",
       "ordinate of 13847: estimate raised by one"},
      {X(0x3FE9, kIntegerBit), " 2.38418579101563E-0007", "2^-22, a tie at digit 16 rounds up"},
      {X(0x4002, 0x9FFFFFFFFFFFFDC0), " 1.00000000000000E+0001",
       "nearest 9.9999999999999995: carry through fifteen 9s"},
      {X(0x4000, 0xBFFFFFFFFFFFC9F5), " 3.00000000000000E+0000", "nearest 2.999999999999997"},
      {X(0x3FFE, 0xFFFFFFFFFFFFFFFF), " 1.00000000000000E+0000",
       "1 - 2^-64: y rounds to exactly 10^18, then divided by 10"},
      {X(0x7FFE, 0xFFFFFFFFFFFFFFFF), " 1.18973149535723E+4932", "largest finite"},
      {X(0x0001, kIntegerBit), " 3.36210314311209E-4932", "smallest normal"},
      {X(0x0009, kIntegerBit), " 0.86069840463670E-4929",
       "tiny: estimate one too high, 18 digits with a leading zero"},
      {X(0x3D56, kIntegerBit), " 0.99671949510976E-0205",
       "the largest power of two whose estimate is too high"},
      {X(0x7FFF, kIntegerBit), "                    INF", "+infinity"},
      {X(0xFFFF, kIntegerBit), "                   -INF", "-infinity"},
      {X(0x7FFF, 0xC000000000000000), "                    NAN", "quiet NaN"},
      {X(0xFFFF, 0x8000000000000001), "                    NAN", "negative signalling NaN"},
      {X(0x7FFF, 0), "                    NAN", "exponent all ones, significand 0"},
      {X(0xFFFF, 0x4000000000000000), "                    NAN", "integer bit clear"},
      {X(0x4000, 0x4000000000000000), " 1.00000000000000E+0000",
       "unnormal: written by its value, 2 * 0.5"},
      {X(0xC000, 0), "-0.00000000000000E+0000", "unnormal with significand 0"},
      {X(0x0010, 0x0000000000000001), " 0.00000000000000E+0000",
       "unnormal whose value is below the normal range"},
  };
  for (const auto& c : cases) {
    // The bit pattern is printed as well, since several rows expect the same field.
    EXPECT_EQ(Field(c.value), c.field) << c.reason << " " << Hex(c.value);
    // The oracle meets the same table (it cannot take unnormals).
    if (kHaveX87Oracle && !IsUnnormal(c.value)) {
      EXPECT_EQ(OracleField(c.value), c.field) << "processor: " << c.reason;
    }
  }
}

// Checks the single's bits before its text, so a wrong product or rounding can be told apart from
// a wrong conversion to digits.
TEST(FormatScientific, WritesTheRunsOrdinates) {
  struct Case {
    std::int32_t sample;
    std::uint32_t single;
    const char* field;
  } const cases[] = {
      {0, 0x00000000, " 0.00000000000000E+0000"},
      {1, 0x340637BD, " 1.24999999684405E-0007"},
      {-1, 0xB40637BD, "-1.24999999684405E-0007"},
      {8, 0x358637BD, " 9.99999997475243E-0007"},
      {1000, 0x3903126F, " 1.25000005937181E-0004"},
      {8000000, 0x3F800000, " 1.00000000000000E+0000"},
      {2147483647, 0x438637BD, " 2.68435455322266E+0002"},
      {-2147483647 - 1, 0xC38637BD, "-2.68435455322266E+0002"},
      {3886, 0x39FEAC43, " 4.85750002553687E-0004"},
      {13847, 0x3AE2DE87, " 1.73087499570102E-0003"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ordinate(c.sample), c.single) << "sample " << c.sample;
    // The field shows the rounded single widened again, not the extended product. That is why
    // sample 8000000 is written as exactly 1, although the scale itself is slightly below 1.25E-7.
    EXPECT_EQ(Field(ExtendedFromSingle(Ordinate(c.sample))), c.field) << "sample " << c.sample;
  }
}

TEST(FormatScientific, WritesTheRunsAbscissas) {
  struct Case {
    std::int64_t line;
    const char* field;
  } const cases[] = {
      {0, " 0.00000000000000E+0000"},          {1, " 2.00000000000000E-0002"},
      {2, " 4.00000000000000E-0002"},          {50, " 1.00000000000000E+0000"},
      {107374182, " 2.14748364000000E+0006"},  {107374183, " 2.14748366000000E+0006"},
      {1000000000, " 2.00000000000000E+0007"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Field(Abscissa(20 * c.line)), c.field) << "line " << c.line;
  }
}

// --- Against the processor ------------------------------------------------

// The model's field of `x` against the processor's.
void CompareField(testing::Mismatches& mismatches, Extended x, const char* kind) {
  mismatches.Compare(Field(x), OracleField(x), std::string(kind) + " " + Hex(x));
}

// Rounds per test, not fields: the test of the run's values compares four fields in each round.
constexpr int kRandomCases = 200'000;

TEST(FormatScientificAgainstProcessor, RandomBitPatternsOverTheWholeRange) {
  if (!kHaveX87Oracle) {
    // Skipping also leaves the test body, so nothing below reaches the oracle on such a host.
    GTEST_SKIP() << "long double is not the x87 extended format here";
  }
  // The standard fixes this generator's sequence, and the draws are used directly without a
  // library distribution, so a seed gives the same cases everywhere. Adding or reordering a draw
  // changes all cases after it.
  std::mt19937_64 random(0x5EED1001);
  testing::Mismatches mismatches;
  for (int i = 0; i < kRandomCases; ++i) {
    // Every exponent field (0 and all ones included); unnormals are skipped
    // because the processor refuses them as operands.
    const auto sign_exponent = static_cast<std::uint16_t>(random());
    std::uint64_t significand = random();
    if (random() % 4 == 0) {
      // Clears between 0 and 63 low bits. The modulo keeps the shift below 64, where it would be
      // undefined.
      significand &= ~std::uint64_t{0} << (random() % 64);  // short significands: exact ties
    }
    // Exponent field 0 keeps its significand as drawn, which lets denormals through. With the
    // exponent all ones, the set bit leaves an infinity or a NaN.
    if ((sign_exponent & 0x7FFF) != 0) {
      significand |= kIntegerBit;
    }
    CompareField(mismatches, X(sign_exponent, significand), "random");
  }
  mismatches.ExpectNone();
}

TEST(FormatScientificAgainstProcessor, ValuesNearDecimalBoundaries) {
  if (!kHaveX87Oracle) {
    GTEST_SKIP() << "long double is not the x87 extended format here";
  }
  std::mt19937_64 random(0x5EED1002);
  testing::Mismatches mismatches;
  // Values a few units in the last place around d * 10^p, where d is a
  // power of ten (the exponent estimate), 15 nines then 5 (the carry), or a
  // 16-digit number ending in 5 (digit 16 decides).
  for (int i = 0; i < kRandomCases; ++i) {
    // Gives -4932 to 4932, about the decimal range of the format. The cast comes before the
    // subtraction, which would otherwise wrap around in unsigned arithmetic.
    const int p = static_cast<int>(random() % 9865) - 4932;
    std::uint64_t d = 1;
    switch (random() % 3) {
      case 0:
        break;
      case 1:
        // Rounding this to 15 digits carries through all the nines: with p = 0 the field must read
        // 1.00000000000000E+0016, while a value slightly below must keep its nines.
        d = 9'999'999'999'999'995;
        break;
      default:
        // The sum always has 16 digits; dividing and multiplying by 10 clears the last one and 5
        // replaces it. So 1234567890123456 becomes 1234567890123455, a tie at digit 16.
        d = (1'000'000'000'000'000 + random() % 9'000'000'000'000'000) / 10 * 10 + 5;
        break;
    }
    const Extended base = ScaleByPowerOfTen(ExtendedFromUint64(d), p);
    const int biased = BiasedExponent(base);
    // Drops products that left the normal range, such as 16 digits times 10^4932, since they no
    // longer lie near the chosen boundary.
    if (biased == 0 || biased == kExtendedMaxBiased) {
      continue;
    }
    Extended x = base;
    // The draw minus 3 is unsigned and may wrap, but the addition wraps as well, so the net step
    // is -3 to +3 units: a draw of 0 subtracts 3.
    x.significand += random() % 7 - 3;
    // A step across a power of two can clear the top bit and would leave an unnormal. From exactly
    // 1, one unit down gives 0x7FFFFFFFFFFFFFFF; with the bit set again it is a valid number just
    // under 2.
    x.significand |= kIntegerBit;
    if ((random() & 1U) != 0) {
      x.sign_exponent = static_cast<std::uint16_t>(x.sign_exponent | 0x8000U);
    }
    CompareField(mismatches, x, "near a boundary");
  }
  mismatches.ExpectNone();
}

TEST(FormatScientificAgainstProcessor, TheRunsValues) {
  if (!kHaveX87Oracle) {
    GTEST_SKIP() << "long double is not the x87 extended format here";
  }
  std::mt19937_64 random(0x5EED1003);
  testing::Mismatches mismatches;
  // Counts wrong ordinates and abscissas together. Only the first ten are reported one by one, but
  // the count goes on, so the final check shows the full number.
  int value_failures = 0;
  for (int i = 0; i < kRandomCases; ++i) {
    // Ordinates of any 32-bit sample and of 24-bit samples.
    const auto wide = static_cast<std::int32_t>(static_cast<std::uint32_t>(random()));
    // Covers -16777216 to 16777215. Uniform 32-bit samples would rarely be this small, so they are
    // drawn separately.
    const auto narrow = static_cast<std::int32_t>(random() % (1U << 25)) - (1 << 24);
    for (const std::int32_t sample : {wide, narrow}) {
      const std::uint32_t single = Ordinate(sample);
      if (single != OracleOrdinateBits(sample) && value_failures++ < 10) {
        ADD_FAILURE() << "ordinate of " << sample;
      }
      // Both sides format the model's single, even if it was wrong above, so an error in the value
      // does not appear again as an error in the digits.
      CompareField(mismatches, ExtendedFromSingle(single), "ordinate");
    }
    // Abscissas of lines up to 2^40 and of the first lines.
    const std::int64_t lines[] = {static_cast<std::int64_t>(random() >> 24),
                                  static_cast<std::int64_t>(random() % 100'000)};
    for (const std::int64_t line : lines) {
      const Extended abscissa = Abscissa(20 * line);
      const Extended want = OracleToExtended(OracleAbscissa(20 * line));
      // Compares both words bit for bit, because a difference in the last place could vanish in
      // the 15 digits of the field.
      if ((abscissa.significand != want.significand ||
           abscissa.sign_exponent != want.sign_exponent) &&
          value_failures++ < 10) {
        ADD_FAILURE() << "abscissa of line " << line;
      }
      CompareField(mismatches, abscissa, "abscissa");
    }
  }
  EXPECT_EQ(value_failures, 0);
  mismatches.ExpectNone();
}

}  // namespace
}  // namespace qel
