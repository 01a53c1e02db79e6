// The ordinate of a sample: the sample times SampleScale, rounded once to
// single precision.
#pragma once

#include <bit>
#include <cstdint>

namespace qel {

// SampleScale: 1.25E-7 rounded to single precision, as its bit pattern.
inline constexpr std::uint32_t kSampleScaleBits = 0x340637BD;

// Its significand with the integer bit (0x8637BD) and the exponent that
// goes with it, value = kScaleSignificand * 2^kScaleExponent; taken from
// the bit pattern, and checked against the decimal 1.25E-7 below.
inline constexpr std::uint64_t kScaleSignificand = (kSampleScaleBits & 0x7FFFFFU) | 0x800000U;
inline constexpr int kScaleExponent = static_cast<int>((kSampleScaleBits >> 23) & 0xFFU) - 127 - 23;
static_assert(kScaleSignificand == 0x8637BD && kScaleExponent == -46);
// 0x8637BD * 2^-46 is the single-precision value nearest 1.25E-7 = 1 / 8e6:
// |0x8637BD * 8e6 - 2^46| is below half a unit of the significand times
// 8e6, that is |2 * (0x8637BD * 8e6 - 2^46)| < 8e6.
inline constexpr std::int64_t kScaleTimes16e6 =
    std::int64_t{2} * static_cast<std::int64_t>(kScaleSignificand) * 8'000'000;
static_assert(kScaleTimes16e6 - (std::int64_t{1} << 47) < 8'000'000 &&
              (std::int64_t{1} << 47) - kScaleTimes16e6 < 8'000'000);

// An ordinate of magnitude significand * 2^(exponent - 23).
struct Ordinate {
  std::uint32_t significand;  // 24 bits, bit 23 set
  int exponent;               // the magnitude lies in [2^exponent, 2^(exponent+1))
};

// The ordinate of a sample of magnitude `magnitude` (not 0).
//
// The product of the 32-bit sample and the 24-bit significand of the scale
// has at most 55 bits, so it is exact in extended precision, and its
// rounding to single precision is one rounding of the integer
// |sample| * 0x8637BD to 24 bits, to nearest, ties to even. Every product
// but 0 lies between 2^-23 and 2^9, inside the normal range of single
// precision, so neither underflow nor overflow can occur.
inline Ordinate OrdinateOf(std::uint32_t magnitude) {
  const std::uint64_t product = magnitude * kScaleSignificand;  // 24 to 55 bits
  // Moved so that its top bit is bit 62: the 24 bits kept are bits 62 to
  // 39, and the bits below are dropped. Adding 2^38 - 1 and the lowest kept
  // bit carries into bit 39 exactly when the dropped part is above one half,
  // or one half with an odd kept part: rounding to nearest, ties to even.
  const int leading = std::countl_zero(product);  // 9 to 40
  const std::uint64_t aligned = product << (leading - 1);
  std::uint64_t significand =
      (aligned + ((std::uint64_t{1} << 38) - 1) + ((aligned >> 39) & 1)) >> 39;
  // Rounded up to 2^24: one binade higher.
  const auto carry = static_cast<int>(significand >> 24);
  significand >>= carry;
  return {static_cast<std::uint32_t>(significand), 63 - leading + kScaleExponent + carry};
}

// The sign and magnitude of a sample, without a branch: the sign of a
// sample is as likely as not.
struct SignedMagnitude {
  bool negative;
  std::uint32_t magnitude;
};
inline SignedMagnitude SignAndMagnitude(std::int32_t sample) {
  const auto bits = static_cast<std::uint32_t>(sample);
  const std::uint32_t sign_mask = 0U - (bits >> 31);
  return {sign_mask != 0, (bits ^ sign_mask) - sign_mask};
}

}  // namespace qel
