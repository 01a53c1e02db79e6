#include "number_format/format_scientific.h"

#include <bit>
#include <cassert>
#include <cstdint>

#include "number_format/fast_field.h"

namespace qel {

namespace {

constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kTenTo15 = 1'000'000'000'000'000;
constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000;

constexpr std::uint64_t kSmallPowersOfTen[8] = {1,      10,      100,       1000,
                                                10'000, 100'000, 1'000'000, 10'000'000};

// Writes `text` right-justified into the 23 positions.
void WriteShortText(const char* text, std::size_t length, char* field) {
  const std::size_t blanks = kFieldWidth - length;
  for (std::size_t i = 0; i < blanks; ++i) {
    field[i] = ' ';
  }
  for (std::size_t i = 0; i < length; ++i) {
    field[blanks + i] = text[i];
  }
}

// Writes the finite field: sign, the 15 digits of `digits` (below 10^15,
// leading zeros kept) as d.dddddddddddddd, then E, the sign of k and |k| in
// four digits.
void WriteField(bool negative, std::uint64_t digits, int k, char* field) {
  field[0] = negative ? '-' : ' ';
  char text[15];
  for (int i = 14; i >= 0; --i) {
    text[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  field[1] = text[0];
  field[2] = '.';
  for (int i = 1; i < 15; ++i) {
    field[2 + i] = text[i];
  }
  field[17] = 'E';
  field[18] = k < 0 ? '-' : '+';
  const auto magnitude = static_cast<unsigned>(k < 0 ? -k : k);
  field[19] = static_cast<char>('0' + magnitude / 1000 % 10);
  field[20] = static_cast<char>('0' + magnitude / 100 % 10);
  field[21] = static_cast<char>('0' + magnitude / 10 % 10);
  field[22] = static_cast<char>('0' + magnitude % 10);
}

}  // namespace

Extended ScaleByPowerOfTen(Extended value, int m) {
  const Extended& kTenTo4096 = kScalePowersOfTen[9];
  // Step 1: at most one product or quotient with 10^4096.
  if (m > 4096) {
    value = ExtendedMultiply(value, kTenTo4096);
    m -= 4096;
  } else if (m < -4096) {
    value = ExtendedDivide(value, kTenTo4096);
    m += 4096;
  }
  // Step 2.
  if (m == 0) {
    return value;
  }
  // Step 3: P from 10^(|m| mod 8) and the constants of the bits of |m| / 8.
  const unsigned magnitude = static_cast<unsigned>(m < 0 ? -m : m);
  assert(magnitude <= 4096);
  Extended power = ExtendedFromUint64(kSmallPowersOfTen[magnitude % 8]);
  unsigned bits = magnitude / 8;
  for (int j = 0; bits != 0; ++j, bits >>= 1) {
    if ((bits & 1U) != 0) {
      power = ExtendedMultiply(power, kScalePowersOfTen[j]);
    }
  }
  // Step 4.
  return m > 0 ? ExtendedMultiply(value, power) : ExtendedDivide(value, power);
}

void FormatScientificGeneral(Extended value, char* field) {
  const bool negative = IsNegative(value);
  int biased = BiasedExponent(value);
  if (biased == kExtendedMaxBiased) {
    if (value.significand != kIntegerBit) {
      WriteShortText("NAN", 3, field);
    } else if (negative) {
      WriteShortText("-INF", 4, field);
    } else {
      WriteShortText("INF", 3, field);
    }
    return;
  }
  // An unnormal (integer bit clear, exponent field neither 0 nor all ones)
  // is never produced by the converter. It is written by its value: its
  // significand is normalised, and if that leaves the normal range (or the
  // significand is 0) it is written as zero, like a denormal.
  if (biased != 0 && (value.significand & kIntegerBit) == 0) {
    const int shift = std::countl_zero(value.significand);
    if (value.significand == 0 || shift >= biased) {
      biased = 0;
    } else {
      biased -= shift;
      value.significand <<= shift;
    }
  }
  if (biased == 0) {
    WriteField(negative, 0, 0, field);
    return;
  }
  // Step 1: the magnitude lies in [2^e, 2^(e+1)).
  const int e = biased - kExtendedBias;
  // Step 2: k = floor(e * 19728 / 65536); >> on a negative int is an
  // arithmetic shift, which rounds toward minus infinity.
  int k = (e * 19728) >> 16;
  // Step 3: y = |value| * 10^(17 - k).
  const Extended magnitude{value.significand, static_cast<std::uint16_t>(biased)};
  Extended y = ScaleByPowerOfTen(magnitude, 17 - k);
  // Step 4.
  y = ExtendedRoundToInteger(y);
  // Step 5: an estimate one too low gives 19 digits.
  if (ExtendedCompare(y, ExtendedFromUint64(kTenTo18)) >= 0) {
    y = ExtendedRoundToInteger(ExtendedDivide(y, ExtendedFromUint64(10)));
    ++k;
  }
  // Step 6: the 18 digits of y, a leading zero kept.
  const std::uint64_t digits18 = ExtendedToUint64(y);
  assert(digits18 < kTenTo18);
  // Step 7: keep 15 digits; digit 16 alone decides, 5 or more rounds up.
  std::uint64_t digits15 = digits18 / 1000;
  if (digits18 / 100 % 10 >= 5) {
    ++digits15;
    if (digits15 == kTenTo15) {  // the carry passed all fifteen 9s
      digits15 = kTenTo15 / 10;
      ++k;
    }
  }
  // Step 8.
  WriteField(negative, digits15, k, field);
}

void FormatScientific(Extended value, char* field) {
  if (!FormatScientificFast(value, field)) FormatScientificGeneral(value, field);
}

}  // namespace qel
