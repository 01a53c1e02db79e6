// The x87 80-bit extended format as an exact software model.
//
// The converter computes every value of its output in this format and
// formats it from this format. The model reproduces the processor's
// roundings bit for bit (64-bit significand, round to nearest, ties to even)
// with integer arithmetic only, so every host writes the same bytes.
#pragma once

#include <cstdint>

namespace qel {

// An 80-bit extended value held as its bits: a 64-bit significand with an
// explicit integer bit (bit 63) and a 16-bit word with the sign in bit 15
// and the biased exponent (bias 16383) in bits 0 to 14.
struct Extended {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
};

// The bit rules of the format, the one place every layer reads them from.
inline constexpr int kExtendedBias = 16383;
inline constexpr int kExtendedMaxBiased = 0x7FFF;
inline constexpr unsigned kExtendedSignBit = 0x8000U;
inline constexpr std::uint64_t kExtendedIntegerBit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kExtendedQuietBit = std::uint64_t{1} << 62;

constexpr bool IsNegative(Extended x) { return (x.sign_exponent & kExtendedSignBit) != 0; }
constexpr int BiasedExponent(Extended x) { return x.sign_exponent & kExtendedMaxBiased; }

// The value with these fields; `biased` is 0..kExtendedMaxBiased.
constexpr Extended PackExtended(bool negative, int biased, std::uint64_t significand) {
  return Extended{significand, static_cast<std::uint16_t>((negative ? kExtendedSignBit : 0U) |
                                                          static_cast<unsigned>(biased))};
}

// Exponent field all ones: an infinity (the significand the integer bit
// alone), a NaN (any other significand with the integer bit), or a
// pseudo-infinity or pseudo-NaN (integer bit clear).
constexpr bool IsNaN(Extended x) {
  return BiasedExponent(x) == kExtendedMaxBiased && x.significand != kExtendedIntegerBit;
}
constexpr bool IsInfinity(Extended x) {
  return BiasedExponent(x) == kExtendedMaxBiased && x.significand == kExtendedIntegerBit;
}
constexpr bool IsZero(Extended x) { return BiasedExponent(x) == 0 && x.significand == 0; }

// A finite, non-zero value with its exponent field neither 0 nor all ones and
// its integer bit clear. The processor refuses such operands as invalid.
constexpr bool IsUnnormal(Extended x) {
  const int biased = BiasedExponent(x);
  return biased != 0 && biased != kExtendedMaxBiased && (x.significand & kExtendedIntegerBit) == 0;
}

// A normal value: exponent field neither 0 nor all ones, integer bit set.
constexpr bool IsNormal(Extended x) {
  const int biased = BiasedExponent(x);
  return biased != 0 && biased != kExtendedMaxBiased && (x.significand & kExtendedIntegerBit) != 0;
}

// Exact conversions.
Extended ExtendedFromInt64(std::int64_t value);
Extended ExtendedFromUint64(std::uint64_t value);
// Widens an IEEE-754 single-precision bit pattern; exact.
Extended ExtendedFromSingle(std::uint32_t bits);

// Rounds to single precision (to nearest, ties to even) and returns the bit
// pattern; results below the normal range of single precision round to its
// denormals, results above its largest finite value become infinity.
std::uint32_t ExtendedToSingle(Extended x);

// Every operation below behaves as the processor does with all exceptions
// masked: special operands first (NaN operands give a quiet NaN, invalid
// operations such as 0 * infinity and every unnormal, pseudo-infinity or
// pseudo-NaN operand give the default NaN 0xFFFF:C000000000000000, division
// of a non-zero value by zero gives infinity); results above the largest
// finite value become infinity; results below the normal range are
// denormalised and then rounded once, as the processor's masked underflow
// does. Denormal and pseudo-denormal operands are taken by their value.

// Arithmetic, each result rounded once to a 64-bit significand, to nearest,
// ties to even.
Extended ExtendedMultiply(Extended a, Extended b);
Extended ExtendedDivide(Extended a, Extended b);
// Rounds to an integral value, ties to even (the processor's FRNDINT under
// round to nearest).
Extended ExtendedRoundToInteger(Extended x);

// The integer held by an integral value in [0, 2^64) (asserted).
std::uint64_t ExtendedToUint64(Extended x);

// Orders two values that are not NaN (asserted) and not unnormal: negative,
// zero or positive as a is below, equal to or above b (+0 and -0 are equal).
int ExtendedCompare(Extended a, Extended b);

}  // namespace qel
