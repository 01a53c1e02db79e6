// The decimal exponent of the field: its first estimate from the binary
// exponent, and the text "E+0007" that shows it.
#pragma once

#include <cstdint>

#include "x87/uint128.h"

namespace qel {

// The estimate multiplies by 19728 / 65536 = 0.301025390625, just below
// log10 2 = 0.30103, and rounds toward minus infinity.
inline constexpr int kDecimalEstimateFactor = 19728;
inline constexpr int kDecimalEstimateShift = 16;

// k = floor(e * 19728 / 65536), computed exactly in integers (the shift of
// a negative product rounds toward minus infinity), for the binary exponent
// e of a magnitude in [2^e, 2^(e+1)), -16446 <= e <= 16383. For every
// magnitude above 1E-205 (e >= -680) it is the true decimal exponent of the
// magnitude or one less: tests/field_text_test.cpp checks this over the
// whole range with exact integers, and the compile-time check below over
// the range of the fast paths.
constexpr int DecimalExponentEstimate(int e) {
  return (e * kDecimalEstimateFactor) >> kDecimalEstimateShift;
}

// --- The exponent text ----------------------------------------------------

// "E+0007\r\n", "E-0016\r\n" and so on, 8 bytes each: the exponent text of
// the field followed by a line end, for every exponent k of
// kExponentTextMin..kExponentTextMax (all that the run's values reach). A
// field in the middle of a line takes the first 6 bytes.
inline constexpr int kExponentTextMin = -16;
inline constexpr int kExponentTextMax = 23;
inline constexpr int kExponentTextSize = 6;

struct ExponentTexts {
  char text[kExponentTextMax - kExponentTextMin + 1][8];
};

// The four digits of |k| behind "E" and its sign, for any k of the field
// (|k| <= 4951).
constexpr void WriteExponentText(int k, char* text) {
  const auto magnitude = static_cast<unsigned>(k < 0 ? -k : k);
  text[0] = 'E';
  text[1] = k < 0 ? '-' : '+';
  text[2] = static_cast<char>('0' + magnitude / 1000 % 10);
  text[3] = static_cast<char>('0' + magnitude / 100 % 10);
  text[4] = static_cast<char>('0' + magnitude / 10 % 10);
  text[5] = static_cast<char>('0' + magnitude % 10);
}

inline constexpr ExponentTexts kExponentTexts = [] {
  ExponentTexts table{};
  for (int k = kExponentTextMin; k <= kExponentTextMax; ++k) {
    char* text = table.text[k - kExponentTextMin];
    WriteExponentText(k, text);
    text[6] = '\r';
    text[7] = '\n';
  }
  return table;
}();

// --- Checks at compile time -------------------------------------------------

namespace decimal_exponent_checks {

using U128 = Uint128;

// Whether 10^t <= 2^b, in integers: each power with a negative exponent
// moves to the other side.
constexpr bool PowerOfTenAtMostPowerOfTwo(int t, int b) {
  U128 left = 1;
  U128 right = 1;
  for (int i = 0; i < (t < 0 ? -t : t); ++i) (t < 0 ? right : left) *= 10;
  for (int i = 0; i < (b < 0 ? -b : b); ++i) (b < 0 ? left : right) *= 2;
  return left <= right;
}

// For e from -33 to 59 (the binades whose scaling power 10^(17 - k) is
// exact): 10^k <= 2^e and 2^(e+1) <= 10^(k+2), so every magnitude of the
// binade has the decimal exponent k or k + 1.
constexpr bool EstimateIsTrueOrOneLessOnTheFastRange() {
  for (int e = -33; e <= 59; ++e) {
    const int k = DecimalExponentEstimate(e);
    if (!PowerOfTenAtMostPowerOfTwo(k, e)) return false;
    if (PowerOfTenAtMostPowerOfTwo(k + 2, e + 1) && !(k + 2 == 0 && e + 1 == 0)) return false;
  }
  return true;
}
static_assert(EstimateIsTrueOrOneLessOnTheFastRange());

}  // namespace decimal_exponent_checks

}  // namespace qel
