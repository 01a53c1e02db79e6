#include "converter/sample_line.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "converter/ordinate_fields.h"
#include "number_format/fast_field.h"
#include "number_format/format_scientific.h"
#include "platform/extended.h"

namespace qel {

static_assert(kLineSize == 2 * kFieldWidth + 3, "two fields, the comma, CR LF");
static_assert(kFieldWidthWithComma == kFieldWidth + 1);

namespace sample_line_detail {

void FormatOrdinateAndLineEndSlow(std::int32_t sample, char* field) {
  if (sample == 0) {
    constexpr std::string_view kZeroAndLineEnd = " 0.00000000000000E+0000\r\n";
    std::memcpy(field, kZeroAndLineEnd.data(), kZeroAndLineEnd.size());
    return;
  }
  const bool negative = sample < 0;
  const Ordinate ordinate = OrdinateOf(negative ? 0U - static_cast<std::uint32_t>(sample)
                                                : static_cast<std::uint32_t>(sample));
  FormatWidenedSingle(negative, ordinate.significand, ordinate.exponent, field);
  field[kFieldWidth] = '\r';
  field[kFieldWidth + 1] = '\n';
}

void FormatAbscissaAndComma(std::int64_t sample_counter, char* line) {
  if (sample_counter >= 0) {
    FormatThousandthsField(static_cast<std::uint64_t>(sample_counter), line);
  } else {
    FormatScientific(ExtendedDivide(ExtendedFromInt64(sample_counter), ExtendedFromInt64(1000)),
                     line);
  }
  line[kFieldWidth] = ',';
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

}  // namespace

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
  cursor.digit = static_cast<char>('0' + (counter - group) / 10);
  cursor.prepared_counter = counter;
}

// Moves the text to the next group, after its last line has been written:
// 1 more in the hundreds digit, which is behind the point and among the
// first 16 bytes (D <= 15). The 16 bytes are changed as one piece, so that
// the next copy reads them as written.
void AdvanceGroup(LineCursor& cursor) {
  const int hundreds = cursor.digit_index - 1;
  if (cursor.group_text[hundreds] == '9' || cursor.prepared_counter >= kIncrementalEnd) {
    cursor.digit_index = 0;  // a carry: the text is made afresh
    cursor.prepared_counter = -1;
    return;
  }
  U128 head;
  std::memcpy(&head, cursor.group_text, 16);
  const int byte = std::endian::native == std::endian::little ? hundreds : 15 - hundreds;
  head += U128{1} << (8 * byte);
  std::memcpy(cursor.group_text, &head, 16);
  cursor.digit = '0';
}

}  // namespace sample_line_detail

void FormatSampleLine(std::int64_t sample_counter, std::int32_t sample, char* line) {
  sample_line_detail::FormatAbscissaAndComma(sample_counter, line);
  sample_line_detail::FormatOrdinateAndLineEnd(sample, line + kFieldWidthWithComma);
}

// The run's lines in two passes over the text: first the ordinate fields
// and line ends of all lines, then the abscissa fields and commas, which
// take the first 24 bytes of each line.
void FormatSampleLines(LineCursor& cursor, const unsigned char* samples, std::size_t count,
                       char* text) {
  using namespace sample_line_detail;
  FormatOrdinateFields(samples, count, text + kFieldWidthWithComma);
  // The cursor's changing parts live in locals, so that the stores into the
  // text (which may alias anything) do not send them through memory.
  std::int64_t counter = cursor.sample_counter;
  std::int64_t prepared = cursor.prepared_counter;
  char digit = cursor.digit;
  auto save = [&] {
    cursor.sample_counter = counter;
    cursor.prepared_counter = prepared;
    cursor.digit = digit;
  };
  auto load = [&] {
    prepared = cursor.prepared_counter;
    digit = cursor.digit;
  };
  std::size_t i = 0;
  while (i < count) {
    if (counter == prepared && digit == '0' && count - i >= 5) {
      // A whole group of five lines, its abscissa text held in locals.
      const int digit_index = cursor.digit_index;
      char group[kFieldWidthWithComma];
      std::memcpy(group, cursor.group_text, kFieldWidthWithComma);
      for (int step = 0; step < 5; ++step) {
        char* line = text + (i + static_cast<std::size_t>(step)) * kLineSize;
        std::memcpy(line, group, kFieldWidthWithComma);
        line[digit_index] = static_cast<char>('0' + 2 * step);
      }
      counter += 5 * kCounterStep;
      i += 5;
      prepared = counter;
      digit = '8';
      save();
      AdvanceGroup(cursor);
      load();
      continue;
    }
    // One line at a time: the lines before the first whole group, after the
    // last, and wherever the text is made afresh.
    char* line = text + i * kLineSize;
    if (counter != prepared) [[unlikely]] {
      save();
      PrepareGroup(cursor);
      load();
    }
    if (cursor.digit_index != 0) [[likely]] {
      std::memcpy(line, cursor.group_text, kFieldWidthWithComma);
      line[cursor.digit_index] = digit;
      prepared = counter + kCounterStep;
      if (digit == '8') {
        save();
        AdvanceGroup(cursor);
        load();
      } else {
        digit = static_cast<char>(digit + 2);
      }
    } else {
      FormatAbscissaAndComma(counter, line);
    }
    counter += kCounterStep;
    ++i;
  }
  save();
}

}  // namespace qel
