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

// The 16 digits of x < 10^16 as ASCII in the bytes of a vector, the most
// significant in byte 0.
inline __m128i SixteenDigitsTextSse2(std::uint64_t x) {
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
  return _mm_add_epi8(_mm_packus_epi16(digits_high, digits_low), _mm_set1_epi8('0'));
}

inline void SixteenDigitsSse2(std::uint64_t x, char* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), SixteenDigitsTextSse2(x));
}

// The 16 digits of two numbers below 10^16 at once, each in the bytes of a
// vector (the most significant in byte 0): the two chains of dependent
// steps of two calls of SixteenDigitsTextSse2 in one, over 16-bit elements
// that hold all eight groups of four digits. Each number is split into
// halves of eight digits and the halves into groups of four as above; then
// each group g into g / 100 and g % 100, and each of those pairs p into
// p / 10 and p % 10, which become the two bytes of its 16-bit element. The
// quotients by 100 and 10 are high products: (g * kGroupHundredReciprocal
// >> 16) >> kGroupHundredShift and p * kPairTenReciprocal >> 16.
inline constexpr std::uint32_t kGroupHundredReciprocal = 5243;
inline constexpr int kGroupHundredShift = 3;
inline constexpr std::uint32_t kPairTenReciprocal = 6554;

// Both exact over their ranges: every group g < 10^4 and pair p < 100.
constexpr bool GroupAndPairDivisionsExact() {
  for (std::uint32_t g = 0; g < 10'000; ++g) {
    if (((g * kGroupHundredReciprocal) >> 16 >> kGroupHundredShift) != g / 100) return false;
  }
  for (std::uint32_t p = 0; p < 100; ++p) {
    if (((p * kPairTenReciprocal) >> 16) != p / 10) return false;
  }
  return kGroupHundredReciprocal < (1U << 16) && kPairTenReciprocal < (1U << 16);
}
static_assert(GroupAndPairDivisionsExact());

// The groups of four digits of x < 10^16, most significant first, in 16-bit
// elements 0 to 3 (the upper four hold copies).
inline __m128i FourDigitGroups(std::uint64_t x) {
  const std::uint64_t high = x / 100'000'000;
  const std::uint64_t low = x % 100'000'000;
  const __m128i halves = _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
  const __m128i quotients =
      _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(kTenTo4Reciprocal))),
                     kTenTo4ReciprocalShift);
  const __m128i remainders = _mm_sub_epi32(halves, _mm_mul_epu32(quotients, _mm_set1_epi32(10000)));
  // 16-bit elements 0, 1, 4, 5: hhhh, hhhh', llll, llll'; 32-bit elements 0
  // and 2 to 0 and 1.
  return _mm_shuffle_epi32(_mm_or_si128(quotients, _mm_slli_epi64(remainders, 16)), 0x08);
}

struct TwoTexts {
  __m128i first;
  __m128i second;
};

inline TwoTexts SixteenDigitsTwiceSse2(std::uint64_t first, std::uint64_t second) {
  const __m128i groups = _mm_unpacklo_epi64(FourDigitGroups(first), FourDigitGroups(second));
  __m128i hundred = _mm_set1_epi16(100);
  __m128i ten = _mm_set1_epi16(10);
#if defined(__GNUC__)
  // Keeps the compiler from turning the multiplications by 100 and 10 into
  // shifts and additions.
  __asm__("" : "+x"(hundred), "+x"(ten));
#endif
  const __m128i hundreds =
      _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi16(Element16(kGroupHundredReciprocal))),
                     kGroupHundredShift);
  const __m128i rest = _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, hundred));
  const __m128i pairs[2] = {_mm_unpacklo_epi16(hundreds, rest), _mm_unpackhi_epi16(hundreds, rest)};
  __m128i texts[2];
  for (int i = 0; i < 2; ++i) {
    const __m128i tens = _mm_mulhi_epu16(pairs[i], _mm_set1_epi16(Element16(kPairTenReciprocal)));
    const __m128i ones = _mm_sub_epi16(pairs[i], _mm_mullo_epi16(tens, ten));
    texts[i] = _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi8('0'));
  }
  return {texts[0], texts[1]};
}

// The digit routine of the x86-64 kernels, as the field writers take it.
struct Sse2Digits {
  static void Sixteen(std::uint64_t x, char* out) { SixteenDigitsSse2(x, out); }
};

}  // namespace qel

#endif
