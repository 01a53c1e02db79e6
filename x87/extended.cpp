#include "x87/extended.h"

#include <bit>
#include <cassert>

#include "x87/uint128.h"

namespace qel {

namespace {

constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;

constexpr Extended Zero(bool negative) { return PackExtended(negative, 0, 0); }
constexpr Extended Infinity(bool negative) {
  return PackExtended(negative, kExtendedMaxBiased, kExtendedIntegerBit);
}

// The processor's default NaN ("real indefinite"), the result of an invalid
// operation such as 0 * infinity.
constexpr Extended Indefinite() {
  return PackExtended(true, kExtendedMaxBiased, kExtendedIntegerBit | kExtendedQuietBit);
}

// An operand that the processor refuses as invalid: an unnormal, or a
// pseudo-infinity or pseudo-NaN (exponent field all ones, integer bit clear).
bool IsUnsupported(Extended x) {
  return IsUnnormal(x) ||
         (BiasedExponent(x) == kExtendedMaxBiased && (x.significand & kExtendedIntegerBit) == 0);
}

// The NaN that an operation with NaN operands returns: a signalling NaN is
// made quiet; of two NaNs the quiet one wins, and of two of the same kind
// the one with the larger significand.
Extended PropagateNaN(Extended a, Extended b) {
  const bool a_nan = IsNaN(a);
  const bool b_nan = IsNaN(b);
  Extended chosen = a_nan ? a : b;
  if (a_nan && b_nan) {
    const bool a_quiet = (a.significand & kExtendedQuietBit) != 0;
    const bool b_quiet = (b.significand & kExtendedQuietBit) != 0;
    if (a_quiet != b_quiet) {
      chosen = a_quiet ? a : b;
    } else {
      chosen = (b.significand > a.significand) ? b : a;
    }
  }
  chosen.significand |= kExtendedQuietBit;
  return chosen;
}

// A finite, non-zero value as an unbiased exponent and a significand with
// its top bit set: the magnitude is significand * 2^(exponent - 63).
// Denormals and pseudo-denormals (exponent field 0) scale like exponent
// field 1; the exponent of a denormal comes out below -16382.
struct Unpacked {
  int exponent;
  std::uint64_t significand;
};

Unpacked Unpack(Extended x) {
  assert(!IsZero(x) && BiasedExponent(x) != kExtendedMaxBiased);
  int biased = BiasedExponent(x);
  if (biased == 0) {
    biased = 1;
  }
  const int shift = std::countl_zero(x.significand);
  return Unpacked{biased - kExtendedBias - shift, x.significand << shift};
}

// The one rounding step of every operation. The exact result is
//   (significand + extra / 2^64) * 2^(exponent - 63)
// with the top bit of significand set; it is rounded to a 64-bit significand,
// to nearest, ties to even. Results above the largest finite value become
// infinity. Results below the normal range come out as the processor's
// masked-underflow result: denormalised first, then rounded once, with exponent
// field 0 (or 1 when the rounding carries into the integer bit).
Extended RoundPack(bool negative, int exponent, std::uint64_t significand, std::uint64_t extra) {
  assert((significand & kExtendedIntegerBit) != 0);
  int biased = exponent + kExtendedBias;
  if (biased < 1) {
    // Shift right by 1 - biased bits, folding what falls out into extra's
    // lowest bit (sticky).
    const int shift = 1 - biased;
    if (shift >= 128) {
      extra = 1;
      significand = 0;
    } else {
      const Uint128 whole = (static_cast<Uint128>(significand) << 64) | extra;
      const Uint128 shifted = whole >> shift;
      const bool lost = (whole & ((static_cast<Uint128>(1) << shift) - 1)) != 0;
      significand = static_cast<std::uint64_t>(shifted >> 64);
      extra = static_cast<std::uint64_t>(shifted) | (lost ? 1U : 0U);
    }
    biased = 0;
  }
  const bool round_up = extra > kHalf || (extra == kHalf && (significand & 1U) != 0);
  if (round_up) {
    ++significand;
    if (significand == 0) {  // carry out of the top bit: 2^64 = 2^63 * 2
      significand = kExtendedIntegerBit;
      ++biased;
    } else if (biased == 0 && (significand & kExtendedIntegerBit) != 0) {
      biased = 1;  // a denormal rounded up to the smallest normal
    }
  }
  if (biased >= kExtendedMaxBiased) {
    return Infinity(negative);
  }
  return PackExtended(negative, biased, significand);
}

// Rounds significand / 2^shift to an integer, ties to even.
std::uint64_t RoundShiftRight(std::uint64_t significand, int shift) {
  if (shift == 0) {
    return significand;
  }
  if (shift > 64) {
    return 0;  // below one half
  }
  const Uint128 whole = static_cast<Uint128>(significand) << (64 - shift);
  const auto kept = static_cast<std::uint64_t>(whole >> 64);
  const auto rest = static_cast<std::uint64_t>(whole);
  const bool round_up = rest > kHalf || (rest == kHalf && (kept & 1U) != 0);
  return kept + (round_up ? 1U : 0U);
}

}  // namespace

Extended ExtendedFromUint64(std::uint64_t value) {
  if (value == 0) {
    return Zero(false);
  }
  const int shift = std::countl_zero(value);
  return PackExtended(false, kExtendedBias + 63 - shift, value << shift);
}

Extended ExtendedFromInt64(std::int64_t value) {
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1U : static_cast<std::uint64_t>(value);
  Extended x = ExtendedFromUint64(magnitude);
  if (negative) {
    x.sign_exponent = static_cast<std::uint16_t>(x.sign_exponent | kExtendedSignBit);
  }
  return x;
}

Extended ExtendedFromSingle(std::uint32_t bits) {
  const bool negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFFU);
  const std::uint32_t fraction = bits & 0x7FFFFFU;
  if (biased == 0xFF) {
    if (fraction == 0) {
      return Infinity(negative);
    }
    // Loading a NaN makes it quiet.
    return PackExtended(
        negative, kExtendedMaxBiased,
        kExtendedIntegerBit | kExtendedQuietBit | (static_cast<std::uint64_t>(fraction) << 40));
  }
  if (biased == 0) {
    if (fraction == 0) {
      return Zero(negative);
    }
    // A denormal: fraction * 2^-149.
    const int shift = std::countl_zero(static_cast<std::uint64_t>(fraction));
    return PackExtended(negative, kExtendedBias - 149 + 63 - shift,
                        static_cast<std::uint64_t>(fraction) << shift);
  }
  const std::uint64_t significand = (static_cast<std::uint64_t>(fraction) | 0x800000U) << 40;
  return PackExtended(negative, biased - 127 + kExtendedBias, significand);
}

