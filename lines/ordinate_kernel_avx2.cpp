// The AVX2 kernel of the ordinate fields, the vector link of the chain
// (lines/ordinate_chain.h) for the processors with AVX2 and without the
// instructions of the lanes kernel: eight samples a round, in two halves of
// four side by side (the samples at even places and those at odd places),
// each half in the 64-bit elements of 256-bit integer vectors. Its steps
// mirror the one-by-one path element by element, with no multiplication
// wider than AVX2's 32 x 32 -> 64 bits: the same rounding of the product to
// single precision (OrdinateOf), the same constants of the binade chosen by
// the same switches, the same product M * R + 1/2 and the same margin around
// integers (the one-product link). The 15 digits are split into groups of
// four, the groups of four samples in the 16-bit elements of one vector, and
// the groups into pairs and digits for all of them at once; a byte shuffle
// then puts each field's bytes in their places (WriteField). Every sample it
// declines (zero, a fraction near an integer, X near 10^18, fifteen 9s
// carried to 10^15) goes on at the exact-power link.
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
// the same with 10^(13 - k). So M * R / 10 * 2^64 is M * 5^n moved up by
// c = e + 41 + n, n = 13 - k, and M * R * 2^64 is 10 * M * 5^n moved up by
// the same c: the vectors need no table of the binades but one of 5^(13 -
// k), by t = k + 7 from 0 to 9, which is (b * kDecimalEstimateFactor +
// kEstimateOffset) >> 16 for the binade's index b = e + 23 (the estimate
// with 7 * 65536 added before the shift, so that it stays positive).
constexpr int kFirstK = -7;
constexpr int kPowerIndices = 10;
constexpr std::uint64_t kEstimateOffset =
    static_cast<std::uint64_t>(-kFirstK) * (std::uint64_t{1} << kDecimalEstimateShift) -
    static_cast<std::uint64_t>(-kBinadeMin) * kDecimalEstimateFactor;
// c = b + kShiftFromIndex - t.
constexpr int kShiftFromIndex = 38;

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

// The exponent text of k = 0 with its line end, "E+0000\r\n", as the 8 bytes
// of a 64-bit element: the text of any |k| <= 9 is this with the sign turned
// from "+" to "-" by adding 2 in byte 1 and the digit by adding |k| in byte 5.
constexpr std::uint64_t kExponentZeroText = [] {
  std::uint64_t bytes = 0;
  const char* text = kExponentTexts.text[0 - kExponentTextMin];
  for (int i = 7; i >= 0; --i) bytes = bytes << 8 | static_cast<unsigned char>(text[i]);
  return bytes;
}();
static_assert('-' - '+' == 2);
constexpr std::uint64_t ExponentTextOf(int k) {
  const int magnitude = k < 0 ? -k : k;
  return kExponentZeroText + (k < 0 ? std::uint64_t{2} << 8 : 0) +
         (static_cast<std::uint64_t>(magnitude) << 40);
}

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
    // (a + b * 2^32) moved up by c, with c from 32 to 63 (MovedUpHalfAdded).
    const int shift = b + kShiftFromIndex - t;
    if (shift != e + 41 + 13 - scale.k || shift < 32 || shift > 63) return false;
    const std::uint64_t power = PowerOfFive(13 - scale.k);
    if (scale.ratio[1] != U128{power} << shift) return false;
    if (scale.ratio[0] != static_cast<U128>(10 * power) << shift) return false;
    // The exponent texts of k and k + 1, as the vectors make them.
    for (int k = scale.k; k <= scale.k + 1; ++k) {
      if (k < -9 || k > 9) return false;
      const std::uint64_t made = ExponentTextOf(k);
      const char* text = kExponentTexts.text[k - kExponentTextMin];
      for (int i = 0; i < 8; ++i) {
        if (static_cast<unsigned char>(made >> (8 * i)) != static_cast<unsigned char>(text[i]))
          return false;
      }
    }
  }
  // The estimate with the offset: 7 * 2^16 added, the binade's index in
  // place of e.
  return kEstimateOffset == std::uint64_t{7} * 65536 - 23 * std::uint64_t{kDecimalEstimateFactor};
}
static_assert(BinadesInVectorTerms());

