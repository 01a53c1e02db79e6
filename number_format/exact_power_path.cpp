#include "number_format/exact_power_path.h"

#include <cstdint>

#include "number_format/decimal_exponent.h"
#include "number_format/field_writer.h"
#include "number_format/powers_of_ten.h"
#include "x87/uint128.h"

namespace qel {
namespace {

// Whether 10^t <= 2^b, in integers: each power with a negative exponent
// moves to the other side.
constexpr bool PowerOfTenAtMostPowerOfTwo(int t, int b) {
  U128 left = 1;
  U128 right = 1;
  for (int i = 0; i < (t < 0 ? -t : t); ++i) (t < 0 ? right : left) *= 10;
  for (int i = 0; i < (b < 0 ? -b : b); ++i) (b < 0 ? left : right) *= 2;
  return left <= right;
}

// For e of the binades whose scaling power 10^(17 - k) is exact, the
// estimate is the true decimal exponent or one less: 10^k <= 2^e and 2^(e+1) <= 10^(k+2), so every
// magnitude of the binade has the decimal exponent k or k + 1.
constexpr bool EstimateIsTrueOrOneLessOnTheFastRange() {
  for (int e = kExactPowerExponentMin; e <= kExactPowerExponentMax; ++e) {
    const int k = DecimalExponentEstimate(e);
    if (!PowerOfTenAtMostPowerOfTwo(k, e)) return false;
    if (PowerOfTenAtMostPowerOfTwo(k + 2, e + 1) && !(k + 2 == 0 && e + 1 == 0)) return false;
  }
  return true;
}
static_assert(EstimateIsTrueOrOneLessOnTheFastRange());

// Scaling data of one binary exponent e (magnitude in [2^e, 2^(e+1))) whose
// power 10^m, m = 17 - k, has 0 <= m <= 27.
struct ExactPowerScale {
  std::uint64_t power;  // 5^m shifted left until bit 63 is set
  int shift;            // -(Z + 64), Z as below
  int k;                // DecimalExponentEstimate(e)
};

constexpr auto kExactPowerScales = [] {
  struct Table {
    ExactPowerScale entry[kExactPowerExponentMax - kExactPowerExponentMin + 1];
  } table{};
  for (int e = kExactPowerExponentMin; e <= kExactPowerExponentMax; ++e) {
    const int k = DecimalExponentEstimate(e);
    const int m = 17 - k;
    std::uint64_t power = 1;
    for (int i = 0; i < m; ++i) power *= 5;
    int left = 0;
    while ((power >> 63) == 0) {
      power <<= 1;
      ++left;
    }
    // |value| * 10^m = significand * 2^(e - 63) * power * 2^(m - left):
    // the 128-bit product times 2^Z with Z = e - 63 + m - left.
    const int z = e - 63 + m - left;
    table.entry[e - kExactPowerExponentMin] = ExactPowerScale{power, -(z + 64), k};
  }
  return table;
}();

}  // namespace

// The general procedure specialised to 0 <= m <= 27. There every power 10^m
// is exact in extended precision (10^27 = 2^27 * 5^27 and 5^27 < 2^63), so
// the scaling of the general path is one rounding of the exact product
// |value| * 10^m to a 64-bit significand. That product is the 128-bit
// integer significand * (5^m normalised) times a power of two; it lies in
// [2^126, 2^128), so its 64-bit rounding is its top 64 bits, or the 64 bits
// below the top bit, rounded to nearest, ties to even, on the bits below.
// The rounding to an integer, the correction of a low estimate and the
// rounding to 15 digits then follow the general steps one by one in
// integers. Results outside [10^17, 10^18) after the correction, which the
// general path treats on its own terms, are left to it.
bool TryFormatByExactPowerOfTen(bool negative, std::uint64_t significand, int exponent,
                                char* field) {
  if (exponent < kExactPowerExponentMin || exponent > kExactPowerExponentMax) return false;
  const ExactPowerScale& scale = kExactPowerScales.entry[exponent - kExactPowerExponentMin];
  int k = scale.k;
  const U128 product = U128{significand} * scale.power;
  std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
  std::uint64_t low = static_cast<std::uint64_t>(product);
  // Below 2^127 the product has one bit more below the 64 kept: shift it
  // in. (Written without branches: the case is as likely as not.)
  const unsigned below = static_cast<unsigned>(high >> 63) ^ 1U;
  high = (high << below) | ((low >> 63) & below);
  low <<= below;
  int shift = scale.shift + static_cast<int>(below);
  // Step 3, scale: the rounding of the exact product to 64 bits; `low`
  // holds the bits below.
  const std::uint64_t round_up =
      (low >> 63) & static_cast<std::uint64_t>(((low << 1) | (high & 1)) != 0);
  high += round_up;
  if (high == 0) [[unlikely]] {  // rounded up to 2^64
    high = std::uint64_t{1} << 63;
    shift -= 1;
  }
  // Step 4, round to an integer: y = high / 2^shift, ties to even. A
  // negative shift would mean y >= 2^64, far outside [10^17, 10^19).
  if (shift < 0 || shift > 8) [[unlikely]]
    return false;
  std::uint64_t y = high >> shift;
  const std::uint64_t twice_dropped = (high - (y << shift)) << 1;
  const std::uint64_t unit = std::uint64_t{1} << shift;
  y += static_cast<std::uint64_t>(twice_dropped > unit) |
       (static_cast<std::uint64_t>(twice_dropped == unit) & y);
  // Step 5, correct a low estimate: y / 10 rounded to extended precision,
  // then to an integer. y / 10
  // is below 2^61, so its 64-bit significand keeps at least 3 fraction bits
  // and its fraction r / 10 is held to within 1/16: only r = 5 is a tie, and
  // every other r stays on its side of one half.
  const std::uint64_t quotient = y / 10;
  const std::uint64_t remainder = y - quotient * 10;
  const std::uint64_t corrected =
      quotient + (static_cast<std::uint64_t>(remainder > 5) |
                  (static_cast<std::uint64_t>(remainder == 5) & quotient & 1));
  const bool too_low = y >= kTenTo18;
  y = too_low ? corrected : y;
  k += too_low ? 1 : 0;
  if (y < kTenTo17 || y >= kTenTo18) [[unlikely]]
    return false;
  // Step 7, round to 15 digits half up: only digit 16 decides; step 8,
  // write the field.
  WriteRoundedField(negative, (y + 500) / 1000, k, field);
  return true;
}

}  // namespace qel
