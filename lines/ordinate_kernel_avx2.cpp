// The AVX2 kernel of the ordinate fields, the vector link of the chain
// (lines/ordinate_chain.h) for the processors with AVX2 and without the
// instructions of the lanes kernel: eight samples a round, in two halves of
// four side by side, each half in the 64-bit elements of 256-bit integer
// vectors. Its steps mirror the one-by-one path element by element, with no
// multiplication wider than AVX2's 32 x 32 -> 64 bits: the same rounding of
// the product to single precision (OrdinateOf), the same constants of the
// binade chosen by the same switches, the same product M * R + 1/2 and the
// same margin around integers (the one-product link), then the 15 digits by
// the same eight-digit splitting as EightDigitsSwar and the field's bytes
// (WriteField). Every sample it declines (zero, a fraction near an integer,
// X near 10^18, fifteen 9s carried to 10^15) goes on at the exact-power link
// with the ordinate the kernel computed for it.
#include "lines/ordinate_kernel_parts.h"

#if defined(QEL2TXT_AVX2_KERNEL)

#include <immintrin.h>

#include <initializer_list>

#include "number_format/field_writer.h"

namespace qel::kernels {

namespace {

// The constants of the binades in the vectors' terms. Every constant of the
// ordinates' binades is exact (BinadesFitTheVectorKernels): R * 2^64 =
// 2^(e + 41) * 10^(14 - k), with k = DecimalExponentEstimate(e), and R / 10
// the same with 10^(13 - k). So M * R * 2^64 is M * 5^n moved up by
// s = e + 41 + n, n = 14 - k (or 13 - k for R / 10), and the vectors need
// no table of the binades but one of 5^(13 - k), by t = k + 7 from 0 to 9,
// which is (b * kDecimalEstimateFactor + kEstimateOffset) >> 16 for the
// binade's index b = e + 23 (the estimate with 7 * 65536 added before the
// shift, so that it stays positive).
constexpr int kFirstK = -7;
constexpr int kPowerIndices = 10;
constexpr std::uint64_t kEstimateOffset =
    static_cast<std::uint64_t>(-kFirstK) * (std::uint64_t{1} << kDecimalEstimateShift) -
    static_cast<std::uint64_t>(-kBinadeMin) * kDecimalEstimateFactor;

constexpr std::uint64_t PowerOfFive(int n) {
  std::uint64_t power = 1;
  for (int i = 0; i < n; ++i) power *= 5;
  return power;
}

// 5^(13 - k) = 5^(20 - t) in 32-bit halves, 16 entries each for two
// permutations of eight.
struct FivePowers {
  alignas(32) std::uint32_t low[16];
  alignas(32) std::uint32_t high[16];
};

constexpr FivePowers kFivePowers = [] {
  FivePowers powers{};
  for (int t = 0; t < kPowerIndices; ++t) {
    const std::uint64_t power = PowerOfFive(13 - (t + kFirstK));
    powers.low[t] = static_cast<std::uint32_t>(power);
    powers.high[t] = static_cast<std::uint32_t>(power >> 32);
  }
  return powers;
}();

// The text of the exponent k (|k| <= 9) moved up a byte ("E+0002\r" in
// bytes 1 to 7, byte 0 left for the last digit): the constant of k = 0, the
// sign turned from "+" to "-" by adding 2, the digit by adding |k|.
constexpr std::uint64_t kExponentZeroText = [] {
  std::uint64_t bytes = 0;
  const char* text = kExponentTexts.text[0 - kExponentTextMin];
  for (int i = 6; i >= 0; --i) bytes = bytes << 8 | static_cast<unsigned char>(text[i]);
  return bytes << 8;
}();
static_assert('-' - '+' == 2);

// What the vectors compute, against the binades' constants of the one-product
// link and the exponent texts, for every binade of the ordinates.
constexpr bool BinadesInVectorTerms() {
  for (int b = 0; b < kBinades; ++b) {
    const auto& scale = BinadeOfIndex(b);
    const int e = b + kBinadeMin;
    const int t = static_cast<int>(
        (static_cast<std::uint64_t>(b) * kDecimalEstimateFactor + kEstimateOffset) >>
        kDecimalEstimateShift);
    if (t != scale.k - kFirstK || t < 0 || t >= kPowerIndices) return false;
    for (int j = 0; j < 2; ++j) {
      const int n = 14 - scale.k - j;
      const int shift = e + 41 + n;
      // M * 5^n (below 2^24 * 5^21 < 2^73) as a + b * 2^32 moved up by s:
      // with s from 32 to 63, the low 64 bits come from a alone.
      if (shift < 32 || shift > 63) return false;
      if (scale.ratio[j] != U128{PowerOfFive(n)} << shift) return false;
    }
    // The exponent texts of k and k + 1, as the vectors make them.
    for (int k = scale.k; k <= scale.k + 1; ++k) {
      const int magnitude = k < 0 ? -k : k;
      if (magnitude > 9) return false;
      const std::uint64_t made = kExponentZeroText + (k < 0 ? std::uint64_t{2} << 16 : 0) +
                                 (static_cast<std::uint64_t>(magnitude) << 48);
      const char* text = kExponentTexts.text[k - kExponentTextMin];
      for (int i = 0; i < 7; ++i) {
        if (static_cast<unsigned char>(made >> (8 * (i + 1))) !=
            static_cast<unsigned char>(text[i]))
          return false;
      }
    }
  }
  // The estimate with the offset: 7 * 2^16 added, the binade's index in
  // place of e.
  return kEstimateOffset == std::uint64_t{7} * 65536 - 23 * std::uint64_t{kDecimalEstimateFactor};
}
static_assert(BinadesInVectorTerms());
// 5 * M * 5^(13 - k) stays below 2^64 in its low piece: M * 2^32 * 5 < 2^59.
static_assert(PowerOfFive(13 - kFirstK) < (std::uint64_t{1} << 47));

// The quotient by 10^8 of the 15 digits D < 2^50: q = (floor(D / 2^18) *
// kTenTo8Reciprocal) >> 40, with the reciprocal floor(2^58 / 10^8) below
// 2^32 and the first factor below 2^32, is floor(D / 10^8) or one less: it
// falls short of D / 10^8 by less than 2^18 / 10^8 + 2^32 / 2^40 < 1.
constexpr std::uint64_t kTenTo8 = 100'000'000;
constexpr std::uint64_t kTenTo8Reciprocal = (std::uint64_t{1} << 58) / kTenTo8;
static_assert(kTenTo8Reciprocal < (std::uint64_t{1} << 32));
static_assert(kTenTo15 < (std::uint64_t{1} << 50));
static_assert((std::uint64_t{1} << 18) * 256 + kTenTo8 < 256 * kTenTo8);

#define QEL2TXT_AVX2_TARGET __attribute__((target("avx2")))
#define QEL2TXT_AVX2_STEP __attribute__((target("avx2"), always_inline)) inline

// A mask: all ones in the elements where the condition holds.
using VectorMask = __m256i;

QEL2TXT_AVX2_STEP __m256i Set64(std::uint64_t value) {
  return _mm256_set1_epi64x(static_cast<long long>(value));
}

// The ordinates of four samples, as OrdinateOf computes them.
struct VectorOrdinates {
  __m256i significand;  // 24 bits
  __m256i exponent;     // e
  VectorMask negative;
  VectorMask zero;
};

// The magnitudes of eight samples moved up until their top bit is bit 31,
// by halves, and the leading zeros they had (31 for a zero), in 32-bit
// elements.
struct MovedMagnitudes {
  __m256i sample;
  __m256i normal;
  __m256i zeros;
};

QEL2TXT_AVX2_STEP MovedMagnitudes MoveMagnitudes(const unsigned char* samples) {
  MovedMagnitudes moved;
  moved.sample = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
  moved.normal = _mm256_abs_epi32(moved.sample);  // -2^31 gives 2^31, as unsigned
  moved.zeros = _mm256_setzero_si256();
  for (const int shift : {16, 8, 4, 2, 1}) {
    const __m256i small =
        _mm256_cmpeq_epi32(_mm256_srli_epi32(moved.normal, 32 - shift), _mm256_setzero_si256());
    const __m256i by = _mm256_and_si256(small, _mm256_set1_epi32(shift));
    moved.normal = _mm256_sllv_epi32(moved.normal, by);
    moved.zeros = _mm256_add_epi32(moved.zeros, by);
  }
  return moved;
}

// The ordinates of four of them (the half `half` of the eight).
QEL2TXT_AVX2_STEP VectorOrdinates OrdinatesInVectors(const MovedMagnitudes& moved, int half) {
  const __m128i sample =
      half == 0 ? _mm256_castsi256_si128(moved.sample) : _mm256_extracti128_si256(moved.sample, 1);
  const __m128i normal =
      half == 0 ? _mm256_castsi256_si128(moved.normal) : _mm256_extracti128_si256(moved.normal, 1);
  const __m128i zeros =
      half == 0 ? _mm256_castsi256_si128(moved.zeros) : _mm256_extracti128_si256(moved.zeros, 1);
  VectorOrdinates ordinates;
  ordinates.negative = _mm256_cvtepi32_epi64(_mm_srai_epi32(sample, 31));
  ordinates.zero = _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(sample, _mm_setzero_si128()));
  // The product of the moved magnitude and the scale's significand lies in
  // [2^54, 2^56): top tells which half. The product of the magnitude itself
  // has 9 - top + zeros leading zeros, and moved so that its top bit is bit
  // 62 it is this product moved by 8 - top.
  const __m256i product = _mm256_mul_epu32(_mm256_cvtepu32_epi64(normal), Set64(kScaleSignificand));
  const __m256i top = _mm256_srli_epi64(product, 55);
  const __m256i aligned = _mm256_srlv_epi64(_mm256_slli_epi64(product, 8), top);
  // Rounded to 24 bits, ties to even.
  const __m256i one = Set64(1);
  __m256i significand = _mm256_srli_epi64(
      _mm256_add_epi64(_mm256_add_epi64(aligned, Set64((std::uint64_t{1} << 38) - 1)),
                       _mm256_and_si256(_mm256_srli_epi64(aligned, 39), one)),
      39);
  const __m256i carry = _mm256_srli_epi64(significand, 24);
  ordinates.significand = _mm256_srlv_epi64(significand, carry);
  // e = 63 - leading - 46 + carry = 8 + top - zeros + carry.
  ordinates.exponent = _mm256_sub_epi64(
      _mm256_add_epi64(_mm256_add_epi64(Set64(63 + kScaleExponent - 9), top), carry),
      _mm256_cvtepu32_epi64(zeros));
  return ordinates;
}

// The one-product link in each element: the 15 digits and the exponent
// text, and the elements it declines.
struct VectorDigits {
  __m256i digits;  // below 10^15 in the elements not declined
  __m256i exponent_text;
  VectorMask declined;
};

// One of the first ten 32-bit entries of `table` in the low half of each
// 64-bit element, by the index below 10 in its low half (`upper` where it is 8
// or more); the high half holds another entry, which the 32 x 32-bit
// products that take the result never read.
QEL2TXT_AVX2_STEP __m256i Lookup10(const std::uint32_t* table, __m256i index, VectorMask upper) {
  const __m256i first = _mm256_permutevar8x32_epi32(
      _mm256_load_si256(reinterpret_cast<const __m256i*>(table)), index);
  const __m256i second = _mm256_permutevar8x32_epi32(
      _mm256_load_si256(reinterpret_cast<const __m256i*>(table + 8)), index);
  return _mm256_blendv_epi8(first, second, upper);
}

// The fraction and the integer part of Z = (a + b * 2^32) * 2^s + 2^63 in
// 64.64 fixed point, for s from 32 to 63 (so b * 2^(s + 32) has no bits
// below 2^64) and an integer part below 2^64.
struct FixedPoint {
  __m256i integer;
  __m256i fraction;
};

QEL2TXT_AVX2_STEP FixedPoint MovedUpHalfAdded(__m256i a, __m256i b, __m256i shift) {
  const __m256i low = _mm256_sllv_epi64(a, shift);
  const __m256i high = _mm256_add_epi64(_mm256_srlv_epi64(a, _mm256_sub_epi64(Set64(64), shift)),
                                        _mm256_sllv_epi64(b, _mm256_sub_epi64(shift, Set64(32))));
  // 2^63 added to the low part: its top bit flips and carries out when set.
  return {_mm256_add_epi64(high, _mm256_srli_epi64(low, 63)),
          _mm256_xor_si256(low, Set64(std::uint64_t{1} << 63))};
}

QEL2TXT_AVX2_STEP VectorDigits OneProductInVectors(const VectorOrdinates& ordinates) {
  const __m256i significand = ordinates.significand;
  const __m256i binade =
      _mm256_sub_epi64(ordinates.exponent, Set64(static_cast<std::uint64_t>(kBinadeMin)));
  // t = k + 7, and M * 5^(13 - k) as a1 + b1 * 2^32; M * 5^(14 - k) is five
  // times that.
  const __m256i t =
      _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(binade, Set64(kDecimalEstimateFactor)),
                                         Set64(kEstimateOffset)),
                        kDecimalEstimateShift);
  const VectorMask upper = _mm256_cmpgt_epi64(t, Set64(7));
  const __m256i a1 = _mm256_mul_epu32(significand, Lookup10(kFivePowers.low, t, upper));
  const __m256i b1 = _mm256_mul_epu32(significand, Lookup10(kFivePowers.high, t, upper));
  const __m256i a0 = _mm256_add_epi64(_mm256_slli_epi64(a1, 2), a1);
  const __m256i b0 = _mm256_add_epi64(_mm256_slli_epi64(b1, 2), b1);
  // Z = M * R + 1/2 with R, moved up by s = e + 41 + 14 - k = b + 39 - t,
  // and Z' with R / 10, moved up by one less.
  const __m256i shift = _mm256_sub_epi64(_mm256_add_epi64(binade, Set64(39)), t);
  const FixedPoint z = MovedUpHalfAdded(a0, b0, shift);
  const FixedPoint z_tenth = MovedUpHalfAdded(a1, b1, _mm256_sub_epi64(shift, Set64(1)));
  // The switches of the binade, from Z itself: its integer part exactly
  // 10^15 is X near 10^18, above it the estimate was one too low, and Z'
  // applies; the tables of the one-by-one path hold where these begin.
  const VectorMask near = _mm256_cmpeq_epi64(z.integer, Set64(kTenTo15));
  const VectorMask too_low = _mm256_cmpgt_epi64(z.integer, Set64(kTenTo15));
  VectorDigits result;
  result.digits = _mm256_blendv_epi8(z.integer, z_tenth.integer, too_low);
  const __m256i fraction = _mm256_blendv_epi8(z.fraction, z_tenth.fraction, too_low);
  // Within 2^-10 of an integer (the fraction plus 2^-10 below 2^-9) and not
  // exactly one.
  static_assert(single_product::kMargin == std::uint64_t{1} << 54);
  const __m256i zero = _mm256_setzero_si256();
  const VectorMask near_integer = _mm256_cmpeq_epi64(
      _mm256_srli_epi64(_mm256_add_epi64(fraction, Set64(single_product::kMargin)), 55), zero);
  result.declined = _mm256_or_si256(
      _mm256_or_si256(ordinates.zero, near),
      _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi64(fraction, zero), near_integer),
                      _mm256_cmpeq_epi64(result.digits, Set64(kTenTo15))));
  // The decimal exponent k + 1 where the estimate was too low, as text.
  const __m256i k = _mm256_sub_epi64(_mm256_sub_epi64(t, too_low), Set64(-kFirstK));
  const VectorMask negative_k = _mm256_cmpgt_epi64(zero, k);
  const __m256i magnitude_k = _mm256_sub_epi64(_mm256_xor_si256(k, negative_k), negative_k);
  result.exponent_text = _mm256_add_epi64(
      _mm256_add_epi64(Set64(kExponentZeroText),
                       _mm256_and_si256(negative_k, Set64(std::uint64_t{2} << 16))),
      _mm256_slli_epi64(magnitude_k, 48));
  return result;
}

