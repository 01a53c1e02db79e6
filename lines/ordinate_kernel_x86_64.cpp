// The x86-64 kernel of the ordinate fields: the one-product link of the chain
// in plain integers and the digits in SSE2, which every x86-64 processor has.
// The vector kernels leave their last samples to it.
//
// The samples go in batches of kBatch, each in two passes. The first takes
// every sample of the batch through the steps of the one-product link
// (TryFormatSingleByOneProduct: OrdinateOf, the constants of the binade and
// its switches, the one product and the margin around integers) to its 15
// digits, its exponent and its sign, in plain integers. The second writes
// the fields two at a time: the digits of both in one chain of SSE2 steps
// (SixteenDigitsTwiceSse2, fewer steps a field than one field at a time:
// measured about a sixth less time for the digits and their bytes), and the
// bytes of each field put together in registers and written with three
// stores. A sample the first pass declines (zero, X near 10^18, a fraction
// near an integer, fifteen 9s carried to 10^15) is written after the second
// as the one-by-one path writes it: a zero, or from the exact-power link on.
#include "lines/ordinate_kernel_parts.h"

#if defined(QEL2TXT_X86_64_KERNEL)

#include <emmintrin.h>

#include <cstring>

#include "lines/x86_digits.h"

namespace qel::kernels {

namespace {

// The samples of a batch; a multiple of 8, so that the vector kernels' last
// samples (fewer than 8) make one.
constexpr std::size_t kBatch = 32;

// What the first pass keeps of a sample for the second.
struct DigitsAndExponent {
  std::uint64_t digits[kBatch];  // below 10^15; 0 where declined
  std::uint8_t text[kBatch];     // k - kExponentTextMin
  std::uint8_t sign[kBatch];     // ' ' or '-'
};

// The exponents of the ordinates' binades, and k + 1 where the estimate is
// one too low, all have their texts (BinadesFitTheVectorKernels: -8 to 7).
static_assert(kExponentTextMin <= -8 && kExponentTextMax >= 7);

// The one-product link for the sample `sample`: true, with the digits, the
// exponent k and the sign in `kept` at `place`, or false where it declines.
inline bool OneProduct(std::int32_t sample, DigitsAndExponent& kept, std::size_t place) {
  const SignedMagnitude sample_sign = SignAndMagnitude(sample);
  if (sample_sign.magnitude == 0) [[unlikely]] {
    return false;
  }
  const Ordinate ordinate = OrdinateOf(sample_sign.magnitude);
  // The binade's index is 0 to 31 for every magnitude of a sample
  // (kBinadeMin, kBinades).
  const auto& binade = BinadeOfIndex(ordinate.exponent - kBinadeMin);
  if (ordinate.significand - binade.near_from < binade.near_count) [[unlikely]] {
    return false;  // X near 10^18
  }
  const bool too_low = ordinate.significand >= binade.too_low_from;
  const U128 z = U128{ordinate.significand} * binade.ratio[too_low ? 1 : 0] + (U128{1} << 63);
  const auto digits = static_cast<std::uint64_t>(z >> 64);
  const auto fraction = static_cast<std::uint64_t>(z);
  // Every constant of these binades is exact (BinadesFitTheVectorKernels),
  // so a fraction of 0 is an exact integer.
  if (fraction + single_product::kMargin < 2 * single_product::kMargin && fraction != 0)
      [[unlikely]] {
    return false;
  }
  if (digits == kTenTo15) [[unlikely]] {
    return false;  // fifteen 9s carried
  }
  kept.digits[place] = digits;
  kept.text[place] = static_cast<std::uint8_t>(binade.k + (too_low ? 1 : 0) - kExponentTextMin);
  kept.sign[place] = static_cast<std::uint8_t>(sample_sign.negative ? '-' : ' ');
  return true;
}

// The field and CR LF from what the first pass kept and the 16 digits "0"
// and d1 to d15 in a vector: bytes 0 to 15 are the sign, d1, the point and
// d2 to d14 (the digits from d2 on moved up a byte), bytes 9 to 16 digits d8
// to d15, bytes 17 to 24 the exponent text and CR LF.
inline void WriteKeptField(const DigitsAndExponent& kept, std::size_t place, __m128i text,
                           char* field) {
  const __m128i from_d2 = _mm_set_epi32(-1, -1, -1, static_cast<int>(0xFF000000U));
  const __m128i d1 = _mm_cvtsi32_si128(0xFF00);
  const __m128i sign_and_point =
      _mm_cvtsi32_si128(static_cast<int>(kept.sign[place] | std::uint32_t{'.'} << 16));
  const __m128i front = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(_mm_slli_si128(text, 1), from_d2), _mm_and_si128(text, d1)),
      sign_and_point);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(field), front);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(field + 9), _mm_srli_si128(text, 8));
  std::memcpy(field + 17, kExponentTexts.text[kept.text[place]], 8);
}

// The samples of one batch (at most kBatch).
inline void FormatBatch(const unsigned char* samples, std::size_t count, char* fields) {
  DigitsAndExponent kept;
  std::uint32_t declined = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!OneProduct(LoadSample(samples + kSampleSize * i), kept, i)) [[unlikely]] {
      declined |= std::uint32_t{1} << i;
      kept.digits[i] = 0;
      kept.text[i] = 0;
      kept.sign[i] = ' ';
    }
  }
  // The digits two fields at a time.
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const TwoTexts texts = SixteenDigitsTwiceSse2(kept.digits[i], kept.digits[i + 1]);
    WriteKeptField(kept, i, texts.first, fields + i * kLineSize);
    WriteKeptField(kept, i + 1, texts.second, fields + (i + 1) * kLineSize);
  }
  if (i < count)
    WriteKeptField(kept, i, SixteenDigitsTextSse2(kept.digits[i]), fields + i * kLineSize);
  while (declined != 0) [[unlikely]] {
      const auto place = static_cast<std::size_t>(__builtin_ctz(declined));
      declined &= declined - 1;
      const std::int32_t sample = LoadSample(samples + kSampleSize * place);
      const Ordinate ordinate =
          sample == 0 ? Ordinate{0, 0} : OrdinateOf(SignAndMagnitude(sample).magnitude);
      FormatDeclinedSample(sample, ordinate.significand, ordinate.exponent,
                           fields + place * kLineSize);
    }
}
static_assert(kBatch <= 32, "the declined samples of a batch as bits of 32");

}  // namespace

void X86_64Kernel(const unsigned char* samples, std::size_t count, char* fields) {
  for (std::size_t i = 0; i < count; i += kBatch) {
    FormatBatch(samples + kSampleSize * i, count - i < kBatch ? count - i : kBatch,
                fields + i * kLineSize);
  }
}

}  // namespace qel::kernels

#endif