// A significand rounded up to 2^24 in binade e is the value 2^(e + 1), the
// significand 2^23 of binade e + 1 (OrdinateOf): the one-product link gives
// both the same digits, exponent and fraction, the switch from Z to Z'
// included, for every binade that has one above it among the ordinates',
// but for 2^0 = 10^0, whose Z in binade -1 is 10^15 + 1/2: X near 10^18,
// which the kernel declines.
constexpr bool PowersOfTwoTheSameInEitherBinade() {
  struct Link {
    std::uint64_t digits;
    std::uint64_t fraction;
    int k;
  };
  const auto one_product = [](int b, std::uint32_t significand) {
    const auto& scale = BinadeOfIndex(b);
    const U128 z = U128{significand} * scale.ratio[0] + (U128{1} << 63);
    const bool too_low = static_cast<std::uint64_t>(z >> 64) > kTenTo15;
    const U128 chosen = too_low ? U128{significand} * scale.ratio[1] + (U128{1} << 63) : z;
    return Link{static_cast<std::uint64_t>(chosen >> 64), static_cast<std::uint64_t>(chosen),
                scale.k + (too_low ? 1 : 0)};
  };
  for (int b = 0; b + 1 < kBinades; ++b) {
    const Link kept = one_product(b, 1U << 24);
    const Link moved = one_product(b + 1, 1U << 23);
    const bool same =
        kept.digits == moved.digits && kept.fraction == moved.fraction && kept.k == moved.k;
    if (!same && kept.digits != kTenTo15) return false;
  }
  return true;
}
static_assert(PowersOfTwoTheSameInEitherBinade());
// The products (10 M) * 5^(13 - k) in 32-bit pieces, M up to 2^24: 10 M
// below 2^28, and each piece times a 32-bit half below 2^60.
static_assert(10 * (std::uint64_t{1} << 24) < (std::uint64_t{1} << 28));

// --- The digits ------------------------------------------------------------
//
// The 15 digits D <= 10^15 (D = 10^15 only in elements that are declined)
// become four groups of four digits in the 16-bit elements of their 64-bit
// element, each group two pairs in its two bytes, and each pair two digits
// in a 16-bit element of its own:
//  - The quotient by 10^8 of D < 2^50: q = (floor(D / 2^18) *
//    kTenTo8Reciprocal) >> 40, with the reciprocal floor(2^58 / 10^8) below
//    2^32 and the first factor below 2^32, is floor(D / 10^8) or one less: it
//    falls short of D / 10^8 by less than 2^18 / 10^8 + 2^32 / 2^40 < 1. Then
//    D + q * (2^32 - 10^8) holds the remainder, below 2 * 10^8, in its low
//    half and q in its high half; a remainder of 10^8 or more takes 2^32 -
//    10^8 more, which carries one into q.
//  - The sign goes in as 13 * 10^7 added to the high half of a negative
//    sample (below 1.4 * 10^8), so that the place before the first digit
//    holds 13: ' ' + 13 is '-'.
//  - Each half x < 1.4 * 10^8 becomes (x mod 10^4) + (x / 10^4) * 2^16, that
//    is x + (x / 10^4) * (2^16 - 10^4), with x / 10^4 the high half of
//    (x / 16) * ceil(2^32 / 625).
//  - Each group g <= 14000 becomes (g mod 100) + (g / 100) * 2^8, that is
//    g + (g / 100) * 156, with g / 100 = (g * 5243 >> 16) >> 3.
//  - Each pair p < 256 becomes (p mod 10) + (p / 10) * 2^8, p + (p / 10) *
//    246, with p / 10 = p * 6554 >> 16.
// The digits then stand in the 16 bytes of their sample in reverse order:
// byte j holds the digit of 10^j, byte 15 the place of the sign.
constexpr std::uint64_t kTenTo8 = 100'000'000;
constexpr std::uint64_t kTenTo8Reciprocal = (std::uint64_t{1} << 58) / kTenTo8;
static_assert(kTenTo8Reciprocal < (std::uint64_t{1} << 32));
static_assert(kTenTo15 < (std::uint64_t{1} << 50));
static_assert((std::uint64_t{1} << 18) * 256 + kTenTo8 < 256 * kTenTo8);
constexpr std::uint64_t kCarryTenTo8 = (std::uint64_t{1} << 32) - kTenTo8;
static_assert(2 * kTenTo8 < (std::uint64_t{1} << 31), "the remainder compared as signed");
constexpr std::uint64_t kSignPlace = 13 * kTenTo8 / 10;
static_assert(' ' + 13 == '-');
constexpr std::uint64_t kHalfBound = kTenTo15 / kTenTo8 + kSignPlace + 1;  // 1.4 * 10^8 + 1
constexpr std::uint64_t kQuarterReciprocal = 6'871'948;                    // x / 16 / 625
static_assert(ReciprocalExact(kQuarterReciprocal, 625, 32, kHalfBound / 16 + 1));
static_assert(kHalfBound / 10'000 * (65'536 - 10'000) + 10'000 < (std::uint64_t{1} << 32));
constexpr std::uint32_t kGroupBound = kHalfBound / 10'000 + 1;  // 14001
constexpr int kHundredMultiplier = 5243;
constexpr int kPairMultiplier = 6554;

