// The fast paths of the field against the general procedure, each over the
// whole domain it claims: fixed-seed random values spread over that domain,
// and the values where its arithmetic changes course (exponent steps,
// roundings to even, the carry through fifteen 9s). Where long double is the
// x87 format, the processor checks the same values as a second opinion.
#include "number_format/fast_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "converter/ordinate_fields.h"
#include "converter/sample_line.h"
#include "number_format/decimal_digits.h"
#include "number_format/format_scientific.h"
#include "tests/x87_oracle.h"

namespace qel {
namespace {

// Optimised builds check ten times as many random values, unless they run
// under an emulator.
#if defined(NDEBUG) && !defined(QEL2TXT_EMULATED_TESTS)
constexpr int kScale = 10;
#else
constexpr int kScale = 1;
#endif

constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

std::string Hex(Extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, x.sign_exponent, x.significand);
  return text;
}

std::string GeneralField(Extended x) {
  std::string field(kFieldWidth, '?');
  FormatScientificGeneral(x, field.data());
  return field;
}

// Collects the first mismatches of a comparison with their inputs.
class Mismatches {
 public:
  void Compare(const std::string& got, const std::string& want, const std::string& input) {
    ++count_;
    if (got != want && ++failures_ <= 10) {
      ADD_FAILURE() << input << ": fast \"" << got << "\", general \"" << want << "\"";
    }
  }
  // The fast fields of x against the general one, and that against the
  // processor: the step-by-step procedure, the fixed-point product where it
  // takes the value, and FormatScientificFast, which combines them.
  void CompareFast(Extended x) {
    const std::string general = GeneralField(x);
    std::string fast(kFieldWidth, '?');
    if (!FormatScientificFast(x, fast.data())) fast = "(declined)";
    Compare(fast, general, Hex(x));
    const int biased = BiasedExponent(x);
    if (biased != 0 && biased != kExtendedMaxBiased && (x.significand >> 63) != 0) {
      const int exponent = biased - kExtendedBias;
      std::string literal(kFieldWidth, '?');
      if (!FormatScientificFast(IsNegative(x), x.significand, exponent, literal.data())) {
        literal = "(declined)";
      }
      Compare(literal, fast, "step by step " + Hex(x));
      std::string product(kFieldWidth, '?');
      if (TryFormatScientific(IsNegative(x), x.significand, exponent, product.data())) {
        Compare(product, general, "product " + Hex(x));
      }
    }
    if (kHaveX87Oracle) {
      std::string processor(kFieldWidth, '?');
      OracleFormatScientific(OracleFromExtended(x), processor.data());
      Compare(general, processor, "processor " + Hex(x));
    }
  }
  void ExpectNone() const { EXPECT_EQ(failures_, 0) << "of " << count_ << " compared"; }

 private:
  int count_ = 0;
  int failures_ = 0;
};

Extended Value(bool negative, int exponent, std::uint64_t significand) {
  return Extended{significand,
                  static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent + kExtendedBias))};
}

// --- Digits -------------------------------------------------------------

std::string Digits16(std::uint64_t x) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIu64, x);
  return text;
}

