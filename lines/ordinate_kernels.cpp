// The kernels that write the ordinate fields of many lines, and the one
// place that picks among them for the processor at hand.
//
// Every kernel writes the same bytes through the ordinate's chain
// (lines/ordinate_chain.h); they differ in the instructions they may use:
//  - kPortable: plain C++, every host;
//  - kX86_64: the digits with SSE2, which every x86-64 processor has (the
//    same loop compiled for AVX2 and BMI2 measured 2% faster, too little
//    for a kernel of its own);
//  - kLanes: eight samples side by side in 512-bit integer vectors (AVX-512
//    F, BW, DQ, VL, CD and IFMA), the one-product link lane by lane: the
//    same rounding of the product to single precision, the same constants
//    of the binade chosen by the same switches, the same product M * R + 1/2
//    and the same margin around integers, then the 15 digits by the same
//    eight-digit splitting as EightDigitsSwar. Every lane it declines (zero,
//    a fraction near an integer, X near 10^18, fifteen 9s carried to
//    10^15) goes on at link 3 with the ordinate the lane computed.
// Which kernels are built is decided here at compile time (the x86-64
// kernels need a GCC-compatible compiler; the lanes are left out of the
// mingw-w64 Windows build, whose GCC does not align the stack for 512-bit
// spills, and out of a build with QEL2TXT_VECTOR_LANES off); which one runs,
// once at the first call, from what the processor reports.
#include "lines/ordinate_kernels.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "lines/ordinate.h"
#include "lines/ordinate_chain.h"
#include "number_format/decimal_exponent.h"
#include "number_format/exact_power_path.h"
#include "number_format/field_writer.h"
#include "number_format/single_product_path.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define QEL2TXT_X86_64_KERNELS 1
#include "lines/x86_digits.h"
#if QEL2TXT_VECTOR_LANES && !(defined(_WIN32) && !defined(__clang__))
#define QEL2TXT_LANE_KERNEL 1
#include <immintrin.h>
#endif
#endif

namespace qel {

namespace {

std::int32_t LoadSample(const unsigned char* bytes) {
  const std::uint32_t bits =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(bits);  // two's complement
}

// The one-by-one loop, from link 2 of the chain on.
template <typename Digits>
inline void OneByOne(const unsigned char* samples, std::size_t count, char* fields) {
  for (std::size_t i = 0; i < count; ++i) {
    FormatOrdinateAndLineEnd<Digits>(LoadSample(samples + 4 * i), fields + i * kLineSize);
  }
}

void PortableKernel(const unsigned char* samples, std::size_t count, char* fields) {
  OneByOne<PortableDigits>(samples, count, fields);
}

#if defined(QEL2TXT_X86_64_KERNELS)

void X86_64Kernel(const unsigned char* samples, std::size_t count, char* fields) {
  OneByOne<Sse2Digits>(samples, count, fields);
}

#endif

#if defined(QEL2TXT_LANE_KERNEL)

#if !defined(__clang__)
// GCC 12's 512-bit intrinsics start their results from an undefined
// register, which its own flow analysis then reports once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The binades of the ordinates: magnitudes from 0x8637BD * 2^-46 (sample 1)
// to 2^31 * 0x8637BD * 2^-46 (sample -2^31) lie in [2^-23, 2^9), so the
// binade exponent e runs from -23 to 8, and b = e + 23 from 0 to 31.
constexpr int kBinadeMin = -23;
constexpr int kBinades = 32;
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
    const auto& scale = single_product::kBinades.entry[b + kBinadeMin - kExactPowerExponentMin];
    for (int j = 0; j < 2; ++j) {
      tables.ratio_low[j][b] = static_cast<std::uint64_t>(scale.ratio[j]) & kLow52;
      tables.ratio_high[j][b] = static_cast<std::uint64_t>(scale.ratio[j] >> 52);
    }
    tables.switches[b] = scale.too_low_from | std::uint64_t{scale.near_from} << 32;
  }
  return tables;
}();

