#include "converter/sample_line.h"

#include <bit>
#include <cstring>

#include "number_format/fast_field.h"
#include "number_format/format_scientific.h"
#include "platform/extended.h"

namespace qel {

static_assert(kLineSize == 2 * kFieldWidth + 3, "two fields, the comma, CR LF");

namespace {

// The significand of SampleScale (0x340637BD = 0x8637BD * 2^-46).
constexpr std::uint64_t kScaleSignificand = 0x8637BD;
constexpr int kScaleExponent = -46;

// The ordinate field of `sample`: sample * SampleScale rounded once to
// single precision, widened, formatted.
//
// The product of the 32-bit sample and the 24-bit significand of the scale
// has at most 55 bits, so it is exact in extended precision, and its
// rounding to single precision is one rounding of the integer
// |sample| * 0x8637BD to 24 bits, to nearest, ties to even. Every product
// but 0 lies between 2^-23 and 2^9, inside the normal range of single
// precision, so neither underflow nor overflow can occur.
inline void FormatOrdinate(std::int32_t sample, char* field) {
  if (sample == 0) {
    std::memcpy(field, " 0.00000000000000E+0000", kFieldWidth);
    return;
  }
  const bool negative = sample < 0;
  const std::uint32_t magnitude =
      negative ? 0U - static_cast<std::uint32_t>(sample) : static_cast<std::uint32_t>(sample);
  const std::uint64_t product = magnitude * kScaleSignificand;
  const int leading = std::countl_zero(product);
  const std::uint64_t normalised = product << leading;  // bit 63 set
  // Keep the top 24 bits; round on the 40 below.
  std::uint64_t significand = normalised >> 40;
  const std::uint64_t below = normalised & ((std::uint64_t{1} << 40) - 1);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 39;
  significand += static_cast<std::uint64_t>(below > kHalf) |
                 (static_cast<std::uint64_t>(below == kHalf) & significand);
  // The magnitude lies in [2^e, 2^(e+1)) with e = 63 - leading + kScaleExponent.
  int exponent = 63 - leading + kScaleExponent;
  if ((significand >> 24) != 0) {  // rounded up to 2^24
    significand >>= 1;
    exponent += 1;
  }
  FormatWidenedSingle(negative, static_cast<std::uint32_t>(significand), exponent, field);
}

inline void FormatAbscissa(std::int64_t sample_counter, char* field) {
  if (sample_counter >= 0) {
    FormatThousandthsField(static_cast<std::uint64_t>(sample_counter), field);
  } else {
    FormatScientific(ExtendedDivide(ExtendedFromInt64(sample_counter), ExtendedFromInt64(1000)),
                     field);
  }
}

}  // namespace

void FormatSampleLine(std::int64_t sample_counter, std::int32_t sample, char* line) {
  FormatAbscissa(sample_counter, line);
  line[kFieldWidth] = ',';
  FormatOrdinate(sample, line + kFieldWidth + 1);
  line[2 * kFieldWidth + 1] = '\r';
  line[2 * kFieldWidth + 2] = '\n';
}

// The cursor's text. For counters from 1000 to below 10^15 the abscissa
// field is the exact decimal counter / 1000 (FormatThousandthsField shows
// why): the counter's digits with the exponent (number of digits) - 4. Five
// consecutive lines whose counters 100g, 100g + 20, ..., 100g + 80 share
// the digits above the tens therefore share the whole field but for the
// tens digit of the counter, which reads 0, 2, 4, 6, 8; the next group adds
// 1 to the hundreds digit, unless that digit carries, when the text is made
// afresh. Digit j of the counter (j = 1 for the first) stands at position
// j + 1 of the field (position 1 for j = 1, before the point), so with D
// digits the tens digit stands at position D, and the hundreds digit at
// D - 1, both behind the point when D >= 4.
namespace {

using fast_field_detail::U128;

constexpr std::int64_t kGroupStep = 5 * kCounterStep;  // 100
constexpr std::int64_t kIncrementalMin = 1000;
constexpr std::int64_t kIncrementalEnd = 1'000'000'000'000'000 - kGroupStep;

// Makes the text of the group holding cursor.sample_counter, or leaves
// digit_index 0 when the counter is outside the incremental range.
void PrepareGroup(LineCursor& cursor) {
  const std::int64_t counter = cursor.sample_counter;
  cursor.digit_index = 0;
  cursor.prepared_counter = -1;
  if (counter < kIncrementalMin || counter >= kIncrementalEnd || counter % kCounterStep != 0) {
    return;
  }
  const std::int64_t group = counter - counter % kGroupStep;
  FormatThousandthsField(static_cast<std::uint64_t>(group), cursor.group_text);
  cursor.group_text[kFieldWidth] = ',';
  int digits = 0;
  for (std::int64_t rest = group; rest != 0; rest /= 10) ++digits;
  cursor.digit_index = digits;
  cursor.group_counter = group;
  cursor.prepared_counter = counter;
}

// Moves the text to the next group: 1 more in the hundreds digit, which is
// behind the point and among the first 16 bytes (D <= 15). The 16 bytes are
// changed as one piece, so that the next copy reads them as written.
void AdvanceGroup(LineCursor& cursor) {
  const int hundreds = cursor.digit_index - 1;
  if (cursor.group_text[hundreds] == '9' || cursor.group_counter + kGroupStep >= kIncrementalEnd) {
    cursor.digit_index = 0;  // a carry: the text is made afresh
    cursor.prepared_counter = -1;
    return;
  }
  U128 head;
  std::memcpy(&head, cursor.group_text, 16);
  const int byte = std::endian::native == std::endian::little ? hundreds : 15 - hundreds;
  head += U128{1} << (8 * byte);
  std::memcpy(cursor.group_text, &head, 16);
  cursor.group_counter += kGroupStep;
}

}  // namespace

void FormatSampleLine(LineCursor& cursor, std::int32_t sample, char* line) {
  const std::int64_t counter = cursor.sample_counter;
  if (counter != cursor.prepared_counter) [[unlikely]] {
    PrepareGroup(cursor);
  }
  if (cursor.digit_index != 0) [[likely]] {
    const std::int64_t step = counter - cursor.group_counter;  // 0, 20, ..., 80
    std::memcpy(line, cursor.group_text, kFieldWidthWithComma);
    line[cursor.digit_index] = static_cast<char>('0' + step / 10);
    cursor.prepared_counter = counter + kCounterStep;
    if (step == kGroupStep - kCounterStep) {
      AdvanceGroup(cursor);
    }
  } else {
    FormatAbscissa(counter, line);
    line[kFieldWidth] = ',';
  }
  FormatOrdinate(sample, line + kFieldWidth + 1);
  line[2 * kFieldWidth + 1] = '\r';
  line[2 * kFieldWidth + 2] = '\n';
  cursor.sample_counter = counter + kCounterStep;
}

}  // namespace qel