std::uint32_t ExtendedToSingle(Extended x) {
  const std::uint32_t sign = IsNegative(x) ? 0x80000000U : 0U;
  if (IsUnsupported(x)) {
    return 0xFFC00000U;  // invalid: the default NaN
  }
  if (IsNaN(x)) {
    return sign | 0x7FC00000U | static_cast<std::uint32_t>((x.significand >> 40) & 0x7FFFFFU);
  }
  if (IsInfinity(x)) {
    return sign | 0x7F800000U;
  }
  if (IsZero(x)) {
    return sign;
  }
  const Unpacked u = Unpack(x);
  const int biased = u.exponent + 127;
  if (biased >= 1) {
    // rounded lies in [2^23, 2^24]; adding it to the exponent field minus one
    // lets a carry to 2^24 raise the exponent by itself.
    const std::uint64_t rounded = RoundShiftRight(u.significand, 40);
    const std::uint64_t bits = (static_cast<std::uint64_t>(biased - 1) << 23) + rounded;
    if (bits >= 0x7F800000U) {
      return sign | 0x7F800000U;
    }
    return sign | static_cast<std::uint32_t>(bits);
  }
  // Below the normal range: a multiple of 2^-149, at most 2^23 (which is
  // the smallest normal, encoded the same way).
  const std::uint64_t rounded = RoundShiftRight(u.significand, 40 + 1 - biased);
  return sign | static_cast<std::uint32_t>(rounded);
}

namespace {

// The result of an operation on two operands when either is unsupported
// (the default NaN) or a NaN (the NaN propagated); false for any other
// pair.
bool InvalidOrNaNOperand(Extended a, Extended b, Extended& result) {
  if (IsUnsupported(a) || IsUnsupported(b)) {
    result = Indefinite();
    return true;
  }
  if (IsNaN(a) || IsNaN(b)) {
    result = PropagateNaN(a, b);
    return true;
  }
  return false;
}

}  // namespace

Extended ExtendedMultiply(Extended a, Extended b) {
  const bool negative = IsNegative(a) != IsNegative(b);
  if (Extended result; InvalidOrNaNOperand(a, b, result)) return result;
  if (IsInfinity(a) || IsInfinity(b)) {
    if (IsZero(a) || IsZero(b)) {
      return Indefinite();
    }
    return Infinity(negative);
  }
  if (IsZero(a) || IsZero(b)) {
    return Zero(negative);
  }
  const Unpacked ua = Unpack(a);
  const Unpacked ub = Unpack(b);
  // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128).
  Uint128 product = static_cast<Uint128>(ua.significand) * ub.significand;
  int exponent = ua.exponent + ub.exponent;
  if ((product >> 127) != 0) {
    ++exponent;
  } else {
    product <<= 1;
  }
  return RoundPack(negative, exponent, static_cast<std::uint64_t>(product >> 64),
                   static_cast<std::uint64_t>(product));
}

