// Unsigned 128-bit integers for the arithmetic model and the fast fields.
//
// Uint128 is the compiler's unsigned __int128 where it has one (64-bit
// hosts), otherwise PortableUint128: two 64-bit words with the same
// arithmetic modulo 2^128, and the same 16 bytes in memory as a native
// 128-bit integer of the host's byte order, since the line text is changed
// through such an integer. Both behave alike for the operations used here:
// construction from a 64-bit integer, + - * / %, shifts by 0 to 127 places,
// & |, comparisons, and the explicit conversion to the low 64 bits.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <type_traits>

namespace qel {

class PortableUint128 {
 public:
  constexpr PortableUint128() = default;
  // Implicit, as the conversion of a 64-bit integer to a built-in type.
  constexpr PortableUint128(std::uint64_t value)  // NOLINT(google-explicit-constructor)
      : PortableUint128(0, value) {}

  static constexpr PortableUint128 FromWords(std::uint64_t high, std::uint64_t low) {
    return PortableUint128(high, low);
  }
  constexpr std::uint64_t High() const { return words_[kHigh]; }
  constexpr std::uint64_t Low() const { return words_[kLow]; }

  explicit constexpr operator std::uint64_t() const { return Low(); }
  explicit constexpr operator bool() const { return (High() | Low()) != 0; }

  friend constexpr bool operator==(PortableUint128 a, PortableUint128 b) {
    return a.High() == b.High() && a.Low() == b.Low();
  }
  friend constexpr std::strong_ordering operator<=>(PortableUint128 a, PortableUint128 b) {
    return a.High() != b.High() ? a.High() <=> b.High() : a.Low() <=> b.Low();
  }

  friend constexpr PortableUint128 operator+(PortableUint128 a, PortableUint128 b) {
    const std::uint64_t low = a.Low() + b.Low();
    return {a.High() + b.High() + (low < a.Low() ? 1U : 0U), low};
  }
  friend constexpr PortableUint128 operator-(PortableUint128 a, PortableUint128 b) {
    return {a.High() - b.High() - (a.Low() < b.Low() ? 1U : 0U), a.Low() - b.Low()};
  }
  friend constexpr PortableUint128 operator*(PortableUint128 a, PortableUint128 b) {
    PortableUint128 product = WideProduct(a.Low(), b.Low());
    product.words_[kHigh] += a.High() * b.Low() + a.Low() * b.High();
    return product;
  }
  friend constexpr PortableUint128 operator/(PortableUint128 a, PortableUint128 b) {
    PortableUint128 remainder;
    return Divide(a, b, remainder);
  }
  friend constexpr PortableUint128 operator%(PortableUint128 a, PortableUint128 b) {
    PortableUint128 remainder;
    Divide(a, b, remainder);
    return remainder;
  }
  friend constexpr PortableUint128 operator&(PortableUint128 a, PortableUint128 b) {
    return {a.High() & b.High(), a.Low() & b.Low()};
  }
  friend constexpr PortableUint128 operator|(PortableUint128 a, PortableUint128 b) {
    return {a.High() | b.High(), a.Low() | b.Low()};
  }
  // Shifts by 0 to 127 places.
  friend constexpr PortableUint128 operator<<(PortableUint128 a, int shift) {
    if (shift == 0) return a;
    if (shift >= 64) return {a.Low() << (shift - 64), 0};
    return {(a.High() << shift) | (a.Low() >> (64 - shift)), a.Low() << shift};
  }
  friend constexpr PortableUint128 operator>>(PortableUint128 a, int shift) {
    if (shift == 0) return a;
    if (shift >= 64) return {0, a.High() >> (shift - 64)};
    return {a.High() >> shift, (a.Low() >> shift) | (a.High() << (64 - shift))};
  }

  constexpr PortableUint128& operator+=(PortableUint128 b) { return *this = *this + b; }
  constexpr PortableUint128& operator-=(PortableUint128 b) { return *this = *this - b; }
  constexpr PortableUint128& operator*=(PortableUint128 b) { return *this = *this * b; }
  constexpr PortableUint128& operator/=(PortableUint128 b) { return *this = *this / b; }
  constexpr PortableUint128& operator<<=(int shift) { return *this = *this << shift; }
  constexpr PortableUint128& operator>>=(int shift) { return *this = *this >> shift; }

 private:
  static constexpr int kLow = std::endian::native == std::endian::little ? 0 : 1;
  static constexpr int kHigh = 1 - kLow;

  constexpr PortableUint128(std::uint64_t high, std::uint64_t low) {
    words_[kHigh] = high;
    words_[kLow] = low;
  }

  // The whole product of two 64-bit integers, from four products of their
  // 32-bit halves.
  static constexpr PortableUint128 WideProduct(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kHalf = 0xFFFF'FFFFU;
    const std::uint64_t low_low = (a & kHalf) * (b & kHalf);
    const std::uint64_t high_low = (a >> 32) * (b & kHalf);
    const std::uint64_t low_high = (a & kHalf) * (b >> 32);
    const std::uint64_t high_high = (a >> 32) * (b >> 32);
    // The middle column: at most 3 * (2^32 - 1), no overflow.
    const std::uint64_t middle = (low_low >> 32) + (high_low & kHalf) + (low_high & kHalf);
    return {high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
            (middle << 32) | (low_low & kHalf)};
  }

  // Quotient and remainder by shifting and subtracting, one quotient bit per
  // step from the divisor's top bit aligned with the dividend's. A zero
  // divisor is undefined, as for the built-in types.
  static constexpr PortableUint128 Divide(PortableUint128 a, PortableUint128 b,
                                          PortableUint128& remainder) {
    remainder = a;
    PortableUint128 quotient;
    if (b > a) return quotient;
    const int steps = LeadingZeros(b) - LeadingZeros(a);
    PortableUint128 divisor = b << steps;
    for (int i = steps; i >= 0; --i) {
      if (remainder >= divisor) {
        remainder -= divisor;
        quotient = quotient | (PortableUint128{1} << i);
      }
      divisor >>= 1;
    }
    return quotient;
  }
  static constexpr int LeadingZeros(PortableUint128 a) {
    return a.High() != 0 ? std::countl_zero(a.High()) : 64 + std::countl_zero(a.Low());
  }

  std::uint64_t words_[2] = {0, 0};
};

static_assert(sizeof(PortableUint128) == 16 && std::is_trivially_copyable_v<PortableUint128>);

#if defined(__SIZEOF_INT128__)
using Uint128 = unsigned __int128;
#else
using Uint128 = PortableUint128;
#endif
// The short name the arithmetic uses.
using U128 = Uint128;

}  // namespace qel