// What the lanes rely on, for every binade of the ordinates.
constexpr bool BinadesFitTheLanes() {
  for (int b = 0; b < kBinades; ++b) {
    const auto& scale = single_product::kBinades.entry[b + kBinadeMin - kExactPowerExponentMin];
    // Exact constants, so a fraction of 0 is always an exact integer Z.
    if (!scale.exact) return false;
    // The estimate k as the lanes compute it, and its exponent text (k + 1
    // too) among the 16 texts the lanes load (k from -8 to 7).
    const int e = b + kBinadeMin;
    if (scale.k != DecimalExponentEstimate(e) || scale.k < -8 || scale.k + 1 > 7) return false;
    if (scale.near_from + scale.near_count != scale.too_low_from) return false;
  }
  return true;
}
static_assert(BinadesFitTheLanes());
// The 16 exponent texts of k = -8 to 7, one 512-bit load from each half.
constexpr int kFirstLaneText = -8 - kExponentTextMin;
static_assert(kFirstLaneText >= 0 &&
              kFirstLaneText + 16 <= kExponentTextMax - kExponentTextMin + 1);

#define QEL2TXT_VECTOR_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512cd,avx512ifma")))

// What EightOrdinateFields computed for the lanes it declines.
struct DeclinedLanes {
  alignas(64) std::uint64_t significand[8];
  alignas(64) std::int64_t exponent[8];
  unsigned negative;  // bit i for lane i
};

// One of 32 quadwords of `table`, lane by lane, by the index in bits 0 to 4.
QEL2TXT_VECTOR_TARGET inline __m512i Lookup32(const std::uint64_t* table, __m512i index) {
  const __m512i low =
      _mm512_permutex2var_epi64(_mm512_load_si512(table), index, _mm512_load_si512(table + 8));
  const __m512i high = _mm512_permutex2var_epi64(_mm512_load_si512(table + 16), index,
                                                 _mm512_load_si512(table + 24));
  return _mm512_mask_blend_epi64(_mm512_test_epi64_mask(index, _mm512_set1_epi64(16)), low, high);
}

// EightDigitsSwar in each lane: the eight decimal digits of x < 10^8 as
// ASCII, the most significant in the lowest byte. The steps work within
// 32-bit and 16-bit lanes, where no product leaves its lane: the quotient and
// remainder by 10^4 below 10^4 times 10486 stay below 2^27, and numbers below
// 100 times 103 below 2^14.
QEL2TXT_VECTOR_TARGET inline __m512i EightDigitsLanes(__m512i x) {
  const __m512i quotient =
      _mm512_srli_epi64(_mm512_mul_epu32(x, _mm512_set1_epi64(0xD1B71759)), 45);
  const __m512i remainder =
      _mm512_sub_epi64(x, _mm512_mul_epu32(quotient, _mm512_set1_epi64(10000)));
  const __m512i merged = _mm512_or_si512(quotient, _mm512_slli_epi64(remainder, 32));
  const __m512i hundreds =
      _mm512_and_si512(_mm512_srli_epi32(_mm512_mullo_epi32(merged, _mm512_set1_epi32(10486)), 20),
                       _mm512_set1_epi32(0x7F));
  const __m512i pairs = _mm512_or_si512(
      hundreds,
      _mm512_slli_epi32(
          _mm512_sub_epi32(merged, _mm512_mullo_epi32(hundreds, _mm512_set1_epi32(100))), 16));
  const __m512i tens =
      _mm512_and_si512(_mm512_srli_epi16(_mm512_mullo_epi16(pairs, _mm512_set1_epi16(103)), 10),
                       _mm512_set1_epi16(0xF));
  const __m512i digits = _mm512_or_si512(
      tens, _mm512_slli_epi16(
                _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10))), 8));
  return _mm512_or_si512(digits, _mm512_set1_epi8('0'));
}

