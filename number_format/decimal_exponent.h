// The decimal exponent of the field: its first estimate from the binary
// exponent, and the text "E+0007" that shows it.
#pragma once

#include <cstdint>

namespace qel {

// floor(log10 2^e) = floor(e * log10 2), computed as floor(e * 19728 /
// 65536) exactly in integers (the shift of a negative product rounds toward
// minus infinity). 19728 / 65536 = 1233 / 4096 = 0.301025390625, just below
// log10 2 = 0.30102999566..., so the result is exact for |e| <= 680 and,
// over the rest of the extended format's binary exponents, -16446 <= e <=
// 16383, exact or one off: one less above 680, one more below -680
// (checked below at compile time).
inline constexpr int kDecimalEstimateFactor = 19728;
inline constexpr int kDecimalEstimateShift = 16;
inline constexpr int kFloorLog10Pow2ExactBound = 680;
inline constexpr int kBinaryExponentMin = -16446;
inline constexpr int kBinaryExponentMax = 16383;

constexpr int FloorLog10Pow2(int e) {
  return (e * kDecimalEstimateFactor) >> kDecimalEstimateShift;
}

// The estimate k of the decimal exponent of a magnitude in [2^e, 2^(e+1)):
// for every magnitude above 1E-205 (e >= -680) the true decimal exponent or
// one less (checked over the range of the fast paths with exact integers
// in exact_power_path.cpp, and over the whole range by the tests against
// the processor).
constexpr int DecimalExponentEstimate(int e) { return FloorLog10Pow2(e); }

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

// log10 2 lies strictly between kLog10Of2Low / 2^64 and (kLog10Of2Low + 1)
// / 2^64 (log10 2 = 0.301029995663981195213738894724493026768189881462108...,
// times 2^64 = 5553023288523357132.28...). Where e * kLog10Of2Low / 2^64 and
// e * (kLog10Of2Low + 1) / 2^64 have the same floor, that floor is
// floor(e * log10 2); each e of the range has it so.
inline constexpr std::uint64_t kLog10Of2Low = 0x4D104D427DE7FBCCULL;

// floor(e * factor / 2^64) for |e| < 2^31, in 64-bit pieces: factor =
// high * 2^32 + low, so e * factor / 2^32 = e * high + e * low / 2^32.
constexpr std::int64_t FloorOfProduct(int e, std::uint64_t factor) {
  const std::uint64_t magnitude = static_cast<unsigned>(e < 0 ? -e : e);
  const std::uint64_t low = magnitude * (factor & 0xFFFFFFFFU);
  const std::uint64_t middle = magnitude * (factor >> 32) + (low >> 32);
  const auto whole = static_cast<std::int64_t>(middle >> 32);
  const bool fraction = (middle & 0xFFFFFFFFU) != 0 || (low & 0xFFFFFFFFU) != 0;
  return e < 0 ? -whole - (fraction ? 1 : 0) : whole;
}

constexpr bool FloorLog10Pow2HoldsOverTheWholeRange() {
  for (int e = kBinaryExponentMin; e <= kBinaryExponentMax; ++e) {
    const std::int64_t exact = FloorOfProduct(e, kLog10Of2Low);
    if (FloorOfProduct(e, kLog10Of2Low + 1) != exact) return false;
    const std::int64_t k = FloorLog10Pow2(e);
    const bool inside = e >= -kFloorLog10Pow2ExactBound && e <= kFloorLog10Pow2ExactBound;
    if (k != exact && (inside || k != (e < 0 ? exact + 1 : exact - 1))) return false;
  }
  // The bound is tight: just beyond it the result is off by one.
  return FloorLog10Pow2(kFloorLog10Pow2ExactBound + 1) ==
             FloorOfProduct(kFloorLog10Pow2ExactBound + 1, kLog10Of2Low) - 1 &&
         FloorLog10Pow2(-kFloorLog10Pow2ExactBound - 1) ==
             FloorOfProduct(-kFloorLog10Pow2ExactBound - 1, kLog10Of2Low) + 1;
}
static_assert(FloorLog10Pow2HoldsOverTheWholeRange());

}  // namespace decimal_exponent_checks

}  // namespace qel
