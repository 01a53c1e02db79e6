// The 16 decimal digits with SSE2, for the x86-64 kernels of the ordinate
// fields (lines/ordinate_kernels.cpp is the one place that picks them).
#pragma once

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstdint>

#include "number_format/powers_of_ten.h"

namespace qel {

// The same with SSE2, which every x86-64 processor has. The two halves of
// eight digits are split into groups of four in 32-bit lanes (x / 10^4 =
// (x * kTenTo4Reciprocal) >> 45 for x < 10^8). Each group g, times 4, is spread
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
      _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(kTenTo4Reciprocal))),
                     kTenTo4ReciprocalShift);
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

// The digit routine of the x86-64 kernels, as the field writers take it.
struct Sse2Digits {
  static void Sixteen(std::uint64_t x, char* out) { SixteenDigitsSse2(x, out); }
};

}  // namespace qel

#endif
