// The lanes kernel of the ordinate fields, the vector link of the chain
// (lines/ordinate_chain.h) for the processors with AVX-512 F, BW, DQ, VL, CD
// and IFMA: eight samples side by side in the 64-bit elements of 512-bit
// integer vectors. Its steps mirror the one-by-one path element by element:
// the same rounding of the product to single precision (OrdinateOf), the
// same constants of the binade chosen by the same switches, the same product
// M * R + 1/2 and the same margin around integers (the one-product link),
// then the 15 digits by the same eight-digit splitting as EightDigitsSwar
// and the field's bytes (WriteField). Every sample it declines (zero, a
// fraction near an integer, X near 10^18, fifteen 9s carried to 10^15) goes
// on at the exact-power link with the ordinate the kernel computed for it.
#include "lines/ordinate_kernel_parts.h"

#if defined(QEL2TXT_LANES_KERNEL)

#include <immintrin.h>

#include <cstring>

#include "number_format/field_writer.h"

namespace qel::kernels {

namespace {

#if !defined(__clang__)
// GCC 12's 512-bit intrinsics start their results from an undefined
// register, which its own flow analysis then reports once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

constexpr std::uint64_t kLow52 = (std::uint64_t{1} << 52) - 1;

// The constants of each binade (single_product_path.h), split for the
// 52-bit multiplications: the low 52 bits and the rest of R and of R / 10
// (both below 2^92), and the two switches, too_low_from | near_from << 32.
struct BinadeTables {
  alignas(64) std::uint64_t ratio_low[2][kBinades];
  alignas(64) std::uint64_t ratio_high[2][kBinades];
  alignas(64) std::uint64_t switches[kBinades];
};

constexpr BinadeTables kBinadeTables = [] {
  BinadeTables tables{};
  for (int b = 0; b < kBinades; ++b) {
    const auto& scale = BinadeOfIndex(b);
    for (int j = 0; j < 2; ++j) {
      tables.ratio_low[j][b] = static_cast<std::uint64_t>(scale.ratio[j]) & kLow52;
      tables.ratio_high[j][b] = static_cast<std::uint64_t>(scale.ratio[j] >> 52);
    }
    tables.switches[b] = scale.too_low_from | std::uint64_t{scale.near_from} << 32;
  }
  return tables;
}();

#define QEL2TXT_LANES_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512cd,avx512ifma")))
#define QEL2TXT_LANES_STEP                                                         \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512cd,avx512ifma"), \
                 always_inline)) inline

// One of 32 quadwords of `table` in each element, by the index in its bits 0
// to 4.
QEL2TXT_LANES_STEP __m512i Lookup32(const std::uint64_t* table, __m512i index) {
  const __m512i low =
      _mm512_permutex2var_epi64(_mm512_load_si512(table), index, _mm512_load_si512(table + 8));
  const __m512i high = _mm512_permutex2var_epi64(_mm512_load_si512(table + 16), index,
                                                 _mm512_load_si512(table + 24));
  return _mm512_mask_blend_epi64(_mm512_test_epi64_mask(index, _mm512_set1_epi64(16)), low, high);
}

// The ordinates of eight samples, as OrdinateOf computes them.
struct VectorOrdinates {
  __m512i significand;  // 24 bits
  __m512i exponent;     // e
  __mmask8 negative;
  __mmask8 zero;
};

QEL2TXT_LANES_STEP VectorOrdinates OrdinatesInVectors(const unsigned char* samples) {
  const __m512i one = _mm512_set1_epi64(1);
  const __m256i sample = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
  VectorOrdinates ordinates;
  ordinates.negative = _mm256_movepi32_mask(sample);
  ordinates.zero = _mm256_testn_epi32_mask(sample, sample);
  // The magnitude times the scale's significand, 24 to 55 bits.
  const __m512i magnitude = _mm512_cvtepu32_epi64(_mm256_abs_epi32(sample));
  const __m512i product =
      _mm512_mul_epu32(magnitude, _mm512_set1_epi64(static_cast<std::int64_t>(kScaleSignificand)));
  // Rounded to 24 bits, ties to even.
  const __m512i leading = _mm512_lzcnt_epi64(product);
  const __m512i aligned = _mm512_sllv_epi64(product, _mm512_sub_epi64(leading, one));
  __m512i significand = _mm512_srli_epi64(
      _mm512_add_epi64(_mm512_add_epi64(aligned, _mm512_set1_epi64((std::int64_t{1} << 38) - 1)),
                       _mm512_and_si512(_mm512_srli_epi64(aligned, 39), one)),
      39);
  const __m512i carry = _mm512_srli_epi64(significand, 24);
  ordinates.significand = _mm512_srlv_epi64(significand, carry);
  // e = 63 - leading - 46 + carry.
  ordinates.exponent =
      _mm512_add_epi64(_mm512_sub_epi64(_mm512_set1_epi64(63 + kScaleExponent), leading), carry);
  return ordinates;
}

// The one-product link in each element: the 15 digits and the decimal
// exponent, and the elements it declines.
struct VectorDigits {
  __m512i digits;  // below 10^15 in the elements not declined
  __m512i k;
  __mmask8 declined;
};

