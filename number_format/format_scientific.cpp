// The field, as the general procedure makes it. For a normal value:
//
//   Step 1, the binary exponent: e such that the magnitude lies in
//     [2^e, 2^(e+1)).
//   Step 2, estimate the decimal exponent: k = DecimalExponentEstimate(e),
//     the true decimal exponent or one less.
//   Step 3, scale: y = |value| * 10^(17 - k) in extended precision
//     (ScaleByPowerOfTen).
//   Step 4, round to an integer: y rounded to an integer, ties to even.
//   Step 5, correct a low estimate: if y >= 10^18, y = y / 10 rounded to
//     extended precision and then to an integer, and k = k + 1.
//   Step 6, the 18 digits: the decimal digits of y, 10^17 <= y < 10^18 for
//     every value above 1E-205.
//   Step 7, round to 15 digits half up: digit 16 alone decides; a carry
//     through fifteen 9s gives the digit 1 and k + 1.
//   Step 8, write the field: the sign, d.dddddddddddddd, "E", the sign of
//     k and |k| in four digits.
//
// Zero and denormals skip steps 1 to 7 (fifteen zeros, exponent +0000);
// infinities and NaNs have short texts. The other links of the chains
// follow the same steps and name them.
#include "number_format/format_scientific.h"

#include <bit>
#include <cassert>
#include <cstdint>

#include "number_format/decimal_exponent.h"
#include "number_format/exact_power_path.h"
#include "number_format/field_writer.h"
#include "number_format/powers_of_ten.h"

namespace qel {

Extended ScaleByPowerOfTen(Extended value, int m) {
  const Extended& kTenTo4096 = kScalePowersOfTen[9];
  // Scaling step 1: at most one product or quotient with 10^4096.
  if (m > 4096) {
    value = ExtendedMultiply(value, kTenTo4096);
    m -= 4096;
  } else if (m < -4096) {
    value = ExtendedDivide(value, kTenTo4096);
    m += 4096;
  }
  // Scaling step 2: 10^0 leaves the value as it is.
  if (m == 0) {
    return value;
  }
  // Scaling step 3: P from 10^(|m| mod 8) and the constants of the bits of
  // |m| / 8, rounded after each product.
  const unsigned magnitude = static_cast<unsigned>(m < 0 ? -m : m);
  assert(magnitude <= 4096);
  Extended power = ExtendedFromUint64(kPowersOfTen[static_cast<int>(magnitude % 8)]);
  unsigned bits = magnitude / 8;
  for (int j = 0; bits != 0; ++j, bits >>= 1) {
    if ((bits & 1U) != 0) {
      power = ExtendedMultiply(power, kScalePowersOfTen[j]);
    }
  }
  // Scaling step 4: one product or quotient with P.
  return m > 0 ? ExtendedMultiply(value, power) : ExtendedDivide(value, power);
}

void FormatScientificGeneral(Extended value, char* field) {
  const bool negative = IsNegative(value);
  int biased = BiasedExponent(value);
  if (biased == kExtendedMaxBiased) {
    if (IsNaN(value)) {
      WriteShortText("NAN", 3, field);
    } else if (negative) {
      WriteShortText("-INF", 4, field);
    } else {
      WriteShortText("INF", 3, field);
    }
    return;
  }
  // An unnormal (integer bit clear, exponent field neither 0 nor all ones)
  // is never produced by the converter. It is written by its value: its
  // significand is normalised, and if that leaves the normal range (or the
  // significand is 0) it is written as zero, like a denormal.
  if (IsUnnormal(value)) {
    const int shift = std::countl_zero(value.significand);
    if (value.significand == 0 || shift >= biased) {
      biased = 0;
    } else {
      biased -= shift;
      value.significand <<= shift;
    }
  }
  if (biased == 0) {
    WriteField(negative, 0, 0, field);
    return;
  }
  // Step 1, the binary exponent.
  const int e = biased - kExtendedBias;
  // Step 2, estimate the decimal exponent.
  int k = DecimalExponentEstimate(e);
  // Step 3, scale.
  const Extended magnitude{value.significand, static_cast<std::uint16_t>(biased)};
  Extended y = ScaleByPowerOfTen(magnitude, 17 - k);
  // Step 4, round to an integer.
  y = ExtendedRoundToInteger(y);
  // Step 5, correct a low estimate: one too low gives 19 digits.
  if (ExtendedCompare(y, ExtendedFromUint64(kTenTo18)) >= 0) {
    y = ExtendedRoundToInteger(ExtendedDivide(y, ExtendedFromUint64(10)));
    ++k;
  }
  // Step 6, the 18 digits (a leading zero kept).
  const std::uint64_t digits18 = ExtendedToUint64(y);
  assert(digits18 < kTenTo18);
  // Step 7, round to 15 digits half up: digit 16 alone decides, 5 or more
  // rounds up; step 8, write the field.
  const std::uint64_t digits15 = digits18 / 1000 + (digits18 / 100 % 10 >= 5 ? 1U : 0U);
  WriteRoundedField(negative, digits15, k, field);
}

void FormatScientific(Extended value, char* field) {
  // The exact-power link: magnitudes whose scaling power of ten is exact.
  if (IsNormal(value) && TryFormatByExactPowerOfTen(IsNegative(value), value.significand,
                                                    BiasedExponent(value) - kExtendedBias, field)) {
    return;
  }
  // The last link: the general procedure.
  FormatScientificGeneral(value, field);
}

}  // namespace qel
