// Decimal digits of fixed length without a division per digit, for the
// fast paths of the field. Each routine is checked exhaustively over the
// ranges its multiplications rely on (tests/fast_path_test.cpp).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace qel {

// Eight decimal digits of x < 10^8 as ASCII, most significant in the lowest
// byte (the order in memory on a little-endian host). The halves of four
// digits go into two 32-bit lanes, then hundreds and tens are split off
// lane-wise by multiplications with reciprocals that are exact over the
// lanes' ranges: x / 100 = (x * 10486) >> 20 for x < 10^4 and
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

#if defined(__SSE2__) && defined(__x86_64__)
// The same with SSE2, which every x86-64 processor has. The two halves of
// eight digits are split into groups of four in 32-bit lanes (x / 10^4 =
// (x * 0xD1B71759) >> 45 for x < 10^8). Each group g, times 4, is spread
// over four 16-bit lanes, which divide it by 1000, 100, 10 and 1 with one
// high multiplication by a reciprocal and one by a power of two:
// (4g * 8389 >> 16) >> 9 = g / 1000, (4g * 5243 >> 16) >> 5 = g / 100,
// (4g * 13108 >> 16) >> 3 = g / 10 and (4g * 32768 >> 16) >> 1 = g, exact
// for g < 10^4. Subtracting ten times the lane before leaves one digit in
// each lane.
inline void SixteenDigitsSse2(std::uint64_t x, char* out) {
  const std::uint64_t high = x / 100'000'000;
  const std::uint64_t low = x % 100'000'000;
  // The halves in 32-bit lanes 0 and 2 (lanes 1 and 3 hold copies, which
  // only reach 16-bit lanes that are never used), built in registers.
  const __m128i halves =
      _mm_shuffle_epi32(_mm_cvtsi64_si128(static_cast<long long>(high | low << 32)), 0x50);
  const __m128i groups_high =
      _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(0xD1B71759U))), 45);
  const __m128i groups_low =
      _mm_sub_epi32(halves, _mm_mul_epu32(groups_high, _mm_set1_epi32(10000)));
  // 16-bit lanes 0, 1, 4, 5: 4 * [hhhh, hhhh', llll, llll'].
  const __m128i groups =
      _mm_slli_epi16(_mm_or_si128(groups_high, _mm_slli_epi64(groups_low, 16)), 2);
  const __m128i pairs_high = _mm_unpacklo_epi16(groups, groups);
  const __m128i pairs_low = _mm_unpackhi_epi16(groups, groups);
  const __m128i spread_high = _mm_unpacklo_epi32(pairs_high, pairs_high);
  const __m128i spread_low = _mm_unpacklo_epi32(pairs_low, pairs_low);
  const __m128i reciprocals = _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768);
  const __m128i shifts =
      _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768);
  __m128i ten = _mm_set1_epi16(10);
#if defined(__GNUC__)
  // Keeps the compiler from turning the one multiplication by 10 per lane
  // into three shifts and additions.
  __asm__("" : "+x"(ten));
#endif
  // Lanes a, ab, abc, abcd, then a, b, c, d.
  const __m128i prefixes_high = _mm_mulhi_epu16(_mm_mulhi_epu16(spread_high, reciprocals), shifts);
  const __m128i prefixes_low = _mm_mulhi_epu16(_mm_mulhi_epu16(spread_low, reciprocals), shifts);
  const __m128i digits_high =
      _mm_sub_epi16(prefixes_high, _mm_slli_epi64(_mm_mullo_epi16(prefixes_high, ten), 16));
  const __m128i digits_low =
      _mm_sub_epi16(prefixes_low, _mm_slli_epi64(_mm_mullo_epi16(prefixes_low, ten), 16));
  const __m128i text = _mm_add_epi8(_mm_packus_epi16(digits_high, digits_low), _mm_set1_epi8('0'));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
}
#endif

// The 16 digits by the fastest routine the target has.
inline void SixteenDigits(std::uint64_t x, char* out) {
#if defined(__SSE2__) && defined(__x86_64__)
  SixteenDigitsSse2(x, out);
#else
  SixteenDigitsPortable(x, out);
#endif
}

}  // namespace qel