TEST(DecimalDigits, SixteenDigitsOfEveryFourDigitGroupAndOfRandomValues) {
  Mismatches portable;
  Mismatches fastest;
  auto check = [&](std::uint64_t x) {
    std::string got(16, '?');
    SixteenDigitsPortable(x, got.data());
    portable.Compare(got, Digits16(x), std::to_string(x));
    SixteenDigits(x, got.data());
    fastest.Compare(got, Digits16(x), std::to_string(x));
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
  fastest.ExpectNone();
}

// --- FormatScientificFast ---------------------------------------------------

TEST(FormatScientificFast, TakesExactlyTheExponentsWhosePowerOfTenIsExact) {
  char field[kFieldWidth];
  struct Case {
    Extended value;
    bool taken;
    const char* reason;
  } const cases[] = {
      {Value(false, -33, kIntegerBit), true, "2^-33: k = -10, m = 27, the largest exact power"},
      {Value(false, -34, kIntegerBit), false, "2^-34: m = 28, 10^28 is not exact"},
      {Value(true, 59, ~std::uint64_t{0}), true, "below 2^60: k = 17, m = 0"},
      {Value(false, 60, kIntegerBit), false, "2^60: m = -1, a division"},
      {Extended{0, 0}, false, "zero"},
      {Extended{1, 0x8000}, false, "a denormal"},
      {Extended{kIntegerBit, 0x7FFF}, false, "infinity"},
      {Extended{kIntegerBit | 1, 0x7FFF}, false, "a NaN"},
      {Extended{kIntegerBit >> 1, 0x3FFF}, false, "an unnormal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatScientificFast(c.value, field), c.taken) << c.reason;
  }
}

TEST(FormatScientificFast, AgreesWithTheGeneralPathOnEveryExponentOfItsRange) {
  std::mt19937_64 random(0x5EED2002);
  Mismatches mismatches;
  for (int exponent = -33; exponent <= 59; ++exponent) {
    for (const std::uint64_t significand : {kIntegerBit, ~std::uint64_t{0}}) {
      mismatches.CompareFast(Value(false, exponent, significand));
    }
    for (int i = 0; i < 20'000 * kScale; ++i) {
      std::uint64_t significand = random() | kIntegerBit;
      if (i % 4 == 0) {
        // Short significands: products with exact ties below the 64 bits.
        significand &= ~std::uint64_t{0} << (random() % 64);
      }
      mismatches.CompareFast(Value((i & 1) != 0, exponent, significand));
    }
  }
  mismatches.ExpectNone();
}

// From 2^56 to 2^60 the power is 10^1 or 10^0 and the value's fraction bits
// reach the rounding to an integer, so every rounding step can be given an
// exact tie or its neighbours.
TEST(FormatScientificFast, AgreesWithTheGeneralPathAtEachRoundingStep) {
  struct Case {
    std::uint64_t integer;  // the value's integer part
    std::uint64_t half;     // plus half: 1, or 0
    const char* reason;
  } const cases[] = {
      {123'456'789'012'345'678, 1, "step 4: a tie, rounds to even (up)"},
      {123'456'789'012'345'677, 1, "step 4: a tie, rounds to even (down)"},
      {1'000'000'000'000'000'005, 0, "step 5: y / 10 ends in .5, to even (down)"},
      {1'000'000'000'000'000'015, 0, "step 5: y / 10 ends in .5, to even (up)"},
      {1'000'000'000'000'000'006, 0, "step 5: y / 10 ends in .6"},
      {999'999'999'999'999'999, 1, "step 4 rounds up to 10^18, then step 5"},
      {123'456'789'012'345'500, 0, "step 7: digit 16 is 5, rounds up"},
      {123'456'789'012'345'499, 0, "step 7: digit 16 is 4, stays"},
      {999'999'999'999'999'500, 0, "step 7: fifteen 9s then 5, carries to 1 and k + 1"},
      {999'999'999'999'999'499, 1, "step 4 then step 7: fifteen 9s, 4, 9, 9 and a half"},
      {100'000'000'000'000'000, 0, "10^17, the smallest 18-digit y"},
  };
  Mismatches mismatches;
  for (const auto& c : cases) {
    // integer + half/2, exact: at most 61 bits with the half.
    const std::uint64_t twice = 2 * c.integer + c.half;
    const int exponent = 63 - std::countl_zero(twice) - 1;
    const Extended x = Value(false, exponent, twice << std::countl_zero(twice));
    SCOPED_TRACE(c.reason);
    mismatches.CompareFast(x);
    mismatches.CompareFast(Value(true, exponent, x.significand));
  }
  mismatches.ExpectNone();
}

// --- FormatThousandthsField -------------------------------------------------

TEST(FormatThousandthsField, AgreesWithTheGeneralPathForEveryKindOfCounter) {
  Mismatches mismatches;
  auto check = [&mismatches](std::uint64_t counter) {
    std::string fast(kFieldWidth, '?');
    FormatThousandthsField(counter, fast.data());
    const Extended abscissa = ExtendedDivide(ExtendedFromUint64(counter), ExtendedFromUint64(1000));
    mismatches.Compare(fast, GeneralField(abscissa), "counter " + std::to_string(counter));
    if (kHaveX87Oracle && counter <= static_cast<std::uint64_t>(INT64_MAX)) {
      std::string processor(kFieldWidth, '?');
      OracleFormatScientific(OracleAbscissa(static_cast<std::int64_t>(counter)), processor.data());
      mismatches.Compare(fast, processor, "processor, counter " + std::to_string(counter));
    }
  };
  // The first lines.
  for (std::uint64_t line = 0; line < 100'000 * static_cast<std::uint64_t>(kScale); ++line) {
    check(20 * line);
  }
  // Around every power of ten, where the digit count and the exponent
  // change, on both sides of the bound 10^15 of the integer path, and up to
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

// --- FormatWidenedSingle ------------------------------------------------------

// The single-precision path against the literal procedure (itself checked
// against the general one above) and, for a share, against the general one.
class SingleComparison {
 public:
  void Check(bool negative, std::uint32_t significand, int exponent, bool with_general) {
    std::string fast(kFieldWidth, '?');
    FormatWidenedSingle(negative, significand, exponent, fast.data());
    std::string literal(kFieldWidth, '?');
    const bool taken =
        FormatScientificFast(negative, std::uint64_t{significand} << 40, exponent, literal.data());
    const Extended x = Value(negative, exponent, std::uint64_t{significand} << 40);
    if (!taken) literal = GeneralField(x);
    mismatches_.Compare(fast, literal, "single " + Hex(x));
    std::string product(kFieldWidth, '?');
    if (TryFormatScientific(negative, x.significand, exponent, product.data())) {
      mismatches_.Compare(product, literal, "wide product " + Hex(x));
    }
    std::string line_end(kFieldWidth + 2, '?');
    if (TryFormatSingle<true>(negative, significand, exponent, line_end.data())) {
      mismatches_.Compare(line_end, literal + "\r\n", "with line end " + Hex(x));
    }
    if (with_general) mismatches_.Compare(fast, GeneralField(x), "general " + Hex(x));
  }
  void ExpectNone() const { mismatches_.ExpectNone(); }

 private:
  Mismatches mismatches_;
};

TEST(FormatWidenedSingle, AgreesOnEverySignificandOfTheBinadesAroundOneTenthAndOneHundred) {
  // [1/16, 1/8) holds 0.1 and [64, 128) holds 100: in both the estimate k is
  // right below the power of ten and one too low above it, so both tables
  // and the switch between them are used. Optimised builds take every
  // significand, others every seventh.
  SingleComparison comparison;
  const std::uint32_t stride = kScale == 10 ? 1 : 7;
  for (const int exponent : {-4, 6}) {
    for (std::uint32_t m = 1U << 23; m < (1U << 24); m += stride) {
      comparison.Check(m % 2 == 0, m, exponent, m % 4096 == 0);
    }
  }
  comparison.ExpectNone();
}

TEST(FormatWidenedSingle, AgreesOnEveryExponentAndNearEveryBoundary) {
  std::mt19937_64 random(0x5EED2004);
  SingleComparison comparison;
  for (int exponent = kFastExponentMin - 3; exponent <= kFastExponentMax + 3; ++exponent) {
    for (const std::uint32_t m : {1U << 23, (1U << 24) - 1}) {
      comparison.Check(false, m, exponent, true);
    }
    for (int i = 0; i < 20'000 * kScale; ++i) {
      const auto m = static_cast<std::uint32_t>(random() % (1U << 23)) | (1U << 23);
      comparison.Check((i & 1) != 0, m, exponent, i % 16 == 0);
    }
    // Significands whose Z falls next to an integer, where the fast path
    // hands over to the literal one: the fraction of Z = M * R + 1/2 is the
    // low 64 bits of M * (R * 2^64) + 2^63, so a walk over all M finds them.
    if (exponent < kFastExponentMin || exponent > kFastExponentMax) continue;
    const auto& scale = fast_field_detail::kSingleScales.entry[exponent - kFastExponentMin];
    const auto ratio = static_cast<std::uint64_t>(scale.ratio[0]);
    std::uint64_t fraction = (ratio << 23) + (std::uint64_t{1} << 63);
    int found = 0;
    for (std::uint32_t m = 1U << 23; m < (1U << 24) && found < 100 * kScale;
         ++m, fraction += ratio) {
      if (fraction + (std::uint64_t{1} << 56) < (std::uint64_t{1} << 57)) {  // within 2^-8
        comparison.Check(false, m, exponent, true);
        ++found;
      }
    }
  }
  comparison.ExpectNone();
}

// --- The run's lines -------------------------------------------------------------

// The line by the general procedure alone: the model's division, product
// and rounding to single precision, and FormatScientificGeneral.
std::string ReferenceLine(std::int64_t counter, std::int32_t sample) {
  std::string line(kLineSize, '?');
  FormatScientificGeneral(ExtendedDivide(ExtendedFromInt64(counter), ExtendedFromInt64(1000)),
                          line.data());
  line[kFieldWidth] = ',';
  const std::uint32_t single = ExtendedToSingle(
      ExtendedMultiply(ExtendedFromInt64(sample), ExtendedFromSingle(kSampleScaleBits)));
  FormatScientificGeneral(ExtendedFromSingle(single), line.data() + kFieldWidth + 1);
  line[kLineSize - 2] = '\r';
  line[kLineSize - 1] = '\n';
  return line;
}

class LineComparison {
 public:
  // Writes `count` lines through `cursor` from its counter on and compares
  // each with the reference and with the line written without a cursor.
  template <typename NextSample>
  void Run(LineCursor& cursor, int count, NextSample next_sample) {
    for (int i = 0; i < count; ++i) {
      const std::int64_t counter = cursor.sample_counter;
      const std::int32_t sample = next_sample();
      std::string line(kLineSize + 1, '#');
      FormatSampleLine(cursor, sample, line.data());
      const std::string where =
          "counter " + std::to_string(counter) + ", sample " + std::to_string(sample);
      mismatches_.Compare(line.substr(kLineSize), "#", "wrote past the line, " + where);
      line.resize(kLineSize);
      mismatches_.Compare(line, ReferenceLine(counter, sample), where);
      std::string single(kLineSize, '?');
      FormatSampleLine(counter, sample, single.data());
      mismatches_.Compare(single, line, "without a cursor, " + where);
      mismatches_.Compare(std::to_string(cursor.sample_counter),
                          std::to_string(counter + kCounterStep), "advance, " + where);
    }
  }
  void ExpectNone() const { mismatches_.ExpectNone(); }

 private:
  Mismatches mismatches_;
};

TEST(SampleLines, AgreeWithTheGeneralPathForRandomSamples) {
  std::mt19937_64 random(0x5EED2005);
  LineComparison comparison;
  LineCursor cursor;
  // Any 32-bit sample, and samples of a 24-bit converter.
  comparison.Run(cursor, 1'000'000 * kScale, [&random] {
    const auto raw = static_cast<std::uint32_t>(random());
    return static_cast<std::int32_t>(raw) >> ((raw & 1U) != 0 ? 0 : 8);
  });
  comparison.ExpectNone();
}

TEST(SampleLines, AgreeWithTheGeneralPathForEverySmallSample) {
  LineComparison comparison;
  LineCursor cursor;
  std::int32_t sample = -(1 << 17);
  comparison.Run(cursor, 1 << 18, [&sample] { return sample++; });
  // The ends of the range and the samples around powers of two.
  std::vector<std::int32_t> edges = {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX};
  for (int bit = 17; bit < 31; ++bit) {
    for (int d = -2; d <= 2; ++d) {
      edges.push_back((1 << bit) + d);
      edges.push_back(-(1 << bit) + d);
    }
  }
  std::size_t next = 0;
  comparison.Run(cursor, static_cast<int>(edges.size()), [&] { return edges[next++]; });
  comparison.ExpectNone();
}

TEST(SampleLines, TheCursorFollowsEveryKindOfCounter) {
  std::mt19937_64 random(0x5EED2006);
  LineComparison comparison;
  auto any_sample = [&random] { return static_cast<std::int32_t>(random()); };
  // Runs of lines across every change of the digit count, and so of the
  // exponent, up to the end of the exact range at 10^15 and past it.
  for (std::int64_t power = 1; power <= 1'000'000'000'000'000'000; power *= 10) {
    LineCursor cursor;
    cursor.sample_counter = std::max<std::int64_t>(0, (power / 20 - 150) * 20);
    comparison.Run(cursor, 300, any_sample);
    if (power > INT64_MAX / 10) break;
  }
  // Runs from random lines up to 2^40 and beyond, from counters that are no
  // multiple of 20, from negative counters, and a cursor moved by hand.
  for (int i = 0; i < 200 * kScale; ++i) {
    LineCursor cursor;
    cursor.sample_counter = 20 * static_cast<std::int64_t>(random() >> (20 + random() % 30));
    comparison.Run(cursor, 120, any_sample);
    cursor.sample_counter = static_cast<std::int64_t>(random() >> 24) - (1LL << 39);
    comparison.Run(cursor, 30, any_sample);
  }
  comparison.ExpectNone();
}

// The run's batch path writes what the cursor writes line by line.
TEST(SampleLines, TheBatchWritesTheCursorsLines) {
  std::mt19937_64 random(0x5EED2007);
  Mismatches mismatches;
  for (int round = 0; round < 200 * kScale; ++round) {
    const std::int64_t start = round % 3 == 0 ? 20 * static_cast<std::int64_t>(random() % 200)
                                              : 20 * static_cast<std::int64_t>(random() >> 24);
    const auto count = static_cast<std::size_t>(random() % 700);
    std::vector<unsigned char> bytes(4 * count);
    std::vector<std::int32_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
      samples[i] = static_cast<std::int32_t>(random());
      for (int b = 0; b < 4; ++b) {
        bytes[4 * i + static_cast<std::size_t>(b)] =
            static_cast<unsigned char>(static_cast<std::uint32_t>(samples[i]) >> (8 * b));
      }
    }
    LineCursor batch;
    batch.sample_counter = start;
    std::string text(count * kLineSize + 1, '#');
    FormatSampleLines(batch, bytes.data(), count, text.data());
    const std::string where = "start " + std::to_string(start) + ", count " + std::to_string(count);
    mismatches.Compare(std::to_string(batch.sample_counter),
                       std::to_string(start + kCounterStep * static_cast<std::int64_t>(count)),
                       "counter, " + where);
    LineCursor single;
    single.sample_counter = start;
    std::string want(count * kLineSize + 1, '#');
    for (std::size_t i = 0; i < count; ++i) {
      FormatSampleLine(single, samples[i], want.data() + i * kLineSize);
    }
    mismatches.Compare(text, want, where);
  }
  mismatches.ExpectNone();
}

// The ordinate fields of many lines, eight at a time where the processor
// has the vector lanes, against the one-by-one path (checked above against
// the general procedure) and, for a share, against the general procedure
// itself: every group alignment, zeros among the lanes, the extremes, and
// the magnitudes on both sides of every binade's switches.
TEST(OrdinateFields, TheLanesWriteWhatTheOneByOnePathWrites) {
  SCOPED_TRACE(OrdinateFieldsUseVectors() ? "vector lanes" : "one by one only");
  std::vector<std::int32_t> samples = {0,        1,       -1, INT_MAX, INT_MIN, INT_MIN + 1,
                                       0x8637BD, -0x7FFF, 99, 100,     101};
  for (int bit = 0; bit < 31; ++bit) {
    for (const std::int64_t d : {-1, 0, 1}) {
      samples.push_back(static_cast<std::int32_t>((std::int64_t{1} << bit) + d));
      samples.push_back(static_cast<std::int32_t>(-((std::int64_t{1} << bit) + d)));
    }
  }
  for (int e = -23; e <= 8; ++e) {
    const auto& scale = fast_field_detail::kSingleScales.entry[e - kFastExponentMin];
    for (const std::uint32_t significand : {scale.too_low_from, scale.near_from}) {
      if (significand >= (1U << 24)) continue;  // no switch in this binade
      const std::uint64_t center = (std::uint64_t{significand} << (e + 23)) / 0x8637BD;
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
  std::vector<unsigned char> bytes(4 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      bytes[4 * i + static_cast<std::size_t>(b)] =
          static_cast<unsigned char>(static_cast<std::uint32_t>(samples[i]) >> (8 * b));
    }
  }
  Mismatches mismatches;
  for (std::size_t offset = 0; offset < 8; ++offset) {
    const std::size_t count = samples.size() - offset;
    std::string lanes(count * kLineSize, '#');
    std::string one_by_one(count * kLineSize, '#');
    FormatOrdinateFields(bytes.data() + 4 * offset, count, lanes.data());
    FormatOrdinateFieldsOneByOne(bytes.data() + 4 * offset, count, one_by_one.data());
    for (std::size_t i = 0; i < count; ++i) {
      const std::string got = lanes.substr(i * kLineSize, kLineSize);
      const std::string want = one_by_one.substr(i * kLineSize, kLineSize);
      const std::string input = "sample " + std::to_string(samples[offset + i]);
      mismatches.Compare(got, want, input);
      if (offset == 0 && i % 64 == 0) {
        mismatches.Compare(got.substr(0, kFieldWidth + 2),
                           ReferenceLine(0, samples[i]).substr(kFieldWidthWithComma),
                           "general, " + input);
      }
    }
  }
  mismatches.ExpectNone();
}

}  // namespace
}  // namespace qel