// The fields of eight samples; returns the lanes it declines, whose
// ordinates (the significand and exponent computed here) go to `declined`.
QEL2TXT_VECTOR_TARGET inline unsigned EightOrdinateFields(const unsigned char* samples,
                                                          char* fields, DeclinedLanes& declined) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi64(1);
  const __m256i sample = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
  const __mmask8 negative = _mm256_movepi32_mask(sample);
  __mmask8 left = _mm256_testn_epi32_mask(sample, sample);  // zero
  // The magnitude times the scale's significand, 24 to 55 bits.
  const __m512i magnitude = _mm512_cvtepu32_epi64(_mm256_abs_epi32(sample));
  const __m512i product =
      _mm512_mul_epu32(magnitude, _mm512_set1_epi64(static_cast<std::int64_t>(kScaleSignificand)));
  // Rounded to 24 bits, ties to even (OrdinateOf).
  const __m512i leading = _mm512_lzcnt_epi64(product);
  const __m512i aligned = _mm512_sllv_epi64(product, _mm512_sub_epi64(leading, one));
  __m512i significand = _mm512_srli_epi64(
      _mm512_add_epi64(_mm512_add_epi64(aligned, _mm512_set1_epi64((std::int64_t{1} << 38) - 1)),
                       _mm512_and_si512(_mm512_srli_epi64(aligned, 39), one)),
      39);
  const __m512i carry = _mm512_srli_epi64(significand, 24);
  significand = _mm512_srlv_epi64(significand, carry);
  // e = 63 - leading - 46 + carry; the binade's index b = e + 23.
  const __m512i exponent =
      _mm512_add_epi64(_mm512_sub_epi64(_mm512_set1_epi64(63 + kScaleExponent), leading), carry);
  const __m512i binade = _mm512_sub_epi64(exponent, _mm512_set1_epi64(kBinadeMin));
  // The switches: X near 10^18, and the estimate one too low.
  const __m512i switches = Lookup32(kBinadeTables.switches, binade);
  const __m512i too_low_from = _mm512_and_si512(switches, _mm512_set1_epi64(0xFFFFFFFF));
  const __m512i near_from = _mm512_srli_epi64(switches, 32);
  left |= _mm512_cmplt_epu64_mask(_mm512_sub_epi64(significand, near_from),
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
  const __m512i digits = _mm512_add_epi64(_mm512_srli_epi64(c, 12), _mm512_slli_epi64(big_b, 40));
  const __m512i fraction =
      _mm512_or_si512(_mm512_slli_epi64(_mm512_and_si512(c, _mm512_set1_epi64(0xFFF)), 52), a);
  // Within 2^-10 of an integer and not exactly one.
  constexpr std::int64_t kMargin = std::int64_t{1} << 54;
  left |= static_cast<__mmask8>(
      _mm512_cmplt_epu64_mask(_mm512_add_epi64(fraction, _mm512_set1_epi64(kMargin)),
                              _mm512_set1_epi64(2 * kMargin)) &
      _mm512_test_epi64_mask(fraction, fraction));
  left |= _mm512_cmpeq_epi64_mask(digits, _mm512_set1_epi64(static_cast<std::int64_t>(kTenTo15)));
  // The decimal exponent: the estimate, one more where it was too low.
  const __m512i estimate = _mm512_srai_epi64(
      _mm512_mul_epi32(exponent, _mm512_set1_epi64(kDecimalEstimateFactor)), kDecimalEstimateShift);
  const __m512i k = _mm512_mask_add_epi64(estimate, too_low, estimate, one);
  // The digits in halves: the first seven and the last eight. The quotient
  // by 10^8 from the product with 2^52 / 10^8 rounded up is exact or one
  // too large (the excess is below 2^50 * 2^-52), which the remainder shows.
  constexpr std::int64_t kTen8 = 100'000'000;
  __m512i high = _mm512_madd52hi_epu64(zero, digits, _mm512_set1_epi64(45035997));
  __m512i low =
      _mm512_sub_epi64(digits, _mm512_madd52lo_epu64(zero, high, _mm512_set1_epi64(kTen8)));
  const __mmask8 over = _mm512_movepi64_mask(low);
  high = _mm512_mask_sub_epi64(high, over, high, one);
  low = _mm512_mask_add_epi64(low, over, low, _mm512_set1_epi64(kTen8));
  const __m512i high_text = EightDigitsLanes(high);  // "0" and the first seven digits
  const __m512i low_text = EightDigitsLanes(low);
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
      _mm512_permutex2var_epi64(_mm512_loadu_si512(kExponentTexts.text[kFirstLaneText]),
                                _mm512_add_epi64(k, _mm512_set1_epi64(8)),
                                _mm512_loadu_si512(kExponentTexts.text[kFirstLaneText + 8])),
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
  if (left != 0) [[unlikely]] {
    _mm512_store_si512(declined.significand, significand);
    _mm512_store_si512(declined.exponent, exponent);
    declined.negative = negative;
  }
  return left;
}

