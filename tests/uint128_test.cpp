// The 128-bit integers of hosts without unsigned __int128: exact results
// for a table of operands at the edges of the words, and, where the
// compiler has the built-in type, the same results as it for pseudo-random
// operands and for the bytes in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>

#include "x87/uint128.h"

namespace qel {

// GoogleTest finds this by argument-dependent lookup when it reports a value, so it stands in the
// type's own namespace, outside the unnamed one. The low word is not padded with zeros: 0x1'2
// means high word 1 and low word 2, that is 2^64 + 2.
void PrintTo(PortableUint128 value, std::ostream* out) {
  *out << std::hex << "0x" << value.High() << "'" << value.Low();
}

namespace {

// High word first, as the value is read in hex: W(1, 0) is 2^64. It is constexpr so that the
// static_asserts below can use it.
constexpr PortableUint128 W(std::uint64_t high, std::uint64_t low) {
  return PortableUint128::FromWords(high, low);
}

TEST(PortableUint128, ExactResults) {
  // Products, quotients and so on modulo 2^128, worked out with exact
  // integers.
  struct Case {
    // b must not be zero, since every row also divides by it.
    PortableUint128 a, b;
    // From 0 to 127. The rows take counts on both sides of 64, where bits start to cross whole
    // words, and 0, where nothing may move.
    int shift;
    // Results wrap: in the first row 0 - 1 gives all ones, and in the third (2^64 - 1)^2 = 2^128 -
    // 2^65 + 1 has the words FFFFFFFFFFFFFFFE and 1.
    PortableUint128 product, quotient, remainder, sum, difference, left, right;
  } const cases[] = {
      {W(0x0000000000000000, 0x0000000000000000), W(0x0000000000000000, 0x0000000000000001), 0,
       W(0x0000000000000000, 0x0000000000000000), W(0x0000000000000000, 0x0000000000000000),
       W(0x0000000000000000, 0x0000000000000000), W(0x0000000000000000, 0x0000000000000001),
       W(0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF), W(0x0000000000000000, 0x0000000000000000),
       W(0x0000000000000000, 0x0000000000000000)},
      {W(0x0000000000000000, 0x0000000000000001), W(0x0000000000000000, 0x0000000000000001), 1,
       W(0x0000000000000000, 0x0000000000000001), W(0x0000000000000000, 0x0000000000000001),
       W(0x0000000000000000, 0x0000000000000000), W(0x0000000000000000, 0x0000000000000002),
       W(0x0000000000000000, 0x0000000000000000), W(0x0000000000000000, 0x0000000000000002),
       W(0x0000000000000000, 0x0000000000000000)},
      {W(0x0000000000000000, 0xFFFFFFFFFFFFFFFF), W(0x0000000000000000, 0xFFFFFFFFFFFFFFFF), 7,
       W(0xFFFFFFFFFFFFFFFE, 0x0000000000000001), W(0x0000000000000000, 0x0000000000000001),
       W(0x0000000000000000, 0x0000000000000000), W(0x0000000000000001, 0xFFFFFFFFFFFFFFFE),
       W(0x0000000000000000, 0x0000000000000000), W(0x000000000000007F, 0xFFFFFFFFFFFFFF80),
       W(0x0000000000000000, 0x01FFFFFFFFFFFFFF)},
      {W(0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF), W(0x0000000000000000, 0x0000000000000003), 127,
       W(0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFD), W(0x5555555555555555, 0x5555555555555555),
       W(0x0000000000000000, 0x0000000000000000), W(0x0000000000000000, 0x0000000000000002),
       W(0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFC), W(0x8000000000000000, 0x0000000000000000),
       W(0x0000000000000000, 0x0000000000000001)},
      {W(0x0000000000000000, 0x8637BD0000000000), W(0x0000000000000000, 0x0DE0B6B3A7640000), 64,
       W(0x0746A5283119F110, 0xD400000000000000), W(0x0000000000000000, 0x0000000000000009),
       W(0x0000000000000000, 0x095150AF1D7C0000), W(0x0000000000000000, 0x941873B3A7640000),
       W(0x0000000000000000, 0x7857064C589C0000), W(0x8637BD0000000000, 0x0000000000000000),
       W(0x0000000000000000, 0x0000000000000000)},
      {W(0x123456789ABCDEF0, 0xFEDCBA9876543210), W(0x0000000000000000, 0x0FEDCBA987654321), 63,
       W(0x3212849961EF529C, 0xCDEEC6CD7A44A410), W(0x0000000000000001, 0x249249249249238E),
       W(0x0000000000000000, 0x0C5A5F3F8D9272C2), W(0x123456789ABCDEF1, 0x0ECA8641FDB97531),
       W(0x123456789ABCDEF0, 0xEEEEEEEEEEEEEEEF), W(0x7F6E5D4C3B2A1908, 0x0000000000000000),
       W(0x0000000000000000, 0x2468ACF13579BDE1)},
      {W(0x8000000000000000, 0x0000000000000000), W(0x0000000000000001, 0x0000000000000000), 65,
       W(0x0000000000000000, 0x0000000000000000), W(0x0000000000000000, 0x8000000000000000),
       W(0x0000000000000000, 0x0000000000000000), W(0x8000000000000001, 0x0000000000000000),
       W(0x7FFFFFFFFFFFFFFF, 0x0000000000000000), W(0x0000000000000000, 0x0000000000000000),
       W(0x0000000000000000, 0x4000000000000000)},
      {W(0xFFFFFFFF00000001, 0xFFFFFFFF00000001), W(0xFFFFFFFFFFFFFFFF, 0x0000000000000001), 32,
       W(0x0000000000000000, 0xFFFFFFFF00000001), W(0x0000000000000000, 0x0000000000000000),
       W(0xFFFFFFFF00000001, 0xFFFFFFFF00000001), W(0xFFFFFFFF00000000, 0xFFFFFFFF00000002),
       W(0xFFFFFFFF00000002, 0xFFFFFFFF00000000), W(0x00000001FFFFFFFF, 0x0000000100000000),
       W(0x00000000FFFFFFFF, 0x00000001FFFFFFFF)},
  };
  for (const Case& c : cases) {
    // The rows carry no label, so a failure is identified by its operands.
    SCOPED_TRACE(::testing::PrintToString(c.a) + " and " + ::testing::PrintToString(c.b));
    EXPECT_EQ(c.a * c.b, c.product);
    EXPECT_EQ(c.b * c.a, c.product);
    EXPECT_EQ(c.a / c.b, c.quotient);
    EXPECT_EQ(c.a % c.b, c.remainder);
    EXPECT_EQ(c.a + c.b, c.sum);
    EXPECT_EQ(c.a - c.b, c.difference);
    EXPECT_EQ(c.a << c.shift, c.left);
    EXPECT_EQ(c.a >> c.shift, c.right);
    // Together with the remainder being below b, this ties the quotient and remainder columns to
    // a, so a mistyped row fails too.
    EXPECT_EQ(c.quotient * c.b + c.remainder, c.a);
    EXPECT_LT(c.remainder, c.b);
    // Bits set in both operands count twice on either side: for 6 and 3, 2 + 7 = 9. This covers &
    // and |, which have no columns of their own.
    EXPECT_EQ((c.a & c.b) + (c.a | c.b), c.sum) << "a & b + a | b is a + b";
    EXPECT_EQ(c.a < c.b,
              c.a.High() < c.b.High() || (c.a.High() == c.b.High() && c.a.Low() < c.b.Low()));
  }
  // The tables of the fast fields are made at compile time.
  static_assert(W(0, 10) * W(0, 10) / W(0, 7) == W(0, 14));
  // 2^63 + 2^63: the sum must carry out of the low word into the high one.
  static_assert((W(1, 0) >> 1) + (PortableUint128{1} << 63) == W(1, 0));
  // Narrowing keeps the low word and drops the high one.
  static_assert(static_cast<std::uint64_t>(W(5, 6)) == 6);
}

#if defined(__SIZEOF_INT128__)
using Native = unsigned __int128;

PortableUint128 FromNative(Native value) {
  return W(static_cast<std::uint64_t>(value >> 64), static_cast<std::uint64_t>(value));
}

// The seed is fixed, so a failure comes back with the same operands on the next run.
TEST(PortableUint128, AgreesWithTheBuiltInType) {
  std::mt19937_64 random(20260101);
  // Operands of every width from 1 to 128 bits.
  const auto operand = [&random] {
    // Widened before the shift, because shifting a 64-bit value by 64 is undefined.
    const Native value = (Native{random()} << 64) | random();
    // Dropping 0 to 127 low bits makes short operands as frequent as long ones; without it nearly
    // all values would fill both words. A shift of 127 leaves 0 or 1, so zero can occur.
    return value >> (random() % 128);
  };
  for (int i = 0; i < 200000; ++i) {
    const Native a = operand();
    Native b = operand();
    // Division by zero is undefined for the built-in type; a may stay zero.
    if (b == 0) b = 1;
    // The built-in shift is defined only for counts below 128.
    const int shift = static_cast<int>(random() % 128);
    const PortableUint128 pa = FromNative(a);
    const PortableUint128 pb = FromNative(b);
    // ASSERT ends the test at the first mismatch instead of reporting up to 200,000 of them.
    ASSERT_EQ(pa * pb, FromNative(a * b));
    ASSERT_EQ(pa / pb, FromNative(a / b));
    ASSERT_EQ(pa % pb, FromNative(a % b));
    ASSERT_EQ(pa + pb, FromNative(a + b));
    ASSERT_EQ(pa - pb, FromNative(a - b));
    ASSERT_EQ(pa << shift, FromNative(a << shift));
    ASSERT_EQ(pa >> shift, FromNative(a >> shift));
    ASSERT_EQ(pa < pb, a < b);
    ASSERT_EQ(pa == pb, a == b);
    unsigned char bytes[16];
    std::memcpy(bytes, &pa, 16);
    // Equal values are not enough here: swapped words in memory would pass every comparison above,
    // but not this one.
    ASSERT_EQ(std::memcmp(bytes, &a, 16), 0) << "the bytes of a native integer";
  }
}
#endif

}  // namespace
}  // namespace qel