QEL2TXT_LANES_STEP VectorDigits OneProductInVectors(const VectorOrdinates& ordinates) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i significand = ordinates.significand;
  VectorDigits result;
  result.declined = ordinates.zero;
  const __m512i binade = _mm512_sub_epi64(ordinates.exponent, _mm512_set1_epi64(kBinadeMin));
  // The switches: X near 10^18, and the estimate one too low.
  const __m512i switches = Lookup32(kBinadeTables.switches, binade);
  const __m512i too_low_from = _mm512_and_si512(switches, _mm512_set1_epi64(0xFFFFFFFF));
  const __m512i near_from = _mm512_srli_epi64(switches, 32);
  result.declined |= _mm512_cmplt_epu64_mask(_mm512_sub_epi64(significand, near_from),
                                             _mm512_sub_epi64(too_low_from, near_from));
  const __mmask8 too_low = _mm512_cmpge_epu64_mask(significand, too_low_from);
  const __m512i ratio_low =
      _mm512_mask_blend_epi64(too_low, Lookup32(kBinadeTables.ratio_low[0], binade),
                              Lookup32(kBinadeTables.ratio_low[1], binade));
  const __m512i ratio_high =
      _mm512_mask_blend_epi64(too_low, Lookup32(kBinadeTables.ratio_high[0], binade),
                              Lookup32(kBinadeTables.ratio_high[1], binade));
  // Z = M * R + 2^63 in pieces of 52 bits: M * low = A * 2^52 + a,
  // M * high = B * 2^52 + b; with c = A + b + 2^11, Z = a + c * 2^52 +
  // B * 2^104, so its integer part is c / 2^12 + B * 2^40 and its fraction
  // (c mod 2^12) * 2^52 + a.
  const __m512i a = _mm512_madd52lo_epu64(zero, significand, ratio_low);
  __m512i c = _mm512_madd52hi_epu64(_mm512_set1_epi64(1 << 11), significand, ratio_low);
  c = _mm512_madd52lo_epu64(c, significand, ratio_high);
  const __m512i big_b = _mm512_madd52hi_epu64(zero, significand, ratio_high);
  result.digits = _mm512_add_epi64(_mm512_srli_epi64(c, 12), _mm512_slli_epi64(big_b, 40));
  const __m512i fraction =
      _mm512_or_si512(_mm512_slli_epi64(_mm512_and_si512(c, _mm512_set1_epi64(0xFFF)), 52), a);
  // Within 2^-10 of an integer and not exactly one.
  constexpr auto kMargin = static_cast<std::int64_t>(single_product::kMargin);
  result.declined |= static_cast<__mmask8>(
      _mm512_cmplt_epu64_mask(_mm512_add_epi64(fraction, _mm512_set1_epi64(kMargin)),
                              _mm512_set1_epi64(2 * kMargin)) &
      _mm512_test_epi64_mask(fraction, fraction));
  result.declined |= _mm512_cmpeq_epi64_mask(
      result.digits, _mm512_set1_epi64(static_cast<std::int64_t>(kTenTo15)));
  // The decimal exponent: the estimate, one more where it was too low.
  const __m512i estimate = _mm512_srai_epi64(
      _mm512_mul_epi32(ordinates.exponent, _mm512_set1_epi64(kDecimalEstimateFactor)),
      kDecimalEstimateShift);
  result.k = _mm512_mask_add_epi64(estimate, too_low, estimate, _mm512_set1_epi64(1));
  return result;
}

// EightDigitsSwar in each element: the eight decimal digits of x < 10^8 as
// ASCII, the most significant in the lowest byte. The steps work within
// 32-bit and 16-bit elements, where no product leaves its element: the quotient and
// remainder by 10^4 below 10^4 times 10486 stay below 2^27, and numbers below
// 100 times 103 below 2^14.
QEL2TXT_LANES_STEP __m512i EightDigitsInVectors(__m512i x) {
  const __m512i quotient = _mm512_srli_epi64(
      _mm512_mul_epu32(x, _mm512_set1_epi64(static_cast<std::int64_t>(kTenTo4Reciprocal))),
      kTenTo4ReciprocalShift);
  const __m512i remainder =
      _mm512_sub_epi64(x, _mm512_mul_epu32(quotient, _mm512_set1_epi64(10000)));
  const __m512i merged = _mm512_or_si512(quotient, _mm512_slli_epi64(remainder, 32));
  const __m512i hundreds = _mm512_and_si512(
      _mm512_srli_epi32(
          _mm512_mullo_epi32(merged, _mm512_set1_epi32(static_cast<int>(kHundredReciprocal))), 20),
      _mm512_set1_epi32(0x7F));
  const __m512i pairs = _mm512_or_si512(
      hundreds,
      _mm512_slli_epi32(
          _mm512_sub_epi32(merged, _mm512_mullo_epi32(hundreds, _mm512_set1_epi32(100))), 16));
  const __m512i tens = _mm512_and_si512(
      _mm512_srli_epi16(
          _mm512_mullo_epi16(pairs, _mm512_set1_epi16(static_cast<short>(kTenReciprocal))), 10),
      _mm512_set1_epi16(0xF));
  const __m512i digits = _mm512_or_si512(
      tens, _mm512_slli_epi16(
                _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10))), 8));
  return _mm512_or_si512(digits, _mm512_set1_epi8('0'));
}

