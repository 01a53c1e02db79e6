// Powers of ten as 64-bit integers and reciprocals of powers of ten, each
// held once for the formatter and the line code, each checked beside it.
#pragma once

#include <cstdint>

#include "x87/uint128.h"

namespace qel {

// 10^n for n = 0..19; 10^19 is the largest power of ten below 2^64.
struct PowersOfTenTable {
  std::uint64_t value[20];
  constexpr std::uint64_t operator[](int n) const { return value[n]; }
};

inline constexpr PowersOfTenTable kPowersOfTen = [] {
  PowersOfTenTable table{};
  std::uint64_t p = 1;
  for (int n = 0; n < 20; ++n) {
    table.value[n] = p;
    if (n < 19) p *= 10;
  }
  return table;
}();
static_assert(kPowersOfTen[19] / 10 == kPowersOfTen[18] && kPowersOfTen[19] % 10 == 0);
static_assert(U128{kPowersOfTen[19]} * 10 > U128{1} << 64);

inline constexpr std::uint64_t kTenTo14 = kPowersOfTen[14];
inline constexpr std::uint64_t kTenTo15 = kPowersOfTen[15];
inline constexpr std::uint64_t kTenTo17 = kPowersOfTen[17];
inline constexpr std::uint64_t kTenTo18 = kPowersOfTen[18];
static_assert(kTenTo18 == 1'000'000'000'000'000'000ULL);

// x * m >> s is floor(x / d) for every x below `limit` when m = ceil(2^s / d)
// and limit * (m * d - 2^s) < 2^s: the product exceeds x / d by less than
// 1 / d then.
constexpr bool ReciprocalExact(std::uint64_t m, std::uint64_t d, int s, std::uint64_t limit) {
  const U128 power = U128{1} << s;
  return U128{m} == (power + d - 1) / d && U128{limit} * (U128{m} * d - power) < power;
}

// The reciprocals of the digit splitting, in 32-bit and narrower elements.
inline constexpr std::uint64_t kTenTo4Reciprocal = 0xD1B71759;  // x / 10^4 for x < 10^8
inline constexpr int kTenTo4ReciprocalShift = 45;
inline constexpr std::uint64_t kHundredReciprocal = 10486;  // x / 100 for x < 10^4
inline constexpr std::uint64_t kTenReciprocal = 103;        // x / 10 for x < 100
static_assert(ReciprocalExact(kTenTo4Reciprocal, 10'000, kTenTo4ReciprocalShift, 100'000'000));
static_assert(ReciprocalExact(kHundredReciprocal, 100, 20, 10'000));
static_assert(ReciprocalExact(kTenReciprocal, 10, 10, 100));

// The quotient by 10^8 of x < 2^50 from the high half of a 52-bit product:
// with m = ceil(2^52 / 10^8), (x * m) >> 52 exceeds x / 10^8 by less than
// 2^50 * (m * 10^8 - 2^52) / (10^8 * 2^52) < 1/5, so it is floor(x / 10^8) or
// one more, which the remainder's sign shows.
inline constexpr std::uint64_t kTenTo8Reciprocal52 = 45035997;
static_assert(kTenTo8Reciprocal52 == ((std::uint64_t{1} << 52) + 100'000'000 - 1) / 100'000'000);
static_assert(U128{5} * (std::uint64_t{1} << 50) *
                  (kTenTo8Reciprocal52 * 100'000'000 - (std::uint64_t{1} << 52)) <
              U128{100'000'000} << 52);

}  // namespace qel