// EightDigitsSwar in each element: the eight decimal digits of x < 10^8 as
// ASCII, the most significant in the lowest byte. The steps work within
// 32-bit and 16-bit elements, where no product leaves its element: the quotient and
// remainder by 10^4 below 10^4 times 10486 stay below 2^27, and numbers below
// 100 times 103 below 2^14.
QEL2TXT_AVX2_STEP __m256i EightDigitsInVectors(__m256i x) {
  __m256i hundred = _mm256_set1_epi32(100);
  __m256i ten = _mm256_set1_epi16(10);
  // Keeps the compiler from turning the multiplications by 100 and 10 into
  // shifts and additions, three or four operations for one.
  __asm__("" : "+x"(hundred), "+x"(ten));
  const __m256i quotient =
      _mm256_srli_epi64(_mm256_mul_epu32(x, Set64(kTenTo4Reciprocal)), kTenTo4ReciprocalShift);
  const __m256i remainder = _mm256_sub_epi64(x, _mm256_mul_epu32(quotient, Set64(10000)));
  const __m256i merged = _mm256_or_si256(quotient, _mm256_slli_epi64(remainder, 32));
  const __m256i hundreds = _mm256_and_si256(
      _mm256_srli_epi32(
          _mm256_mullo_epi32(merged, _mm256_set1_epi32(static_cast<int>(kHundredReciprocal))), 20),
      _mm256_set1_epi32(0x7F));
  const __m256i pairs = _mm256_or_si256(
      hundreds,
      _mm256_slli_epi32(_mm256_sub_epi32(merged, _mm256_mullo_epi32(hundreds, hundred)), 16));
  const __m256i tens = _mm256_and_si256(
      _mm256_srli_epi16(
          _mm256_mullo_epi16(pairs, _mm256_set1_epi16(static_cast<short>(kTenReciprocal))), 10),
      _mm256_set1_epi16(0xF));
  const __m256i digits = _mm256_or_si256(
      tens, _mm256_slli_epi16(_mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, ten)), 8));
  return _mm256_or_si256(digits, _mm256_set1_epi8('0'));
}