constexpr bool DigitStepsExact() {
  for (std::uint32_t g = 0; g < kGroupBound; ++g) {
    const std::uint32_t hundreds = ((g * kHundredMultiplier) >> 16) >> 3;
    if (hundreds != g / 100 || g + hundreds * 156 >= 65'536) return false;
  }
  for (std::uint32_t p = 0; p < 256; ++p) {
    const std::uint32_t tens = (p * kPairMultiplier) >> 16;
    if (tens != p / 10 || p + tens * 246 >= 65'536) return false;
  }
  return (kGroupBound - 1) / 100 < 256;
}
static_assert(DigitStepsExact());

#define QEL2TXT_AVX2_TARGET __attribute__((target("avx2")))
#define QEL2TXT_AVX2_STEP __attribute__((target("avx2"), always_inline)) inline

// A mask: all ones in the elements where the condition holds.
using VectorMask = __m256i;

// The constants of the steps, each a whole vector in memory. The steps take
// them through a pointer the compiler cannot see through (Constants()), so
// that each is read where it is used, as an operand from memory, and none is
// held in a register from round to round or made anew from an immediate.
struct Splat {
  alignas(32) std::uint64_t element[4];
};
constexpr Splat Splat64(std::uint64_t value) { return {{value, value, value, value}}; }
constexpr Splat Splat32(std::uint32_t value) { return Splat64(value | std::uint64_t{value} << 32); }
constexpr Splat Splat16(std::uint16_t value) {
  return Splat32(value | static_cast<std::uint32_t>(value) << 16);
}

struct StepConstants {
  Splat move_by[5];  // 16, 8, 4, 2, 1
  Splat thirty_one;
  Splat scale = Splat64(kScaleSignificand);
  Splat below_half = Splat64((std::uint64_t{1} << 38) - 1);
  Splat one = Splat64(1);
  Splat estimate_factor = Splat64(kDecimalEstimateFactor);
  Splat estimate_offset = Splat64(kEstimateOffset);
  Splat seven = Splat64(7);
  Splat ten = Splat64(10);
  Splat shift_from_index = Splat64(kShiftFromIndex);
  Splat sixty_four = Splat64(64);
  Splat thirty_two = Splat64(32);
  Splat top_bit = Splat64(std::uint64_t{1} << 63);
  Splat ten_to_15 = Splat64(kTenTo15);
  Splat margin = Splat64(single_product::kMargin);
  Splat first_k = Splat64(static_cast<std::uint64_t>(-kFirstK));
  Splat minus_sign = Splat64(std::uint64_t{2} << 8);
  Splat exponent_zero = Splat64(kExponentZeroText);
  Splat ten_to_8_reciprocal = Splat64(kTenTo8Reciprocal);
  Splat carry_ten_to_8 = Splat64(kCarryTenTo8);
  Splat below_ten_to_8 = Splat32(kTenTo8 - 1);
  Splat sign_place = Splat64(kSignPlace << 32);
  Splat quarter_reciprocal = Splat64(kQuarterReciprocal);
  Splat group_step = Splat32(65'536 - 10'000);
  Splat hundred_multiplier = Splat16(kHundredMultiplier);
  Splat pair_step = Splat16(156);
  Splat pair_multiplier = Splat16(kPairMultiplier);
  Splat digit_step = Splat16(246);
  Splat zero_digits = Splat64(0x3030303030303030);
};

constexpr StepConstants kStepConstants = [] {
  StepConstants constants{};
  for (int i = 0; i < 5; ++i) constants.move_by[i] = Splat32(16U >> i);
  constants.thirty_one = Splat32(31);
  return constants;
}();
static_assert(0x30 == '0');

QEL2TXT_AVX2_STEP const StepConstants& Constants() {
  const StepConstants* constants = &kStepConstants;
  __asm__("" : "+r"(constants));
  return *constants;
}

QEL2TXT_AVX2_STEP __m256i Get(const Splat& splat) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(splat.element));
}

