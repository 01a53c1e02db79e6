// A link of the ordinate's chain: the field of a widened single-precision
// value by one fixed-point product of its significand with a constant of
// its binade, without the step-by-step procedure. Inline, so that the run's
// line code compiles into one piece.
#pragma once

#include <cstdint>

#include "number_format/decimal_exponent.h"
#include "number_format/exact_power_path.h"
#include "number_format/field_writer.h"
#include "number_format/powers_of_ten.h"
#include "x87/uint128.h"

namespace qel {

namespace single_product {

// The value is v = M * 2^(e - 23), M its significand of 24 bits (bit 23
// set), e its binary exponent, k = DecimalExponentEstimate(e), m = 17 - k.
// Let X = |v| * 10^m be the exact scaled value, y the 18-digit integer of
// the general procedure and d its 15 digits. The estimate k is the true
// decimal exponent or one less, so 10^17 <= X < 10^19.
//
// Step 3 rounds X to 64 bits (off by at most X * 2^-64) and step 4 to an
// integer (at most 1/2 more): |y - X| <= 1/2 + X * 2^-64.
//  - X < 10^18 - 500: X * 2^-64 < kBelow18, so y < 10^18 and no correction
//    follows; d = floor((y + 500) / 1000) (digit 16 alone decides, half
//    up), which differs from Z = X / 1000 + 1/2 by less than
//    (1/2 + kBelow18) / 1000.
//  - X >= 10^18 + 500: X * 2^-64 < kBelow19 and y >= 10^18; step 5 takes
//    y / 10 (below 2^61, so its 64-bit rounding keeps 3 fraction bits and
//    moves no fraction r / 10 across one half) to the integer y' nearest to
//    it, |y' - X / 10| <= 1/2 + (1/2 + kBelow19) / 10 < kCorrected; then
//    d = floor((y' + 500) / 1000), within kCorrected / 1000 of
//    Z' = X / 10^4 + 1/2, and k grows by one.
//  - Between the two, X near 10^18, Z lies in [10^15, 10^15 + 1): the
//    link declines.
// So whenever the fraction of Z (or Z') is at least kMargin = 2^-10 away
// from an integer, d is its integer part. The link computes Z = M * R + 1/2
// with R = 2^(e - 23) * 10^(m - 3) (Z' with R / 10), each constant held as
// an integer times 2^-64 rounded to nearest: off by at most half a unit, so
// Z is off by less than M * 2^-65 < 2^-41 (the product of the 24-bit M and a
// constant below 2^92 is kept whole). Where the constant is exact (m >= 3
// for R, m >= 4 for R / 10) and Z is exactly an integer n, X = 1000n - 500
// (or 10^4 n - 5000) is an integer below 2^64, so y = X (and y' = y / 10)
// exactly, and d = n again. Every other value within the margin is left to
// the next link (about 1 in 500 significands).

// The bounds of the argument, as thousandths, checked in integers.
inline constexpr U128 kTwoTo64 = U128{1} << 64;
inline constexpr std::uint64_t kBelow18 = 55;     // 10^18 * 2^-64 < 0.055
inline constexpr std::uint64_t kBelow19 = 543;    // 10^19 * 2^-64 < 0.543
inline constexpr std::uint64_t kCorrected = 610;  // 1/2 + (1/2 + 0.543) / 10 < 0.61
static_assert(U128{kTenTo18} * 1000 < kBelow18 * kTwoTo64);
static_assert(U128{kTenTo18} * 10 * 1000 < kBelow19 * kTwoTo64);
static_assert(10 * 500 + 500 + kBelow19 < 10 * kCorrected);
static_assert(500 + kBelow18 < kCorrected);
// The margin 2^-10 exceeds kCorrected / 10^6 + 2^-41: times 10^6 * 2^41,
// kCorrected * 2^41 + 10^6 < 10^6 * 2^31.
inline constexpr std::uint64_t kMargin = std::uint64_t{1} << 54;  // 2^-10 in 0.64 fixed point
static_assert((U128{kCorrected} << 41) + 1'000'000 < U128{1'000'000} << 31);

// The constants of binade e: R * 2^64 and R / 10 * 2^64, rounded to
// nearest; the estimate k; whether both are exact; and where the
// significands switch. The whole part of M * R + 1/2 grows with M, so the
// significands whose estimate is one too low (whole part above 10^15) are
// those from `too_low_from` on, and those with X near 10^18 (whole part
// exactly 10^15) the `near_count` ones from `near_from`: the table tells
// which constant applies before the product is formed.
struct BinadeConstants {
  U128 ratio[2];  // R, R / 10
  int k;
  bool exact;
  std::uint32_t near_from;
  std::uint32_t near_count;
  std::uint32_t too_low_from;
};

// 2^a * 10^p rounded to nearest (half up), for a >= 0.
constexpr U128 RoundedPowers(int a, int p) {
  U128 value = U128{1} << a;
  for (int i = 0; i < p; ++i) value *= 10;
  U128 divisor = 1;
  for (int i = 0; i < -p; ++i) divisor *= 10;
  return (value + divisor / 2) / divisor;
}

// The integer part of M * ratio + 1/2 in 64.64 fixed point.
constexpr std::uint64_t WholePartHalfUp(std::uint32_t significand, U128 ratio) {
  return static_cast<std::uint64_t>((U128{significand} * ratio + (U128{1} << 63)) >> 64);
}

// The first significand of [2^23, 2^24) whose whole part reaches `bound`
// (or 2^24 if none does): a bisection, as the whole part grows with M.
constexpr std::uint32_t FirstSignificandReaching(U128 ratio, std::uint64_t bound) {
  std::uint32_t low = 1U << 23;  // the answer lies in [low, high]
  std::uint32_t high = 1U << 24;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (WholePartHalfUp(middle, ratio) >= bound) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

struct BinadeTable {
  BinadeConstants entry[kExactPowerExponentMax - kExactPowerExponentMin + 1];
};

inline constexpr BinadeTable kBinades = [] {
  BinadeTable table{};
  for (int e = kExactPowerExponentMin; e <= kExactPowerExponentMax; ++e) {
    const int k = DecimalExponentEstimate(e);
    const int m = 17 - k;
    // R * 2^64 = 2^(e - 23 + 64) * 10^(m - 3), with e - 23 + 64 >= 8.
    const U128 ratio = RoundedPowers(e + 41, m - 3);
    const U128 ratio_tenth = RoundedPowers(e + 41, m - 4);
    const std::uint32_t near_from = FirstSignificandReaching(ratio, kTenTo15);
    const std::uint32_t too_low_from = FirstSignificandReaching(ratio, kTenTo15 + 1);
    table.entry[e - kExactPowerExponentMin] = BinadeConstants{
        {ratio, ratio_tenth}, k, m >= 4, near_from, too_low_from - near_from, too_low_from};
  }
  return table;
}();

// Every constant below 2^92, so that the product with a 24-bit significand
// fits 116 bits.
constexpr bool ConstantsBelow92Bits() {
  for (const BinadeConstants& binade : kBinades.entry) {
    if ((binade.ratio[0] >> 92) != 0 || (binade.ratio[1] >> 92) != 0) return false;
  }
  return true;
}
static_assert(ConstantsBelow92Bits());

}  // namespace single_product

// Writes the field of the widened single-precision value
// (-1)^negative * significand * 2^(exponent - 23) (significand of 24 bits,
// bit 23 set) and returns true; declines (false, nothing written) outside
// kExactPowerExponentMin..kExactPowerExponentMax, for X near 10^18 and
// within the margin of an integer, as argued above. With kLineEnd, CR LF
// follows the field. `Digits` writes the digits (field_writer.h).
template <typename Digits = PortableDigits, bool kLineEnd = false>
inline bool TryFormatSingleByOneProduct(bool negative, std::uint32_t significand, int exponent,
                                        char* field) {
  using namespace single_product;
  if (exponent < kExactPowerExponentMin || exponent > kExactPowerExponentMax) [[unlikely]] {
    return false;
  }
  const BinadeConstants& binade = kBinades.entry[exponent - kExactPowerExponentMin];
  if (significand - binade.near_from < binade.near_count) [[unlikely]] {
    return false;  // X near 10^18
  }
  // Z > 10^15 + 1 means X >= 10^18 + 500: the estimate was one too low.
  // The constant is chosen by an index, not a branch: whether a significand
  // lies above the switch is as likely as not in the binades that hold one.
  const bool too_low = significand >= binade.too_low_from;
  const U128 z = U128{significand} * binade.ratio[too_low ? 1 : 0] + (U128{1} << 63);
  const auto digits = static_cast<std::uint64_t>(z >> 64);
  const auto fraction = static_cast<std::uint64_t>(z);
  if (fraction + kMargin < 2 * kMargin && (fraction != 0 || !binade.exact)) [[unlikely]] {
    return false;
  }
  WriteRoundedField<Digits, kLineEnd>(negative, digits, binade.k + (too_low ? 1 : 0), field);
  return true;
}

}  // namespace qel
