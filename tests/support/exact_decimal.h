// Exact integer arithmetic on single-precision values, for the tests that
// say what the program's digits are: the nearest single-precision value of
// an exact ratio (how the ordinate is rounded once), and the correctly
// rounded 15 significant digits of a single-precision value (round half to
// even on its exact decimal expansion), beside which the x87 procedure's
// digits are judged. No floating point: a single-precision value is
// M * 2^e, and M * 2^e * 10^q is an integer ratio.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "x87/uint128.h"

namespace qel::testing {

// The single-precision bits nearest to numerator / denominator (both
// positive, the ratio in the normal range), ties to even. The quotient is
// scaled by a power of two until it has 24 bits, with the rest of the
// division kept to round it.
inline std::uint32_t NearestSingleBits(U128 numerator, U128 denominator) {
  int exponent = 0;  // the ratio is numerator * 2^exponent / denominator
  while (numerator < (denominator << 23)) {
    numerator <<= 1;
    --exponent;
  }
  while (numerator >= (denominator << 24)) {
    denominator <<= 1;
    ++exponent;
  }
  auto significand = static_cast<std::uint64_t>(numerator / denominator);
  const U128 twice_rest = (numerator % denominator) << 1;
  if (twice_rest > denominator || (twice_rest == denominator && (significand & 1) != 0)) {
    ++significand;
    if (significand == std::uint64_t{1} << 24) {
      significand >>= 1;
      ++exponent;
    }
  }
  const int biased = exponent + 23 + 127;
  if (biased < 1 || biased > 254) std::abort();  // outside the normal range
  return (static_cast<std::uint32_t>(biased) << 23) |
         (static_cast<std::uint32_t>(significand) & 0x7FFFFFU);
}

// The ordinate of a sample as exact integers: |sample| * 8796093 * 2^-46
// (the scale 0x340637BD), rounded once to single precision, ties to even;
// the sign is the sample's. The product has at most 55 bits.
inline std::uint32_t ExactOrdinateBits(std::int32_t sample) {
  if (sample == 0) return 0;
  const std::uint64_t magnitude =
      sample < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(sample))
                 : static_cast<std::uint64_t>(sample);
  const std::uint64_t product = magnitude * 8796093U;
  int top = static_cast<int>(std::bit_width(product)) - 1;  // product < 2^(top + 1)
  std::uint64_t significand = product << (top < 23 ? 23 - top : 0);
  if (top > 23) {
    const int shift = top - 23;
    significand = product >> shift;
    const std::uint64_t rest = product & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
    if (significand == std::uint64_t{1} << 24) {
      significand >>= 1;
      ++top;
    }
  }
  // The value is significand * 2^(top - 23 - 46).
  const auto bits = (static_cast<std::uint32_t>(top - 46 + 127) << 23) |
                    (static_cast<std::uint32_t>(significand) & 0x7FFFFFU);
  return sample < 0 ? bits | 0x80000000U : bits;
}

// The 15 significant digits of a value: digits * 10^(exponent - 14), digits
// from 10^14 to 10^15 - 1 (0 and exponent 0 for zero).
struct Decimal15 {
  bool negative = false;
  std::uint64_t digits = 0;
  int exponent = 0;
  // Exactly halfway between two 15-digit decimals, before the rounding.
  bool tie = false;
};

inline constexpr std::uint64_t kTenTo14 = 100'000'000'000'000;
inline constexpr std::uint64_t kTenTo15 = 1'000'000'000'000'000;

// The correctly rounded 15 digits of the single-precision value `bits`
// (round half to even), for magnitudes from 10^-13 to 10^15, which hold
// every ordinate (10^-7 to 10^3); aborts outside them.
inline Decimal15 CorrectDecimal15(std::uint32_t bits) {
  Decimal15 result;
  result.negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFFU);
  std::uint64_t significand = bits & 0x7FFFFFU;
  if (biased == 0 && significand == 0) return result;
  if (biased == 0 || biased == 255) std::abort();  // subnormal, infinite, NaN: not ordinates
  significand |= 0x800000U;
  const int two_exponent = biased - 127 - 23;  // the value is significand * 2^two_exponent
  // floor(value * 10^q) for q = 14 - exponent (0 to 27): significand * 5^q,
  // times 2^(two_exponent + q).
  auto scaled = [&](int q, U128& rest, int& shift) {
    std::uint64_t power = 1;  // 5^q, below 2^63
    for (int i = 0; i < q; ++i) power *= 5U;
    const U128 product = U128{significand} * power;
    shift = -(two_exponent + q);
    if (shift <= 0) {
      rest = 0;
      return product << -shift;  // below 10^15 whenever the exponent is right
    }
    rest = product & ((U128{1} << shift) - 1);
    return product >> shift;
  };
  // floor(log10 2^b) or one more, b the binary exponent of the value.
  const int b = static_cast<int>(std::bit_width(significand)) - 1 + two_exponent;
  int exponent = b >= 0 ? b * 78913 / 262144 : -((-b * 78913 + 262143) / 262144);
  U128 rest;
  int shift = 0;
  U128 truncated;
  while (true) {
    if (exponent < -13 || exponent > 14) std::abort();
    truncated = scaled(14 - exponent, rest, shift);
    if (truncated >= U128{kTenTo15}) {
      ++exponent;
    } else if (truncated < U128{kTenTo14}) {
      --exponent;
    } else {
      break;
    }
  }
  auto digits = static_cast<std::uint64_t>(truncated);
  if (shift > 0) {
    const U128 half = U128{1} << (shift - 1);
    result.tie = rest == half;
    if (rest > half || (result.tie && (digits & 1) != 0)) ++digits;
  }
  if (digits == kTenTo15) {
    digits = kTenTo14;
    ++exponent;
  }
  result.digits = digits;
  result.exponent = exponent;
  return result;
}

// The 23-character field of a 15-digit decimal, as the program lays it out.
inline std::string FieldOf(const Decimal15& decimal) {
  std::string field(23, '0');
  field[0] = decimal.negative ? '-' : ' ';
  std::uint64_t digits = decimal.digits;
  for (int i = 16; i >= 1; --i) {
    if (i == 2) continue;
    field[static_cast<std::size_t>(i)] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  field[2] = '.';
  field[17] = 'E';
  field[18] = decimal.exponent < 0 ? '-' : '+';
  int magnitude = std::abs(decimal.exponent);
  for (int i = 22; i >= 19; --i) {
    field[static_cast<std::size_t>(i)] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return field;
}

// The 15 digits and the exponent that a field shows.
inline Decimal15 DecimalOfField(const char* field) {
  Decimal15 decimal;
  decimal.negative = field[0] == '-';
  for (int i = 1; i <= 16; ++i) {
    if (i != 2) decimal.digits = decimal.digits * 10 + static_cast<std::uint64_t>(field[i] - '0');
  }
  int magnitude = 0;
  for (int i = 19; i <= 22; ++i) magnitude = magnitude * 10 + (field[i] - '0');
  decimal.exponent = field[18] == '-' ? -magnitude : magnitude;
  return decimal;
}

// Whether `above` is the 15-digit decimal one unit in the last digit above
// `decimal` in magnitude.
inline bool IsOneAbove(const Decimal15& above, const Decimal15& decimal) {
  if (above.negative != decimal.negative) return false;
  if (decimal.digits == kTenTo15 - 1)
    return above.digits == kTenTo14 && above.exponent == decimal.exponent + 1;
  return above.digits == decimal.digits + 1 && above.exponent == decimal.exponent;
}

}  // namespace qel::testing
