// Decimal digits of fixed length without a division per digit, for the
// field writers, in portable integer arithmetic; the x86-64 routine is
// lines/x86_digits.h. Each routine is checked exhaustively over the ranges
// its multiplications rely on (tests/decimal_digits_test.cpp).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qel {

// Eight decimal digits of x < 10^8 as ASCII, most significant in the lowest
// byte (the order in memory on a little-endian host). The halves of four
// digits go into the two 32-bit halves of a word, then hundreds and tens are
// split off half by half by multiplications with reciprocals that are exact
// over the halves' ranges: x / 100 = (x * 10486) >> 20 for x < 10^4 and
// x / 10 = (x * 103) >> 10 for x < 100.
constexpr std::uint64_t EightDigitsSwar(std::uint32_t x) {
  const std::uint64_t merged = (x / 10000) | (static_cast<std::uint64_t>(x % 10000) << 32);
  const std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | ((merged - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
  return digits + 0x3030303030303030ULL;
}

// Stores the bytes of `bytes`, the lowest first.
inline void StoreBytes8(char* out, std::uint64_t bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bytes, 8);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bytes >> (8 * i));
  }
}

// Writes the 16 decimal digits of x < 10^16, leading zeros kept, to
// out[0..15], in portable integer arithmetic.
inline void SixteenDigitsPortable(std::uint64_t x, char* out) {
  const auto high = static_cast<std::uint32_t>(x / 100'000'000);
  const auto low = static_cast<std::uint32_t>(x % 100'000'000);
  StoreBytes8(out, EightDigitsSwar(high));
  StoreBytes8(out + 8, EightDigitsSwar(low));
}

// The digit routine of the portable paths, as the field writers take it.
struct PortableDigits {
  static void Sixteen(std::uint64_t x, char* out) { SixteenDigitsPortable(x, out); }
};

}  // namespace qel
