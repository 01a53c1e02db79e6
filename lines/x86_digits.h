// The 16 decimal digits with SSE2, for the x86-64 kernels of the ordinate
// fields (lines/ordinate_kernels.cpp is the one place that picks them).
#pragma once

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstdint>

#include "number_format/powers_of_ten.h"

namespace qel {

// The same with SSE2, which every x86-64 processor has. The two halves of
// eight digits are split into groups of four in 32-bit elements (x / 10^4 =
// (x * kTenTo4Reciprocal) >> 45 for x < 10^8). Each group g, times 4, is spread
// over four 16-bit elements, which divide it by 1000, 100, 10 and 1 with one
// high multiplication by a reciprocal and one by a power of two
// (kElementDivisions): (4g * 8389 >> 16) >> 9 = g / 1000, (4g * 5243 >> 16) >>
// 5 = g / 100, (4g * 13108 >> 16) >> 3 = g / 10 and (4g * 32768 >> 16) >> 1
// = g, exact for g < 10^4. Subtracting ten times the element before leaves one
// digit in each element.
struct ElementDivision {
  std::uint32_t reciprocal;  // the first high factor, below 2^16
  int shift;                 // the second high factor is 2^shift
  std::uint32_t divisor;
};
inline constexpr ElementDivision kElementDivisions[4] = {
    {8389, 7, 1000}, {5243, 11, 100}, {13108, 13, 10}, {32768, 15, 1}};

// Each division exact for every group g < 10^4, as the elements compute it.
constexpr bool ElementDivisionsExact() {
  for (const ElementDivision& division : kElementDivisions) {
    if (division.reciprocal >= (1U << 16) || division.shift > 15) return false;
    for (std::uint32_t g = 0; g < 10'000; ++g) {
      const std::uint32_t first = (4 * g * division.reciprocal) >> 16;
      if (((first << division.shift) >> 16) != g / division.divisor) return false;
    }
  }
  return true;
}
static_assert(ElementDivisionsExact());

// The 16-bit element holding v, below 2^16 (as the intrinsics take it).
constexpr short Element16(std::uint32_t v) { return static_cast<short>(v); }

inline void SixteenDigitsSse2(std::uint64_t x, char* out) {
  const std::uint64_t high = x / 100'000'000;
  const std::uint64_t low = x % 100'000'000;
  // The halves in 32-bit elements 0 and 2 (elements 1 and 3 hold copies, which
  // only reach 16-bit elements that are never used), built in registers.
  const __m128i halves =
      _mm_shuffle_epi32(_mm_cvtsi64_si128(static_cast<long long>(high | low << 32)), 0x50);
  const __m128i groups_high =
      _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(kTenTo4Reciprocal))),
                     kTenTo4ReciprocalShift);
  const __m128i groups_low =
      _mm_sub_epi32(halves, _mm_mul_epu32(groups_high, _mm_set1_epi32(10000)));
  // 16-bit elements 0, 1, 4, 5: 4 * [hhhh, hhhh', llll, llll'].
  const __m128i groups =
      _mm_slli_epi16(_mm_or_si128(groups_high, _mm_slli_epi64(groups_low, 16)), 2);
  const __m128i pairs_high = _mm_unpacklo_epi16(groups, groups);
  const __m128i pairs_low = _mm_unpackhi_epi16(groups, groups);
  const __m128i spread_high = _mm_unpacklo_epi32(pairs_high, pairs_high);
  const __m128i spread_low = _mm_unpacklo_epi32(pairs_low, pairs_low);
  constexpr short kReciprocal0 = Element16(kElementDivisions[0].reciprocal);
  constexpr short kReciprocal1 = Element16(kElementDivisions[1].reciprocal);
  constexpr short kReciprocal2 = Element16(kElementDivisions[2].reciprocal);
  constexpr short kReciprocal3 = Element16(kElementDivisions[3].reciprocal);
  constexpr short kShift0 = Element16(1U << kElementDivisions[0].shift);
  constexpr short kShift1 = Element16(1U << kElementDivisions[1].shift);
  constexpr short kShift2 = Element16(1U << kElementDivisions[2].shift);
  constexpr short kShift3 = Element16(1U << kElementDivisions[3].shift);
  const __m128i reciprocals =
      _mm_setr_epi16(kReciprocal0, kReciprocal1, kReciprocal2, kReciprocal3, kReciprocal0,
                     kReciprocal1, kReciprocal2, kReciprocal3);
  const __m128i shifts =
      _mm_setr_epi16(kShift0, kShift1, kShift2, kShift3, kShift0, kShift1, kShift2, kShift3);
  __m128i ten = _mm_set1_epi16(10);
#if defined(__GNUC__)
  // Keeps the compiler from turning the one multiplication by 10 per element
  // into three shifts and additions.
  __asm__("" : "+x"(ten));
#endif
  // Elements a, ab, abc, abcd, then a, b, c, d.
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
