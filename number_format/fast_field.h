// Fast paths of the scientific field for the values of the conversion run.
//
// Each function here writes exactly the 23 characters that FormatScientific
// writes for the same value; tests/fast_path_test.cpp compares them with
// the general procedure over the whole domain each one claims. The hot ones
// are inline so that the run's line code compiles into one piece.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "number_format/decimal_digits.h"
#include "platform/extended.h"
#include "platform/uint128.h"

namespace qel {

// --- The literal procedure for exact powers of ten --------------------------

// Binary exponents e (magnitude in [2^e, 2^(e+1))) whose scaling power
// 10^m, m = 17 - floor(e * 19728 / 65536), has 0 <= m <= 27: every such
// power is exact in extended precision.
inline constexpr int kFastExponentMin = -33;  // k = -10, m = 27
inline constexpr int kFastExponentMax = 59;   // k = 17, m = 0

// The field of the normal value (-1)^negative * significand * 2^(exponent - 63)
// (bit 63 of `significand` set) for kFastExponentMin <= exponent <=
// kFastExponentMax, that is magnitudes from about 1.2E-10 to 1.2E+18: the
// general procedure step by step in integers. Returns false, and writes
// nothing, for any other exponent.
bool FormatScientificFast(bool negative, std::uint64_t significand, int exponent, char* field);

// The same for an extended value; false for zero, denormals, unnormals,
// infinities, NaNs and magnitudes outside the range above.
bool FormatScientificFast(Extended value, char* field);

// --- The abscissa ------------------------------------------------------------

// The field of counter / 1000 divided in extended precision, the abscissa
// of the run. Any counter; those below 10^15 take a path without any
// floating-point step.
void FormatThousandthsField(std::uint64_t counter, char* field);

// --- Shared pieces of the inline paths ---------------------------------------

namespace fast_field_detail {

using U128 = Uint128;

inline constexpr std::uint64_t kTen14 = 100'000'000'000'000ULL;
inline constexpr std::uint64_t kTen15 = 1'000'000'000'000'000ULL;
inline constexpr int kFieldWidthDetail = 23;

// "E+0007", "E-0007" and so on for the exponents the fast paths reach,
// each padded to 8 bytes.
inline constexpr int kExponentTextMin = -16;
inline constexpr int kExponentTextMax = 23;
struct ExponentTexts {
  char text[kExponentTextMax - kExponentTextMin + 1][8];
};
inline constexpr ExponentTexts kExponentTexts = [] {
  ExponentTexts table{};
  for (int k = kExponentTextMin; k <= kExponentTextMax; ++k) {
    char* text = table.text[k - kExponentTextMin];
    const int magnitude = k < 0 ? -k : k;
    text[0] = 'E';
    text[1] = k < 0 ? '-' : '+';
    text[2] = '0';
    text[3] = '0';
    text[4] = static_cast<char>('0' + magnitude / 10);
    text[5] = static_cast<char>('0' + magnitude % 10);
  }
  return table;
}();

// "E+0007\r\n" and so on: the exponent texts followed by the line end, for
// a field at the end of a line.
struct ExponentLineEnds {
  char text[kExponentTextMax - kExponentTextMin + 1][8];
};
inline constexpr ExponentLineEnds kExponentLineEnds = [] {
  ExponentLineEnds table{};
  for (int i = 0; i <= kExponentTextMax - kExponentTextMin; ++i) {
    for (int j = 0; j < 6; ++j) table.text[i][j] = kExponentTexts.text[i][j];
    table.text[i][6] = '\r';
    table.text[i][7] = '\n';
  }
  return table;
}();

// Writes the finite field from its sign, its 15 digits (10^14 <= digits <
// 10^15) and its decimal exponent (kExponentTextMin <= k <=
// kExponentTextMax); with kLineEnd, CR LF behind it.
template <bool kLineEnd = false>
inline void WriteField(bool negative, std::uint64_t digits, int k, char* field) {
  // field[1..16] = "0" and the 15 digits; then the first digit moves one
  // place to the left, over the "0", and the point takes its place.
  SixteenDigits(digits, field + 1);
  field[0] = negative ? '-' : ' ';
  field[1] = field[2];
  field[2] = '.';
  if constexpr (kLineEnd) {
    std::memcpy(field + 17, kExponentLineEnds.text[k - kExponentTextMin], 8);
  } else {
    std::memcpy(field + 17, kExponentTexts.text[k - kExponentTextMin], 6);
  }
}

// WriteField for digits rounded half up to 15 places, which reach 10^15
// when the carry passed fifteen 9s: then the digits read 1 and the exponent
// grows by one.
template <bool kLineEnd = false>
inline void WriteRoundedField(bool negative, std::uint64_t digits, int k, char* field) {
  if (digits == kTen15) [[unlikely]] {
    digits = kTen14;
    k += 1;
  }
  WriteField<kLineEnd>(negative, digits, k, field);
}

// For a significand M (64 bits, bit 63 set) in binade e, the field's digits
// come from Z = |value| * 10^m / 1000 + 1/2 = M * R + 1/2, where
// R = 2^(e - 63) * 10^(m - 3); when the estimate k is one too low
// (|value| * 10^m >= 10^18) from Z' = M * R / 10 + 1/2 instead. The tables
// hold R and R / 10 times 2^128, rounded to integers (exact where m >= 4).
struct Scale {
  U128 ratio;        // R * 2^128, below 2^116
  U128 ratio_tenth;  // R / 10 * 2^128
  int k;
  bool exact;  // both ratios exact (m >= 4)
};
struct Scales {
  Scale entry[kFastExponentMax - kFastExponentMin + 1];
};
// 2^(e + 65) * 10^p rounded to nearest (half up), for e + 65 >= 0.
constexpr U128 ScaledPowerOfTen(int e, int p) {
  U128 value = U128{1} << (e + 65);
  for (int i = 0; i < p; ++i) value *= 10;
  U128 divisor = 1;
  for (int i = 0; i < -p; ++i) divisor *= 10;
  return (value + divisor / 2) / divisor;
}
inline constexpr Scales kScales = [] {
  Scales table{};
  for (int e = kFastExponentMin; e <= kFastExponentMax; ++e) {
    const int k = (e * 19728) >> 16;
    const int m = 17 - k;
    table.entry[e - kFastExponentMin] =
        Scale{ScaledPowerOfTen(e, m - 3), ScaledPowerOfTen(e, m - 4), k, m >= 4};
  }
  return table;
}();

// M * ratio / 2^64 + 2^63, in 64.64 fixed point M * R + 1/2; `exact` tells
// whether the bits below were all 0.
inline U128 FixedPointHalfUp(std::uint64_t significand, U128 ratio, bool& exact) {
  const U128 low = U128{significand} * static_cast<std::uint64_t>(ratio);
  const U128 high = U128{significand} * static_cast<std::uint64_t>(ratio >> 64);
  exact = static_cast<std::uint64_t>(low) == 0;
  return high + (low >> 64) + (U128{1} << 63);
}

// The same constants for a single-precision significand M (24 bits):
// R * 2^64 and R / 10 * 2^64 with R = 2^(e - 23) * 10^(m - 3), below 2^92,
// so that M * R + 1/2 in 64.64 fixed point is one product kept whole.
//
// The integer part of M * R + 1/2 grows with M, so the significands whose
// estimate k is one too low (integer part above 10^15) are those from
// `too_low_from` on, and those with X near 10^18 (integer part exactly
// 10^15) the `near_count` ones from `near_from`: the table tells which
// constant applies before the product is formed.
struct SingleScale {
  U128 ratio[2];  // R, R / 10
  int k;
  bool exact;
  std::uint32_t near_from;
  std::uint32_t near_count;
  std::uint32_t too_low_from;
};
struct SingleScales {
  SingleScale entry[kFastExponentMax - kFastExponentMin + 1];
};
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
inline constexpr SingleScales kSingleScales = [] {
  SingleScales table{};
  for (int e = kFastExponentMin; e <= kFastExponentMax; ++e) {
    // 2^(e - 23) * 2^64 = 2^(e + 65) / 2^24: the constants above, exact
    // multiples of 2^24 wherever they are exact.
    const Scale& wide = kScales.entry[e - kFastExponentMin];
    const U128 ratio = (wide.ratio + (U128{1} << 23)) >> 24;
    const std::uint32_t near_from = FirstSignificandReaching(ratio, kTen15);
    const std::uint32_t too_low_from = FirstSignificandReaching(ratio, kTen15 + 1);
    table.entry[e - kFastExponentMin] =
        SingleScale{{ratio, (wide.ratio_tenth + (U128{1} << 23)) >> 24},
                    wide.k,
                    wide.exact,
                    near_from,
                    too_low_from - near_from,
                    too_low_from};
  }
  return table;
}();

}  // namespace fast_field_detail

// --- Digits by one fixed-point product ------------------------------------------

// The field of the normal value (-1)^negative * significand * 2^(exponent - 63)
// (bit 63 set), for kFastExponentMin <= exponent <= kFastExponentMax,
// without the step-by-step procedure; returns false, having written
// nothing, for the rare values that need it. With kLineEnd, CR LF follows
// the field.
//
// Let X = |value| * 10^m be the exact scaled value, y the 18-digit integer
// of the general procedure and d its 15 digits.
//   y comes from X by a rounding to 64 bits (off by at most X * 2^-64) and a
//   rounding to an integer (at most 1/2), so |y - X| <= 1/2 + X * 2^-64.
//   The estimate k is the true decimal exponent or one less, so
//   10^17 <= X < 10^19.
//   - X < 10^18 - 500: y < 10^18, and d = floor((y + 500) / 1000). That
//     differs from Z = X / 1000 + 1/2 by at most (1/2 + 0.055) / 1000.
//   - X >= 10^18 + 500: y >= 10^18; step 5 gives y' = y / 10 rounded to an
//     integer (the rounding of y / 10 to 64 bits cannot move it across a
//     half, see FormatScientificFast), |y' - X / 10| <= 1/2 + (1/2 + 0.543)
//     / 10, and d = floor((y' + 500) / 1000), within 0.61 / 1000 of
//     Z' = X / 10^4 + 1/2; k grows by one.
// So whenever the fraction of Z (or Z') is at least 2^-10 > 0.61 / 1000 away
// from an integer, d is its integer part: one product of M with a constant
// of the binade. The constants are exact or within half a unit of 2^-128,
// and the product drops bits below 2^-64, which moves Z by less than 2^-63.
// When the constant is exact, no bit is dropped and Z (or Z') is exactly an
// integer, X is an integer below 2^64, so y = X (and y' = y / 10) exactly,
// and d is that integer again. The rare values near a boundary (about 1 in
// 500 of all significands, fewer of the run's ordinates) and those with X
// near 10^18 are left to the step-by-step procedure.
template <bool kLineEnd = false>
inline bool TryFormatScientific(bool negative, std::uint64_t significand, int exponent,
                                char* field) {
  using namespace fast_field_detail;
  if (exponent < kFastExponentMin || exponent > kFastExponentMax) [[unlikely]] {
    return false;
  }
  const Scale& scale = kScales.entry[exponent - kFastExponentMin];
  bool exact = false;
  U128 z = FixedPointHalfUp(significand, scale.ratio, exact);
  auto whole = static_cast<std::uint64_t>(z >> 64);
  // Z > 10^15 + 1 means X >= 10^18 + 500: the estimate was one too low.
  const bool too_low = whole > kTen15;
  if (whole == kTen15) [[unlikely]]
    return false;  // X near 10^18
  if (too_low) z = FixedPointHalfUp(significand, scale.ratio_tenth, exact);
  const std::uint64_t digits = static_cast<std::uint64_t>(z >> 64);
  const auto fraction = static_cast<std::uint64_t>(z);
  constexpr std::uint64_t kMargin = std::uint64_t{1} << 54;  // 2^-10
  if (fraction + kMargin < 2 * kMargin && (fraction != 0 || !exact || !scale.exact)) [[unlikely]] {
    return false;
  }
  const int k = scale.k + (too_low ? 1 : 0);
  WriteRoundedField<kLineEnd>(negative, digits, k, field);
  return true;
}

// TryFormatScientific for the widened single-precision value
// (-1)^negative * significand * 2^(exponent - 23), significand of 24 bits
// (bit 23 set): the same argument, with the product of the 24-bit
// significand and a constant of at most 92 bits kept whole, so that no bit
// is dropped, and constants within half a unit of 2^-64 (exact where m >= 4),
// which moves Z by less than 2^-40.
template <bool kLineEnd = false>
inline bool TryFormatSingle(bool negative, std::uint32_t significand, int exponent, char* field) {
  using namespace fast_field_detail;
  if (exponent < kFastExponentMin || exponent > kFastExponentMax) [[unlikely]] {
    return false;
  }
  const SingleScale& scale = kSingleScales.entry[exponent - kFastExponentMin];
  if (significand - scale.near_from < scale.near_count) [[unlikely]] {
    return false;  // X near 10^18
  }
  // Z > 10^15 + 1 means X >= 10^18 + 500: the estimate was one too low.
  // The constant is chosen by an index, not a branch: whether a significand
  // lies above the switch is as likely as not in the binades that hold one.
  const bool too_low = significand >= scale.too_low_from;
  const U128 z = U128{significand} * scale.ratio[too_low ? 1 : 0] + (U128{1} << 63);
  const std::uint64_t digits = static_cast<std::uint64_t>(z >> 64);
  const auto fraction = static_cast<std::uint64_t>(z);
  constexpr std::uint64_t kMargin = std::uint64_t{1} << 54;  // 2^-10
  if (fraction + kMargin < 2 * kMargin && (fraction != 0 || !scale.exact)) [[unlikely]] {
    return false;
  }
  const int k = scale.k + (too_low ? 1 : 0);
  WriteRoundedField<kLineEnd>(negative, digits, k, field);
  return true;
}

// --- The ordinate --------------------------------------------------------------

// The field of the widened single-precision value
// (-1)^negative * significand * 2^(exponent - 23), where the significand has
// 24 bits (bit 23 set); every ordinate of the run lies in the range of
// TryFormatScientific.
void FormatWidenedSingle(bool negative, std::uint32_t significand, int exponent, char* field);

}  // namespace qel