// WriteField in each element: the sign, the 15 digits as d.dddddddddddddd, the
// exponent text and CR LF.
QEL2TXT_AVX2_STEP void Store16(char* fields, int element, int offset, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(
                       fields + element * static_cast<std::ptrdiff_t>(kLineSize) + offset),
                   bytes);
}

QEL2TXT_AVX2_STEP void WriteFieldsInVectors(VectorMask negative, const VectorDigits& products,
                                            char* fields) {
  // The digits in halves, the first seven and the last eight: the quotient
  // by 10^8 is exact or one too small, which the remainder shows.
  __m256i high = _mm256_srli_epi64(
      _mm256_mul_epu32(_mm256_srli_epi64(products.digits, 18), Set64(kTenTo8Reciprocal)), 40);
  __m256i low = _mm256_sub_epi64(products.digits, _mm256_mul_epu32(high, Set64(kTenTo8)));
  const VectorMask over = _mm256_cmpgt_epi64(low, Set64(kTenTo8 - 1));
  high = _mm256_sub_epi64(high, over);
  low = _mm256_sub_epi64(low, _mm256_and_si256(over, Set64(kTenTo8)));
  const __m256i high_text = EightDigitsInVectors(high);  // "0" and the first seven digits
  const __m256i low_text = EightDigitsInVectors(low);
  // Bytes 0 to 7 of the field: the sign, the first digit, the point and
  // digits 2 to 6; bytes 8 to 15: digits 7 to 14; bytes 16 to 23: digit 15,
  // the exponent and CR.
  const __m256i sign = _mm256_or_si256(Set64(' '), _mm256_and_si256(negative, Set64(' ' ^ '-')));
  const __m256i head =
      _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(high_text, Set64(0xFF00)), sign),
                      _mm256_or_si256(Set64(std::uint64_t{'.'} << 16),
                                      _mm256_slli_epi64(_mm256_srli_epi64(high_text, 16), 24)));
  const __m256i middle =
      _mm256_or_si256(_mm256_srli_epi64(high_text, 56), _mm256_slli_epi64(low_text, 8));
  const __m256i tail = _mm256_or_si256(_mm256_srli_epi64(low_text, 56), products.exponent_text);
  // Each field as two stores of 16 bytes: bytes 0 to 15, and bytes 9 to 24,
  // which end in the line feed.
  const __m256i rear_low =
      _mm256_or_si256(_mm256_srli_epi64(middle, 8), _mm256_slli_epi64(tail, 56));
  const __m256i rear_high =
      _mm256_or_si256(_mm256_srli_epi64(tail, 8), Set64(std::uint64_t{'\n'} << 56));
  const __m256i front_02 = _mm256_unpacklo_epi64(head, middle);
  const __m256i front_13 = _mm256_unpackhi_epi64(head, middle);
  const __m256i rear_02 = _mm256_unpacklo_epi64(rear_low, rear_high);
  const __m256i rear_13 = _mm256_unpackhi_epi64(rear_low, rear_high);
  Store16(fields, 0, 0, _mm256_castsi256_si128(front_02));
  Store16(fields, 0, 9, _mm256_castsi256_si128(rear_02));
  Store16(fields, 1, 0, _mm256_castsi256_si128(front_13));
  Store16(fields, 1, 9, _mm256_castsi256_si128(rear_13));
  Store16(fields, 2, 0, _mm256_extracti128_si256(front_02, 1));
  Store16(fields, 2, 9, _mm256_extracti128_si256(rear_02, 1));
  Store16(fields, 3, 0, _mm256_extracti128_si256(front_13, 1));
  Store16(fields, 3, 9, _mm256_extracti128_si256(rear_13, 1));
}