// Link 1 of the ordinate's chain, eight samples at a time; a declined lane
// is a zero or goes on at link 3.
QEL2TXT_VECTOR_TARGET void FormatOrdinateFieldsInLanes(const unsigned char* samples,
                                                       std::size_t count, char* fields) {
  std::size_t i = 0;
  DeclinedLanes declined;
  for (; i + 8 <= count; i += 8) {
    unsigned left = EightOrdinateFields(samples + 4 * i, fields + i * kLineSize, declined);
    while (left != 0) [[unlikely]] {
        const auto lane = static_cast<unsigned>(__builtin_ctz(left));
        left &= left - 1;
        char* field = fields + (i + lane) * kLineSize;
        if (LoadSample(samples + 4 * (i + lane)) == 0) {
          WriteZeroOrdinateAndLineEnd(field);
        } else {
          FormatOrdinateStepByStep(((declined.negative >> lane) & 1U) != 0,
                                   Ordinate{static_cast<std::uint32_t>(declined.significand[lane]),
                                            static_cast<int>(declined.exponent[lane])},
                                   field);
        }
      }
  }
  OneByOne<Sse2Digits>(samples + 4 * i, count - i, fields + i * kLineSize);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // QEL2TXT_LANE_KERNEL

}  // namespace

bool OrdinateKernelBuilt(OrdinateKernel kernel) {
#if defined(QEL2TXT_X86_64_KERNELS)
  constexpr bool kX86_64Built = true;
#else
  constexpr bool kX86_64Built = false;
#endif
#if defined(QEL2TXT_LANE_KERNEL)
  constexpr bool kLanesBuilt = true;
#else
  constexpr bool kLanesBuilt = false;
#endif
  return kernel == OrdinateKernel::kPortable ||
         (kernel == OrdinateKernel::kX86_64 && kX86_64Built) ||
         (kernel == OrdinateKernel::kLanes && kLanesBuilt);
}

bool ProcessorRuns(OrdinateKernel kernel) {
  if (!OrdinateKernelBuilt(kernel)) return false;
  if (kernel != OrdinateKernel::kLanes) return true;  // within what every such processor has
#if defined(QEL2TXT_LANE_KERNEL)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512ifma");
#else
  return false;
#endif
}

OrdinateKernel ChosenOrdinateKernel() {
  static const OrdinateKernel chosen = [] {
    for (const OrdinateKernel kernel : {OrdinateKernel::kLanes, OrdinateKernel::kX86_64}) {
      if (ProcessorRuns(kernel)) return kernel;
    }
    return OrdinateKernel::kPortable;
  }();
  return chosen;
}

void FormatOrdinateFieldsWith(OrdinateKernel kernel, const unsigned char* samples,
                              std::size_t count, char* fields) {
  switch (kernel) {
#if defined(QEL2TXT_LANE_KERNEL)
    case OrdinateKernel::kLanes:
      FormatOrdinateFieldsInLanes(samples, count, fields);
      return;
#endif
#if defined(QEL2TXT_X86_64_KERNELS)
    case OrdinateKernel::kX86_64:
      X86_64Kernel(samples, count, fields);
      return;
#endif
    default:
      PortableKernel(samples, count, fields);
      return;
  }
}

void FormatOrdinateFields(const unsigned char* samples, std::size_t count, char* fields) {
  FormatOrdinateFieldsWith(ChosenOrdinateKernel(), samples, count, fields);
}

}  // namespace qel