Extended ExtendedDivide(Extended a, Extended b) {
  const bool negative = IsNegative(a) != IsNegative(b);
  if (Extended result; InvalidOrNaNOperand(a, b, result)) return result;
  if (IsInfinity(a)) {
    return IsInfinity(b) ? Indefinite() : Infinity(negative);
  }
  if (IsInfinity(b)) {
    return Zero(negative);
  }
  if (IsZero(b)) {
    return IsZero(a) ? Indefinite() : Infinity(negative);  // division by zero, masked
  }
  if (IsZero(a)) {
    return Zero(negative);
  }
  const Unpacked ua = Unpack(a);
  const Unpacked ub = Unpack(b);
  // a / b = (quotient + remainder / B) * 2^(ea - eb - 64), with the quotient
  // of A * 2^64 by B in (2^63, 2^65).
  const Uint128 numerator = static_cast<Uint128>(ua.significand) << 64;
  const Uint128 quotient = numerator / ub.significand;
  const auto remainder = static_cast<std::uint64_t>(numerator % ub.significand);
  int exponent = ua.exponent - ub.exponent;
  std::uint64_t significand = 0;
  std::uint64_t extra = 0;
  if ((quotient >> 64) != 0) {
    significand = static_cast<std::uint64_t>(quotient >> 1);
    extra = ((static_cast<std::uint64_t>(quotient) & 1U) << 63) | (remainder != 0 ? 1U : 0U);
  } else {
    // One more quotient bit for the round bit; the rest is sticky.
    --exponent;
    significand = static_cast<std::uint64_t>(quotient);
    const Uint128 twice = static_cast<Uint128>(remainder) << 1;
    const bool round_bit = twice >= ub.significand;
    const Uint128 rest = round_bit ? twice - ub.significand : twice;
    extra = (round_bit ? kHalf : 0U) | (rest != 0 ? 1U : 0U);
  }
  return RoundPack(negative, exponent, significand, extra);
}

Extended ExtendedRoundToInteger(Extended x) {
  if (IsUnsupported(x)) {
    return Indefinite();
  }
  if (IsNaN(x)) {
    x.significand |= kExtendedQuietBit;
    return x;
  }
  if (IsInfinity(x) || IsZero(x)) {
    return x;
  }
  const bool negative = IsNegative(x);
  const Unpacked u = Unpack(x);
  if (u.exponent >= 63) {
    return x;  // no fraction bits
  }
  const std::uint64_t integer = RoundShiftRight(u.significand, 63 - u.exponent);
  if (integer == 0) {
    return Zero(negative);
  }
  Extended result = ExtendedFromUint64(integer);
  if (negative) {
    result.sign_exponent = static_cast<std::uint16_t>(result.sign_exponent | 0x8000U);
  }
  return result;
}

std::uint64_t ExtendedToUint64(Extended x) {
  if (IsZero(x)) {
    return 0;
  }
  const Unpacked u = Unpack(x);
  assert(!IsNegative(x) && u.exponent >= 0 && u.exponent <= 63);
  return u.significand >> (63 - u.exponent);
}

int ExtendedCompare(Extended a, Extended b) {
  assert(!IsNaN(a) && !IsNaN(b));
  const bool a_zero = IsZero(a);
  const bool b_zero = IsZero(b);
  if (a_zero && b_zero) {
    return 0;
  }
  const bool a_negative = !a_zero && IsNegative(a);
  const bool b_negative = !b_zero && IsNegative(b);
  if (a_negative != b_negative) {
    return a_negative ? -1 : 1;
  }
  // Same sign (a zero counts as positive here). Order the magnitudes.
  int magnitude = 0;
  if (a_zero || b_zero) {
    magnitude = a_zero ? -1 : 1;
  } else if (IsInfinity(a) || IsInfinity(b)) {
    magnitude = (IsInfinity(a) ? 1 : 0) - (IsInfinity(b) ? 1 : 0);
  } else {
    const Unpacked ua = Unpack(a);
    const Unpacked ub = Unpack(b);
    if (ua.exponent != ub.exponent) {
      magnitude = ua.exponent < ub.exponent ? -1 : 1;
    } else if (ua.significand != ub.significand) {
      magnitude = ua.significand < ub.significand ? -1 : 1;
    }
  }
  return a_negative ? -magnitude : magnitude;
}

}  // namespace qel