// The elements one half declined, one by one: each is a zero or goes on at
// the exact-power link with the ordinate its element computed.
QEL2TXT_AVX2_STEP void FormatDeclinedElements(const unsigned char* samples,
                                              const VectorOrdinates& ordinates,
                                              const VectorDigits& products, char* fields) {
  // Bits 8j to 8j + 7 for element j.
  const auto declined = static_cast<unsigned>(_mm256_movemask_epi8(products.declined));
  if (declined == 0) [[likely]]
    return;
  alignas(32) std::uint64_t significands[4];
  alignas(32) std::int64_t exponents[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(significands), ordinates.significand);
  _mm256_store_si256(reinterpret_cast<__m256i*>(exponents), ordinates.exponent);
  for (std::size_t element = 0; element < 4; ++element) {
    if (((declined >> (8 * element)) & 1U) == 0) continue;
    FormatDeclinedSample(LoadSample(samples + kSampleSize * element),
                         static_cast<std::uint32_t>(significands[element]),
                         static_cast<int>(exponents[element]), fields + element * kLineSize);
  }
}

}  // namespace

// The vector link of the ordinate's chain, eight samples at a time in two
// halves of four, and the last samples one by one. The halves go through each step
// side by side: each half is one long chain of dependent steps, and two
// chains written together keep the processor busy where one alone waits.
QEL2TXT_AVX2_TARGET void Avx2Kernel(const unsigned char* samples, std::size_t count, char* fields) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const unsigned char* first_samples = samples + kSampleSize * i;
    char* first_fields = fields + i * kLineSize;
    const MovedMagnitudes moved = MoveMagnitudes(first_samples);
    const VectorOrdinates ordinates[2] = {OrdinatesInVectors(moved, 0),
                                          OrdinatesInVectors(moved, 1)};
    const VectorDigits products[2] = {OneProductInVectors(ordinates[0]),
                                      OneProductInVectors(ordinates[1])};
    for (std::size_t half = 0; half < 2; ++half) {
      WriteFieldsInVectors(ordinates[half].negative, products[half],
                           first_fields + 4 * half * kLineSize);
    }
    for (std::size_t half = 0; half < 2; ++half) {
      FormatDeclinedElements(first_samples + 4 * half * kSampleSize, ordinates[half],
                             products[half], first_fields + 4 * half * kLineSize);
    }
  }
  X86_64Kernel(samples + kSampleSize * i, count - i, fields + i * kLineSize);
}

}  // namespace qel::kernels

#endif  // QEL2TXT_AVX2_KERNEL