// The byte shuffles and the bytes added after them: the first 16 bytes of a
// field (the sign, the first digit, the point, digits 2 to 14) and its last
// 16 (digits 8 to 15 and the exponent text, added), from the reversed digits.
struct FieldBytes {
  alignas(32) std::uint8_t front_order[32];
  alignas(32) std::uint8_t front_add[32];
  alignas(32) std::uint8_t rear_order[32];
};

constexpr FieldBytes kFieldBytes = [] {
  FieldBytes bytes{};
  constexpr std::uint8_t kNone = 0x80;  // a zero byte
  for (int lane = 0; lane < 2; ++lane) {
    std::uint8_t* order = bytes.front_order + std::ptrdiff_t{16} * lane;
    std::uint8_t* add = bytes.front_add + std::ptrdiff_t{16} * lane;
    order[0] = 15;
    add[0] = ' ';
    order[1] = 14;
    add[1] = '0';
    order[2] = kNone;
    add[2] = '.';
    for (int place = 3; place < 16; ++place) {  // digit place - 1, of 10^(16 - place)
      order[place] = static_cast<std::uint8_t>(16 - place);
      add[place] = '0';
    }
    std::uint8_t* rear = bytes.rear_order + std::ptrdiff_t{16} * lane;
    for (int place = 0; place < 8; ++place) rear[place] = static_cast<std::uint8_t>(7 - place);
    for (int place = 8; place < 16; ++place) rear[place] = kNone;
  }
  return bytes;
}();