// WriteField in each element: the sign, the 15 digits as d.dddddddddddddd, the
// exponent text and CR LF.
QEL2TXT_LANES_STEP void WriteFieldsInVectors(__mmask8 negative, const VectorDigits& products,
                                             char* fields) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi64(1);
  // The digits in halves: the first seven and the last eight. The quotient
  // by 10^8 from the product with 2^52 / 10^8 rounded up is exact or one
  // too large (the excess is below 2^50 * 2^-52), which the remainder shows.
  constexpr std::int64_t kTen8 = 100'000'000;
  __m512i high = _mm512_madd52hi_epu64(
      zero, products.digits, _mm512_set1_epi64(static_cast<std::int64_t>(kTenTo8Reciprocal52)));
  __m512i low = _mm512_sub_epi64(products.digits,
                                 _mm512_madd52lo_epu64(zero, high, _mm512_set1_epi64(kTen8)));
  const __mmask8 over = _mm512_movepi64_mask(low);
  high = _mm512_mask_sub_epi64(high, over, high, one);
  low = _mm512_mask_add_epi64(low, over, low, _mm512_set1_epi64(kTen8));
  const __m512i high_text = EightDigitsInVectors(high);  // "0" and the first seven digits
  const __m512i low_text = EightDigitsInVectors(low);
  // Bytes 0 to 7 of the field: the sign, the first digit, the point and
  // digits 2 to 6; bytes 8 to 15: digits 7 to 14; bytes 16 to 23: digit 15,
  // the exponent and CR.
  const __m512i sign =
      _mm512_mask_blend_epi64(negative, _mm512_set1_epi64(' '), _mm512_set1_epi64('-'));
  const __m512i head =
      _mm512_or_si512(_mm512_or_si512(_mm512_and_si512(high_text, _mm512_set1_epi64(0xFF00)), sign),
                      _mm512_or_si512(_mm512_set1_epi64(std::int64_t{'.'} << 16),
                                      _mm512_slli_epi64(_mm512_srli_epi64(high_text, 16), 24)));
  const __m512i middle =
      _mm512_or_si512(_mm512_srli_epi64(high_text, 56), _mm512_slli_epi64(low_text, 8));
  // "E+0002\r\n" and so on from the exponent texts, moved up a byte: the
  // line feed drops out, and byte 0 takes the last digit.
  const __m512i exponent_text = _mm512_slli_epi64(
      _mm512_permutex2var_epi64(_mm512_loadu_si512(kExponentTexts.text[kFirstVectorText]),
                                _mm512_add_epi64(products.k, _mm512_set1_epi64(8)),
                                _mm512_loadu_si512(kExponentTexts.text[kFirstVectorText + 8])),
      8);
  const __m512i tail = _mm512_or_si512(_mm512_srli_epi64(low_text, 56), exponent_text);
  alignas(64) std::uint64_t heads[8];
  alignas(64) std::uint64_t middles[8];
  alignas(64) std::uint64_t tails[8];
  _mm512_store_si512(heads, head);
  _mm512_store_si512(middles, middle);
  _mm512_store_si512(tails, tail);
  for (int i = 0; i < 8; ++i) {
    char* field = fields + i * static_cast<std::ptrdiff_t>(kLineSize);
    std::memcpy(field, &heads[i], 8);
    std::memcpy(field + 8, &middles[i], 8);
    std::memcpy(field + 16, &tails[i], 8);
    field[24] = '\n';
  }
}

}  // namespace

// The vector link of the ordinate's chain, eight samples at a time; a
// declined element is a zero or goes on at the exact-power link, and the
// last samples one by one.
QEL2TXT_LANES_TARGET void LanesKernel(const unsigned char* samples, std::size_t count,
                                      char* fields) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const VectorOrdinates ordinates = OrdinatesInVectors(samples + kSampleSize * i);
    const VectorDigits products = OneProductInVectors(ordinates);
    WriteFieldsInVectors(ordinates.negative, products, fields + i * kLineSize);
    if (products.declined != 0) [[unlikely]] {
      alignas(64) std::uint64_t significands[8];
      alignas(64) std::int64_t exponents[8];
      _mm512_store_si512(significands, ordinates.significand);
      _mm512_store_si512(exponents, ordinates.exponent);
      for (unsigned left = products.declined; left != 0; left &= left - 1) {
        const auto element = static_cast<std::size_t>(__builtin_ctz(left));
        FormatDeclinedSample(LoadSample(samples + kSampleSize * (i + element)),
                             static_cast<std::uint32_t>(significands[element]),
                             static_cast<int>(exponents[element]),
                             fields + (i + element) * kLineSize);
      }
    }
  }
  X86_64Kernel(samples + kSampleSize * i, count - i, fields + i * kLineSize);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace qel::kernels

#endif  // QEL2TXT_LANES_KERNEL
