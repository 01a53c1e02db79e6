// The 23-character scientific number field of the output text.
#pragma once

#include "number_format/field_writer.h"
#include "x87/extended.h"

namespace qel {

// The scaling constants 10^(8 * 2^j), j = 0 to 9, each the extended value
// nearest to it (10^8 and 10^16 are exact).
inline constexpr Extended kScalePowersOfTen[10] = {
    {0xBEBC200000000000, 0x4019},  // 10^8
    {0x8E1BC9BF04000000, 0x4034},  // 10^16
    {0x9DC5ADA82B70B59E, 0x4069},  // 10^32
    {0xC2781F49FFCFA6D5, 0x40D3},  // 10^64
    {0x93BA47C980E98CE0, 0x41A8},  // 10^128
    {0xAA7EEBFB9DF9DE8E, 0x4351},  // 10^256
    {0xE319A0AEA60E91C7, 0x46A3},  // 10^512
    {0xC976758681750C17, 0x4D48},  // 10^1024
    {0x9E8B3B5DC53D5DE5, 0x5A92},  // 10^2048
    {0xC46052028A20979B, 0x7525},  // 10^4096
};

// value * 10^m, the way the field scales: at most one product or quotient
// with 10^4096 first, then the power P = 10^(|m| mod 8) times the constants
// of the bits set in |m| / 8 (rounded after each product), and one product
// (m > 0) or quotient (m < 0) with P. Every step rounds to 64 bits.
Extended ScaleByPowerOfTen(Extended value, int m);

// Writes the field of `value` into field[0..22]: sign position, one digit,
// ".", 14 digits, "E", exponent sign, four exponent digits; or INF, -INF,
// NAN right-justified in the 23 positions. Nothing else is written.
// Exponent field 0 (zero, denormals) writes zero with the value's sign; an
// unnormal, which the converter never produces, is written by its value
// (its significand normalised), or as zero when that is below the normal
// range.
//
// The chain of an extended value: magnitudes from about 1E-10 to 1E+18 take
// TryFormatByExactPowerOfTen (number_format/exact_power_path.h); every other
// value, and any that link declines, takes FormatScientificGeneral, which
// writes the same field.
void FormatScientific(Extended value, char* field);

// The general procedure, step by step in the extended model: the last link
// of every chain, and the reference that the other links are checked
// against.
void FormatScientificGeneral(Extended value, char* field);

}  // namespace qel