QEL2TXT_AVX2_STEP __m256i Load(const std::uint8_t* bytes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The magnitudes of eight samples moved up until their top bit is bit 31,
// and 31 less the leading zeros they had (0 for a zero), in 32-bit elements.
struct MovedMagnitudes {
  __m256i sample;
  __m256i normal;
  __m256i bits;  // 31 - leading zeros
};

QEL2TXT_AVX2_STEP MovedMagnitudes MoveMagnitudes(const unsigned char* samples,
                                                 const StepConstants& c) {
  MovedMagnitudes moved;
  moved.sample = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
  moved.normal = _mm256_abs_epi32(moved.sample);  // -2^31 gives 2^31, as unsigned
  moved.bits = Get(c.thirty_one);
  for (int step = 0; step < 5; ++step) {
    const __m256i small = _mm256_cmpeq_epi32(_mm256_srli_epi32(moved.normal, 32 - (16 >> step)),
                                             _mm256_setzero_si256());
    const __m256i by = _mm256_and_si256(small, Get(c.move_by[step]));
    moved.normal = _mm256_sllv_epi32(moved.normal, by);
    moved.bits = _mm256_sub_epi32(moved.bits, by);
  }
  return moved;
}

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

// The fraction and the integer part of Z = (a + b * 2^32) * 2^c + 2^63 in
// 64.64 fixed point, for c from 32 to 63 (so b * 2^(c + 32) has no bits
// below 2^64) and an integer part below 2^64; `right` is 64 - c and `left`
// c - 32.
struct FixedPoint {
  __m256i integer;
  __m256i fraction;
};

QEL2TXT_AVX2_STEP FixedPoint MovedUpHalfAdded(__m256i a, __m256i b, __m256i shift, __m256i right,
                                              __m256i left, const StepConstants& c) {
  const __m256i low = _mm256_sllv_epi64(a, shift);
  const __m256i high = _mm256_add_epi64(_mm256_srlv_epi64(a, right), _mm256_sllv_epi64(b, left));
  // 2^63 added to the low part: its top bit flips and carries out when set.
  return {_mm256_add_epi64(high, _mm256_srli_epi64(low, 63)),
          _mm256_xor_si256(low, Get(c.top_bit))};
}

// One half of a round: four samples, each in the low half of a 64-bit
// element (the high halves of `normal` and `sample` are not read).
struct HalfFields {
  __m256i digits;    // the 15 digits, below 10^15 in the elements not declined
  __m256i exponent;  // the exponent text and line end, 8 bytes
  VectorMask declined;
};

// OrdinateOf and the one-product link in each element.
QEL2TXT_AVX2_STEP HalfFields OneProductInVectors(__m256i normal, __m256i bits) {
  const StepConstants& c = Constants();
  // The product of the moved magnitude and the scale's significand lies in
  // [2^54, 2^56): top tells which half. The product of the magnitude itself
  // has 40 - top - bits leading zeros, and moved so that its top bit is bit
  // 62 it is this product moved by 8 - top.
  const __m256i product = _mm256_mul_epu32(normal, Get(c.scale));
  const __m256i top = _mm256_srli_epi64(product, 55);
  const __m256i aligned = _mm256_srlv_epi64(_mm256_slli_epi64(product, 8), top);
  // Rounded to 24 bits, ties to even (OrdinateOf).
  const __m256i rounded = _mm256_srli_epi64(
      _mm256_add_epi64(_mm256_add_epi64(aligned, Get(c.below_half)),
                       _mm256_and_si256(_mm256_srli_epi64(aligned, 39), Get(c.one))),
      39);
  // Rounded up to 2^24, the value is 2^(e + 1): OrdinateOf moves it to
  // the binade above, significand 2^23. Here it stays M = 2^24 in binade e,
  // the same value, which the steps below take as they take any other: the
  // constants of binade e are exact, 10 M stays below 2^28 and every product
  // below 2^60, and the one-product argument (single_product_path.h) is one
  // of the value alone, X = |v| * 10^(17 - k) with k the estimate of binade
  // e, which for 2^(e + 1) is the true decimal exponent or one less as for
  // every other value of the binade (PowersOfTwoTheSameInEitherBinade: the
  // same field as from binade e + 1, or declined). A declined sample goes on
  // with the ordinate OrdinateOf gives it.
  const __m256i significand = rounded;
  // b = e + 23 = 63 - leading - 46 + 23 = bits + top (0 for a zero, whose
  // significand is 0).
  const __m256i binade = _mm256_add_epi64(bits, top);
  // t = k + 7, and M * 5^(13 - k) and 10 M * 5^(13 - k), each as a + b * 2^32.
  const __m256i t = _mm256_srli_epi64(
      _mm256_add_epi64(_mm256_mul_epu32(binade, Get(c.estimate_factor)), Get(c.estimate_offset)),
      kDecimalEstimateShift);
  const VectorMask upper = _mm256_cmpgt_epi64(t, Get(c.seven));
  const __m256i power_low = Lookup10(kFivePowers.low, t, upper);
  const __m256i power_high = Lookup10(kFivePowers.high, t, upper);
  const __m256i ten_significand = _mm256_mul_epu32(significand, Get(c.ten));
  // Z = M * R + 1/2 and Z' = M * R / 10 + 1/2, both moved up by c.
  const __m256i shift = _mm256_sub_epi64(_mm256_add_epi64(binade, Get(c.shift_from_index)), t);
  const __m256i right = _mm256_sub_epi64(Get(c.sixty_four), shift);
  const __m256i left = _mm256_sub_epi64(shift, Get(c.thirty_two));
  const FixedPoint z =
      MovedUpHalfAdded(_mm256_mul_epu32(ten_significand, power_low),
                       _mm256_mul_epu32(ten_significand, power_high), shift, right, left, c);
  const FixedPoint z_tenth =
      MovedUpHalfAdded(_mm256_mul_epu32(significand, power_low),
                       _mm256_mul_epu32(significand, power_high), shift, right, left, c);
  // The switches of the binade, from Z itself: its integer part exactly
  // 10^15 is X near 10^18, above it the estimate was one too low, and Z'
  // applies; the tables of the one-by-one path hold where these begin.
  const VectorMask too_low = _mm256_cmpgt_epi64(z.integer, Get(c.ten_to_15));
  HalfFields result;
  result.digits = _mm256_blendv_epi8(z.integer, z_tenth.integer, too_low);
  const __m256i fraction = _mm256_blendv_epi8(z.fraction, z_tenth.fraction, too_low);
  // Declined: within 2^-10 of an integer (the fraction plus 2^-10 below
  // 2^-9) and not exactly one; or the digits 10^15, which is X near 10^18
  // where Z applies, and fifteen 9s carried where Z' does. A zero is
  // declined apart.
  static_assert(single_product::kMargin == std::uint64_t{1} << 54);
  const __m256i zero = _mm256_setzero_si256();
  const VectorMask near_integer =
      _mm256_cmpeq_epi64(_mm256_srli_epi64(_mm256_add_epi64(fraction, Get(c.margin)), 55), zero);
  result.declined =
      _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi64(fraction, zero), near_integer),
                      _mm256_cmpeq_epi64(result.digits, Get(c.ten_to_15)));
  // The decimal exponent k + 1 where the estimate was too low, as text: its
  // magnitude from the low half alone (the high half goes out of the
  // element with the shift).
  const __m256i k = _mm256_sub_epi64(_mm256_sub_epi64(t, too_low), Get(c.first_k));
  const VectorMask negative_k = _mm256_cmpgt_epi64(zero, k);
  result.exponent = _mm256_add_epi64(
      _mm256_add_epi64(Get(c.exponent_zero), _mm256_and_si256(negative_k, Get(c.minus_sign))),
      _mm256_slli_epi64(_mm256_abs_epi32(k), 40));
  return result;
}

