// What the digits of the ordinates are (docs/numbers.md), against exact
// integer arithmetic (tests/support/exact_decimal.h): the ordinate is the
// exact product rounded once to single precision; its field is the x87
// procedure's, which differs from the correctly rounded 15 digits only by
// one unit in the last digit above them; and each field read back as a
// double and rounded to single precision is the ordinate again. The
// documented examples are checked here, by the processor's arithmetic where
// it has the x87 format and by exact integers everywhere, never by the
// program's own output alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "lines/sample_lines.h"
#include "tests/support/exact_decimal.h"
#include "tests/support/mismatches.h"
#include "tests/support/oracle_text.h"

namespace qel::testing {
namespace {

// The ordinate field that the program's line path writes for a sample.
std::string ProgramField(std::int32_t sample) {
  unsigned char bytes[4];
  for (int b = 0; b < 4; ++b)
    bytes[b] = static_cast<unsigned char>(static_cast<std::uint32_t>(sample) >> (8 * b));
  LineCursor cursor;
  std::string line(kOracleLineSize, '?');
  FormatSampleLines(cursor, bytes, 1, line.data());
  return line.substr(24, 23);
}

float SingleOf(std::uint32_t bits) { return OracleSingleFromBits(bits); }

// The whole exact decimal expansion of a single-precision value below 1 in
// magnitude, the digits of significand * 5^n for the value significand * 2^-n
// (n up to 50), without the sign, the point and the leading zeros.
std::string ExactDigits(std::uint32_t bits) {
  const int n = 150 - static_cast<int>((bits >> 23) & 0xFFU);
  U128 digits = (bits & 0x7FFFFFU) | 0x800000U;
  for (int i = 0; i < n; ++i) digits *= 5U;
  std::string text;
  for (; digits != 0; digits /= 10U)
    text.insert(
        text.begin(),
        static_cast<char>('0' + static_cast<int>(static_cast<std::uint64_t>(digits % 10U))));
  return text;
}

TEST(ExactDecimal, TheOrdinateIsTheExactProductRoundedOnce) {
  if (!kHaveX87Oracle) GTEST_SKIP() << "long double is not the x87 format here";
  std::mt19937 random(20261225);
  for (std::int64_t s = -(1 << 17); s < (1 << 17); ++s) {
    const auto sample = static_cast<std::int32_t>(s);
    ASSERT_EQ(ExactOrdinateBits(sample), OracleOrdinateBits(sample)) << sample;
  }
  for (int i = 0; i < 1'000'000; ++i) {
    const auto sample = static_cast<std::int32_t>(random());
    ASSERT_EQ(ExactOrdinateBits(sample), OracleOrdinateBits(sample)) << sample;
  }
  for (const std::int32_t sample : {INT32_MIN, INT32_MAX, (1 << 24) + 1, -(1 << 24) - 1})
    EXPECT_EQ(ExactOrdinateBits(sample), OracleOrdinateBits(sample)) << sample;
}

// The examples of docs/numbers.md: the sample, the field the program
// writes, the correctly rounded field of the same single-precision value.
struct Example {
  std::int32_t sample;
  const char* field;
  const char* correct;
  bool tie;
};
constexpr Example kExamples[] = {
    {1, " 1.24999999684405E-0007", " 1.24999999684405E-0007", false},
    {1000, " 1.25000005937181E-0004", " 1.25000005937181E-0004", false},
    {540445, " 6.75556212663651E-0002", " 6.75556212663651E-0002", false},
    {16777216, " 2.09715199470520E+0000", " 2.09715199470520E+0000", false},
    {16777217, " 2.09715223312378E+0000", " 2.09715223312378E+0000", false},
    {-9422, "-1.17774994578213E-0003", "-1.17774994578212E-0003", false},
    {-522396, "-6.52995035052300E-0002", "-6.52995035052299E-0002", false},
    {1441258810, " 1.80157348632813E+0002", " 1.80157348632812E+0002", true},
    {INT32_MAX, " 2.68435455322266E+0002", " 2.68435455322266E+0002", false},
    {INT32_MIN, "-2.68435455322266E+0002", "-2.68435455322266E+0002", false},
};

TEST(ExactDecimal, TheDocumentedExamples) {
  for (const Example& example : kExamples) {
    const std::uint32_t bits = ExactOrdinateBits(example.sample);
    const Decimal15 correct = CorrectDecimal15(bits);
    EXPECT_EQ(FieldOf(correct), example.correct) << example.sample;
    EXPECT_EQ(correct.tie, example.tie) << example.sample;
    EXPECT_EQ(ProgramField(example.sample), example.field) << example.sample;
    if (kHaveX87Oracle) {
      EXPECT_EQ(OracleOrdinateField(example.sample), example.field);
    }
  }
  // Just below the midpoint of two 15-digit decimals: rounded to 18 digits,
  // the procedure sees the midpoint and rounds up.
  EXPECT_EQ(ExactDigits(ExactOrdinateBits(-522396)), "65299503505229949951171875");
  EXPECT_EQ(ExactDigits(ExactOrdinateBits(-9422)), "1177749945782124996185302734375");
  // 1441258810 * 8796093 * 2^-46 rounds to 180.1573486328125 = 11806792 * 2^-16
  // exactly, halfway between ...812 and ...813.
  EXPECT_EQ(ExactOrdinateBits(1441258810), NearestSingleBits(11806792, 1 << 16));
  // The decimal scale: 540445 * 1.25E-7 = 0.067555625 exactly; rounded to
  // single precision it is the neighbour above the program's ordinate. The
  // exact product with the binary scale, 540445 * 8796093 * 2^-46, lies
  // below their midpoint, 0.067555625 above it.
  const std::uint32_t decimal_scale = NearestSingleBits(540445, 8'000'000);
  EXPECT_EQ(decimal_scale, ExactOrdinateBits(540445) + 1);
  EXPECT_EQ(FieldOf(CorrectDecimal15(decimal_scale)), " 6.75556287169456E-0002");
  if (kHaveX87Oracle) {
    std::string field(23, '?');
    OracleFormatScientific(static_cast<long double>(SingleOf(decimal_scale)), field.data());
    EXPECT_EQ(field, " 6.75556287169456E-0002");
    OracleFormatScientific(540445.0L * static_cast<long double>(SingleOf(0x340637BDU)),
                           field.data());
    EXPECT_EQ(field, " 6.75556248294384E-0002");
    // The abscissas: 0.02 is written as itself, every 50th line is a whole second.
    EXPECT_EQ(OracleAbscissaField(1), " 2.00000000000000E-0002");
    EXPECT_EQ(OracleAbscissaField(50), " 1.00000000000000E+0000");
    EXPECT_EQ(OracleAbscissaField(150), " 3.00000000000000E+0000");
  }
  // The scale 0x340637BD is 8796093 * 2^-46, the single nearest 1.25E-7.
  EXPECT_EQ(NearestSingleBits(1, 8'000'000), 0x340637BDU);
  EXPECT_EQ(ExactOrdinateBits(1), 0x340637BDU);
}

// Over the samples -65536 to 65535: 72 fields differ from the correctly
// rounded digits, each one unit in the last digit above them; the 4 values
// exactly halfway between two 15-digit decimals have an odd 15th digit, so
// both roundings go up there; and every field reads back as its ordinate. The exhaustive sweep
// counts the same over all 2^32 samples.
TEST(ExactDecimal, SmallSamplesDifferFromTheCorrectDigitsOnlyOneAbove) {
  int differ = 0;
  int ties = 0;
  Mismatches mismatches;
  for (std::int32_t sample = -65536; sample < 65536; ++sample) {
    const std::uint32_t bits = ExactOrdinateBits(sample);
    const Decimal15 correct = CorrectDecimal15(bits);
    const std::string field = kHaveX87Oracle ? OracleOrdinateField(sample) : ProgramField(sample);
    if (correct.tie) ++ties;
    if (field != FieldOf(correct)) {
      ++differ;
      if (!IsOneAbove(DecimalOfField(field.c_str()), correct))
        mismatches.Compare(field, FieldOf(correct), "sample " + std::to_string(sample));
    }
    const auto read_back = static_cast<float>(std::strtod(field.c_str(), nullptr));
    if (OracleSingleBits(read_back) != bits)
      mismatches.Compare(field, "a field that reads back", "sample " + std::to_string(sample));
  }
  mismatches.ExpectNone();
  EXPECT_EQ(differ, 72);
  EXPECT_EQ(ties, 4);
}

}  // namespace
}  // namespace qel::testing
