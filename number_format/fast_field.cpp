#include "number_format/fast_field.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "number_format/format_scientific.h"

namespace qel {
namespace {

using fast_field_detail::kTen14;
using fast_field_detail::kTen15;
using fast_field_detail::U128;
using fast_field_detail::WriteField;

constexpr std::uint64_t kTen17 = 100'000'000'000'000'000ULL;
constexpr std::uint64_t kTen18 = 1'000'000'000'000'000'000ULL;

constexpr auto kPowersOfTen = [] {
  struct Table {
    std::uint64_t value[20];
  } table{};
  std::uint64_t p = 1;
  for (int n = 0; n < 20; ++n) {
    table.value[n] = p;
    if (n < 19) p *= 10;
  }
  return table;
}();

// Scaling data of one binary exponent e (magnitude in [2^e, 2^(e+1))) whose
// power 10^m, m = 17 - k, has 0 <= m <= 27.
struct Scale {
  std::uint64_t power;  // 5^m shifted left until bit 63 is set
  int shift;            // -(Z + 64), Z as below
  int k;                // the estimate floor(e * 19728 / 65536)
};

constexpr auto kScales = [] {
  struct Table {
    Scale entry[kFastExponentMax - kFastExponentMin + 1];
  } table{};
  for (int e = kFastExponentMin; e <= kFastExponentMax; ++e) {
    const int k = (e * 19728) >> 16;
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
    table.entry[e - kFastExponentMin] = Scale{power, -(z + 64), k};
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
bool FormatScientificFast(bool negative, std::uint64_t significand, int exponent, char* field) {
  if (exponent < kFastExponentMin || exponent > kFastExponentMax) return false;
  const Scale& scale = kScales.entry[exponent - kFastExponentMin];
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
  // Step 3's rounding to 64 bits; `low` holds the bits below.
  const std::uint64_t round_up =
      (low >> 63) & static_cast<std::uint64_t>(((low << 1) | (high & 1)) != 0);
  high += round_up;
  if (high == 0) [[unlikely]] {  // rounded up to 2^64
    high = std::uint64_t{1} << 63;
    shift -= 1;
  }
  // Step 4: y = high / 2^shift rounded to an integer, ties to even. A
  // negative shift would mean y >= 2^64, far outside [10^17, 10^19).
  if (shift < 0 || shift > 8) [[unlikely]]
    return false;
  std::uint64_t y = high >> shift;
  const std::uint64_t twice_dropped = (high - (y << shift)) << 1;
  const std::uint64_t unit = std::uint64_t{1} << shift;
  y += static_cast<std::uint64_t>(twice_dropped > unit) |
       (static_cast<std::uint64_t>(twice_dropped == unit) & y);
  // Step 5: y / 10 rounded to extended precision, then to an integer. y / 10
  // is below 2^61, so its 64-bit significand keeps at least 3 fraction bits
  // and its fraction r / 10 is held to within 1/16: only r = 5 is a tie, and
  // every other r stays on its side of one half.
  const std::uint64_t quotient = y / 10;
  const std::uint64_t remainder = y - quotient * 10;
  const std::uint64_t corrected =
      quotient + (static_cast<std::uint64_t>(remainder > 5) |
                  (static_cast<std::uint64_t>(remainder == 5) & quotient & 1));
  const bool too_low = y >= kTen18;
  y = too_low ? corrected : y;
  k += too_low ? 1 : 0;
  if (y < kTen17 || y >= kTen18) [[unlikely]]
    return false;
  // Step 7: 18 digits to 15, half up: only digit 16 decides.
  std::uint64_t digits = (y + 500) / 1000;
  if (digits == kTen15) [[unlikely]] {  // fifteen 9s and a carry
    digits = kTen14;
    k += 1;
  }
  WriteField(negative, digits, k, field);
  return true;
}

bool FormatScientificFast(Extended value, char* field) {
  const int biased = BiasedExponent(value);
  if (biased == 0 || biased == kExtendedMaxBiased || (value.significand >> 63) == 0) return false;
  const bool negative = IsNegative(value);
  const int exponent = biased - kExtendedBias;
  return TryFormatScientific(negative, value.significand, exponent, field) ||
         FormatScientificFast(negative, value.significand, exponent, field);
}

// For counter < 10^15 the field shows the exact decimal counter / 1000.
// Let x be counter / 1000 rounded to extended precision, m = 17 - k the
// general path's scaling power and t = counter * 10^(m - 3) the exact scaled
// value, an integer because m >= 6 here (x < 10^12, so k <= 11), and a
// multiple of 10 when m >= 4. The estimate k is the true decimal exponent
// or one less, so 10^17 <= t < 10^19.
//   x differs from counter / 1000 by at most 2^-64 of it, so x * 10^m
//   differs from t by at most t * 2^-64 < 0.543, and its rounding to 64
//   bits adds at most half a unit, 2^-5 below 2^60 and 1/2 below 2^64.
//   - t < 10^18 (< 2^60): the error stays below 0.09, so rounding to an
//     integer gives t itself.
//   - t >= 10^18: the integer y is within 1 of t. If y >= 10^18 the
//     correction takes y / 10 to within 0.1 + 2^-5 of the integer t / 10
//     and rounds to it. If y < 10^18, then t = 10^18 and y = 10^18 - 1,
//     whose 15-digit rounding carries through all digits to 1 and k + 1:
//     the same field as t.
// Either way the 18-digit string is the exact decimal of counter / 1000,
// which has at most 15 significant digits, so digits 16 to 18 are 0 and the
// field shows the decimal digits of counter, padded with zeros, with the
// decimal exponent (number of digits of counter) - 4.
void FormatThousandthsField(std::uint64_t counter, char* field) {
  if (counter >= kTen15) {
    FormatScientific(ExtendedDivide(ExtendedFromUint64(counter), ExtendedFromUint64(1000)), field);
    return;
  }
  if (counter == 0) {
    constexpr std::string_view kZero = " 0.00000000000000E+0000";
    std::memcpy(field, kZero.data(), kZero.size());
    return;
  }
  // Number of decimal digits: from the bit length, one too many at most.
  int length = static_cast<int>((std::bit_width(counter) * 1233) >> 12);  // the count, or one less
  if (counter >= kPowersOfTen.value[length]) ++length;
  WriteField(false, counter * kPowersOfTen.value[15 - length], length - 4, field);
}

void FormatWidenedSingle(bool negative, std::uint32_t significand, int exponent, char* field) {
  if (TryFormatSingle(negative, significand, exponent, field)) return;
  const std::uint64_t widened = std::uint64_t{significand} << 40;
  if (FormatScientificFast(negative, widened, exponent, field)) return;
  FormatScientificGeneral(Extended{widened, static_cast<std::uint16_t>((negative ? 0x8000 : 0) |
                                                                       (exponent + kExtendedBias))},
                          field);
}

}  // namespace qel