QEL2TXT_AVX2_STEP void Store16(char* fields, int line, int offset, __m128i bytes) {
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(fields + line * static_cast<std::ptrdiff_t>(kLineSize) + offset),
      bytes);
}

// The fields of one half: `negative` the mask of the negative samples; the
// elements go to the lines `first`, first + 2, first + 4 and first + 6.
QEL2TXT_AVX2_STEP void WriteFieldsInVectors(VectorMask negative, const HalfFields& half,
                                            char* fields, int first) {
  const StepConstants& c = Constants();
  // The quotient by 10^8 and the remainder in the halves of each element.
  const __m256i quotient = _mm256_srli_epi64(
      _mm256_mul_epu32(_mm256_srli_epi64(half.digits, 18), Get(c.ten_to_8_reciprocal)), 40);
  __m256i halves = _mm256_add_epi64(half.digits, _mm256_mul_epu32(quotient, Get(c.carry_ten_to_8)));
  halves = _mm256_add_epi64(
      halves,
      _mm256_and_si256(_mm256_cmpgt_epi32(halves, Get(c.below_ten_to_8)), Get(c.carry_ten_to_8)));
  halves = _mm256_add_epi64(halves, _mm256_and_si256(negative, Get(c.sign_place)));
  // The groups of four digits: the quotient of each half by 10^4, in the
  // high half of each product.
  const __m256i low_quotient =
      _mm256_mul_epu32(_mm256_srli_epi32(halves, 4), Get(c.quarter_reciprocal));
  const __m256i high_quotient =
      _mm256_mul_epu32(_mm256_srli_epi64(halves, 36), Get(c.quarter_reciprocal));
  const __m256i quotients =
      _mm256_blend_epi32(_mm256_srli_epi64(low_quotient, 32), high_quotient, 0xAA);
  const __m256i groups = _mm256_add_epi32(halves, _mm256_mullo_epi32(quotients, Get(c.group_step)));
  // The pairs, then the digits, two bytes for each pair.
  const __m256i hundreds =
      _mm256_srli_epi16(_mm256_mulhi_epu16(groups, Get(c.hundred_multiplier)), 3);
  const __m256i pairs = _mm256_add_epi16(groups, _mm256_mullo_epi16(hundreds, Get(c.pair_step)));
  const __m256i zero = _mm256_setzero_si256();
  __m256i digits[2] = {_mm256_unpacklo_epi8(pairs, zero), _mm256_unpackhi_epi8(pairs, zero)};
  for (__m256i& d : digits) {
    const __m256i tens = _mm256_mulhi_epu16(d, Get(c.pair_multiplier));
    d = _mm256_add_epi16(d, _mm256_mullo_epi16(tens, Get(c.digit_step)));
  }
  // digits[0] holds elements 0 and 2, digits[1] elements 1 and 3, one in
  // each 128-bit lane; the exponent texts beside them in the same lanes.
  const __m256i zeros_text = Get(c.zero_digits);
  const __m256i rear_add[2] = {_mm256_unpacklo_epi64(zeros_text, half.exponent),
                               _mm256_unpackhi_epi64(zeros_text, half.exponent)};
  for (int j = 0; j < 2; ++j) {
    const __m256i front = _mm256_add_epi8(
        _mm256_shuffle_epi8(digits[j], Load(kFieldBytes.front_order)), Load(kFieldBytes.front_add));
    const __m256i rear =
        _mm256_add_epi8(_mm256_shuffle_epi8(digits[j], Load(kFieldBytes.rear_order)), rear_add[j]);
    const int line = first + 2 * j;
    Store16(fields, line, 0, _mm256_castsi256_si128(front));
    Store16(fields, line, 9, _mm256_castsi256_si128(rear));
    Store16(fields, line + 4, 0, _mm256_extracti128_si256(front, 1));
    Store16(fields, line + 4, 9, _mm256_extracti128_si256(rear, 1));
  }
}

