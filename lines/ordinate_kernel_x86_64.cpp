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
// stores. The second pass of a batch goes side by side with the first pass
// of the next, two samples of each a step: the first pass is work for the
// integer units, the second for the vector units, and the processor runs
// both at once (measured about an eighth less time than one pass after the
// other). A sample the first pass declines (zero, X near 10^18, a fraction
// near an integer, fifteen 9s carried to 10^15) is written after its
// batch's fields as the one-by-one path writes it: a zero, or from the
// exact-power link on.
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
  std::uint32_t head[kBatch];    // the sign, ' ' or '-', and '.' two bytes above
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
  kept.head[place] =
      (sample_sign.negative ? std::uint32_t{'-'} : std::uint32_t{' '}) | std::uint32_t{'.'} << 16;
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
  const __m128i sign_and_point = _mm_cvtsi32_si128(static_cast<int>(kept.head[place]));
  const __m128i front = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(_mm_slli_si128(text, 1), from_d2), _mm_and_si128(text, d1)),
      sign_and_point);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(field), front);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(field + 9), _mm_srli_si128(text, 8));
  std::memcpy(field + 17, kExponentTexts.text[kept.text[place]], 8);
}

// The first pass over the batch of `count` samples (at most kBatch): what it
// keeps, and its declined samples as bits.
struct Batch {
  DigitsAndExponent kept;
  std::uint32_t declined;
};
static_assert(kBatch <= 32, "the declined samples of a batch as bits of 32");

inline void KeepOne(const unsigned char* samples, std::size_t place, Batch& batch) {
  if (!OneProduct(LoadSample(samples + kSampleSize * place), batch.kept, place)) [[unlikely]] {
    batch.declined |= std::uint32_t{1} << place;
    batch.kept.digits[place] = 0;
    batch.kept.text[place] = 0;
    batch.kept.head[place] = ' ';
  }
}

// The second pass for two fields, from `place` on.
inline void WriteTwo(const Batch& batch, std::size_t place, char* fields) {
  const TwoTexts texts =
      SixteenDigitsTwiceSse2(batch.kept.digits[place], batch.kept.digits[place + 1]);
  WriteKeptField(batch.kept, place, texts.first, fields + place * kLineSize);
  WriteKeptField(batch.kept, place + 1, texts.second, fields + (place + 1) * kLineSize);
}

// The samples a batch declined, as the one-by-one path writes them.
inline void WriteDeclined(const unsigned char* samples, std::uint32_t declined, char* fields) {
  for (; declined != 0; declined &= declined - 1) {
    const auto place = static_cast<std::size_t>(__builtin_ctz(declined));
    const std::int32_t sample = LoadSample(samples + kSampleSize * place);
    const Ordinate ordinate =
        sample == 0 ? Ordinate{0, 0} : OrdinateOf(SignAndMagnitude(sample).magnitude);
    FormatDeclinedSample(sample, ordinate.significand, ordinate.exponent,
                         fields + place * kLineSize);
  }
}

}  // namespace

// The first pass of the first batch, then for each batch its second pass
// beside the first pass of the next.
void X86_64Kernel(const unsigned char* samples, std::size_t count, char* fields) {
  Batch batches[2];
  int current = 0;
  std::size_t start = 0;  // the first sample of the current batch
  std::size_t size = count < kBatch ? count : kBatch;
  batches[current].declined = 0;
  for (std::size_t place = 0; place < size; ++place) KeepOne(samples, place, batches[current]);
  for (;;) {
    const Batch& batch = batches[current];
    Batch& next = batches[current ^ 1];
    const std::size_t next_start = start + size;
    const std::size_t next_size = count - next_start < kBatch ? count - next_start : kBatch;
    const unsigned char* next_samples = samples + kSampleSize * next_start;
    char* batch_fields = fields + start * kLineSize;
    next.declined = 0;
    std::size_t place = 0;
    const std::size_t side_by_side = (size < next_size ? size : next_size) & ~std::size_t{1};
    for (; place < side_by_side; place += 2) {
      KeepOne(next_samples, place, next);
      KeepOne(next_samples, place + 1, next);
      WriteTwo(batch, place, batch_fields);
    }
    for (std::size_t rest = place; rest < next_size; ++rest) KeepOne(next_samples, rest, next);
    for (; place + 2 <= size; place += 2) WriteTwo(batch, place, batch_fields);
    if (place < size) {
      WriteKeptField(batch.kept, place, SixteenDigitsTextSse2(batch.kept.digits[place]),
                     batch_fields + place * kLineSize);
    }
    WriteDeclined(samples + kSampleSize * start, batch.declined, batch_fields);
    if (next_size == 0) return;
    start = next_start;
    size = next_size;
    current ^= 1;
  }
}

}  // namespace qel::kernels

#endif