// The samples of a round that a half declined or that are zero, one by one:
// each is a zero or goes on at the exact-power link with its ordinate.
void FormatDeclinedSamples(const unsigned char* samples, unsigned even, unsigned odd,
                           unsigned zeros, char* fields) {
  for (std::size_t i = 0; i < 8; ++i) {
    const unsigned half = i % 2 == 0 ? even : odd;
    if (((half >> (8 * (i / 2))) & 1U) == 0 && ((zeros >> (4 * i)) & 1U) == 0) continue;
    const std::int32_t sample = LoadSample(samples + kSampleSize * i);
    const Ordinate ordinate = OrdinateOf(SignAndMagnitude(sample).magnitude);
    FormatDeclinedSample(sample, ordinate.significand, ordinate.exponent, fields + i * kLineSize);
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
    const unsigned char* round_samples = samples + kSampleSize * i;
    char* round_fields = fields + i * kLineSize;
    const MovedMagnitudes moved = MoveMagnitudes(round_samples, Constants());
    // The samples at even places in the low halves of the 64-bit elements,
    // those at odd places moved there.
    const HalfFields even = OneProductInVectors(
        moved.normal, _mm256_blend_epi32(moved.bits, _mm256_setzero_si256(), 0xAA));
    const HalfFields odd =
        OneProductInVectors(_mm256_srli_epi64(moved.normal, 32), _mm256_srli_epi64(moved.bits, 32));
    const __m256i zero = _mm256_setzero_si256();
    WriteFieldsInVectors(_mm256_cmpgt_epi64(zero, _mm256_slli_epi64(moved.sample, 32)), even,
                         round_fields, 0);
    WriteFieldsInVectors(_mm256_cmpgt_epi64(zero, moved.sample), odd, round_fields, 1);
    const __m256i zeros = _mm256_cmpeq_epi32(moved.sample, zero);
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(even.declined, odd.declined),
                                             zeros)) != 0) [[unlikely]] {
      FormatDeclinedSamples(round_samples,
                            static_cast<unsigned>(_mm256_movemask_epi8(even.declined)),
                            static_cast<unsigned>(_mm256_movemask_epi8(odd.declined)),
                            static_cast<unsigned>(_mm256_movemask_epi8(zeros)), round_fields);
    }
  }
  X86_64Kernel(samples + kSampleSize * i, count - i, fields + i * kLineSize);
}

}  // namespace qel::kernels

#endif  // QEL2TXT_AVX2_KERNEL
