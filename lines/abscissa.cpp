#include "lines/abscissa.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "number_format/decimal_exponent.h"
#include "number_format/field_writer.h"
#include "number_format/format_scientific.h"
#include "number_format/powers_of_ten.h"
#include "x87/extended.h"
#include "x87/uint128.h"

namespace qel {

namespace {

// The number of decimal digits of counter > 0: from the bit length, which
// gives the count or one less.
int DecimalLength(std::uint64_t counter) {
  int length = FloorLog10Pow2(static_cast<int>(std::bit_width(counter)));
  if (counter >= kPowersOfTen[length]) ++length;
  return length;
}

// The groups of five lines: counters 100g to 100g + 80.
constexpr std::uint64_t kGroupStep = 5 * kCounterStep;
static_assert(kGroupStep == 100, "the tens digit of the counter tells the line of its group");
// From 1000 on the hundreds digit stands behind the point (below, it would
// be the first digit); up to 10^15 the fields are the exact thousandths'.
constexpr std::uint64_t kGroupedFrom = 1000;
constexpr std::uint64_t kGroupedEnd = kTenTo15;

}  // namespace

// For counter < 10^15 the field shows the exact decimal counter / 1000.
// Let x be counter / 1000 rounded to extended precision, m = 17 - k the
// general procedure's scaling power and t = counter * 10^(m - 3) the exact
// scaled value, an integer because m >= 6 here (x < 10^12, so k <= 11), and
// a multiple of 10 when m >= 4. The estimate k is the true decimal exponent
// or one less, so 10^17 <= t < 10^19.
//   x differs from counter / 1000 by at most 2^-64 of it, so x * 10^m
//   differs from t by at most t * 2^-64 < 10^19 * 2^-64 < 0.543, and step
//   3's rounding to 64 bits adds at most half a unit: 2^-5 below 2^60, 1/2
//   below 2^64.
//   - t < 10^18 (< 2^60): the error stays below 10^18 * 2^-64 + 2^-5 <
//     0.09, so step 4's rounding to an integer gives t itself.
//   - t >= 10^18: the integer y is within 1 of t. If y >= 10^18, step 5
//     takes y / 10 to within 0.1 + 2^-5 of the integer t / 10 and rounds to
//     it. If y < 10^18, then t = 10^18 and y = 10^18 - 1, whose 15-digit
//     rounding carries through all digits to 1 and k + 1: the same field
//     as t.
// Either way the 18-digit string is the exact decimal of counter / 1000,
// which has at most 15 significant digits, so digits 16 to 18 are 0 and the
// field shows the decimal digits of counter, padded with zeros, with the
// decimal exponent (number of digits of counter) - 4.
bool TryFormatExactThousandths(std::uint64_t counter, char* field) {
  static_assert(U128{kTenTo15} * 10'000 * 1000 < U128{543} << 64, "10^19 * 2^-64 < 0.543");
  static_assert(U128{kTenTo15} * 1000 * 100 + (U128{100} << 59) < U128{9} << 64,
                "10^18 * 2^-64 + 2^-5 < 0.09");
  if (counter >= kTenTo15) return false;
  if (counter == 0) {
    constexpr std::string_view kZero = " 0.00000000000000E+0000";
    std::memcpy(field, kZero.data(), kZero.size());
    return true;
  }
  const int length = DecimalLength(counter);
  WriteField(false, counter * kPowersOfTen[15 - length], length - 4, field);
  return true;
}

void FormatAbscissaAndComma(std::uint64_t counter, char* line) {
  if (!TryFormatExactThousandths(counter, line)) {
    FormatScientific(ExtendedDivide(ExtendedFromUint64(counter), ExtendedFromUint64(1000)), line);
  }
  line[kFieldWidth] = ',';
}

namespace {

// The group text. For counters from 1000 to below 10^15 the abscissa field
// is the exact decimal counter / 1000 (TryFormatExactThousandths): the
// counter's digits with the exponent (number of digits) - 4. The five lines
// of a group share the digits above the tens and so the whole field but for
// the tens digit. Digit j of the counter (j = 1 for the first) stands at
// position j + 1 of the field (position 1 for j = 1, before the point), so
// with D digits the tens digit stands at position D and the hundreds digit
// at D - 1, both behind the point. The next group adds 1 to the hundreds
// digit, unless that digit carries: then the text is made afresh.
//
// The group's text is held in three words while the lines are made, so
// that neither the next group's change nor a line's copy goes through
// memory: a read of the text in other pieces than it was written waits for
// the writes.
struct GroupWords {
  std::uint64_t first, second, third;
};

GroupWords LoadWords(const char* text) {
  GroupWords words;
  std::memcpy(&words.first, text, 8);
  std::memcpy(&words.second, text + 8, 8);
  std::memcpy(&words.third, text + 16, 8);
  return words;
}

void StoreWords(const GroupWords& words, char* text) {
  std::memcpy(text, &words.first, 8);
  std::memcpy(text + 8, &words.second, 8);
  std::memcpy(text + 16, &words.third, 8);
}

// Where byte `index` (below 16) of the text stands in the words: in the
// first or the second, moved up by `shift` bits.
struct BytePlace {
  bool in_second;
  unsigned shift;
};

BytePlace PlaceOf(std::size_t index) {
  const std::size_t byte = index % 8;
  return {index >= 8,
          8 * static_cast<unsigned>(std::endian::native == std::endian::little ? byte : 7 - byte)};
}

// The byte of the text at `place`.
std::uint64_t ByteAt(const GroupWords& words, BytePlace place) {
  return ((place.in_second ? words.second : words.first) >> place.shift) & 0xFF;
}

// The words with `value` added at `place`, where it carries into no other
// byte.
GroupWords AddedAt(const GroupWords& words, BytePlace place, std::uint64_t value) {
  const std::uint64_t moved = value << place.shift;
  return {words.first + (place.in_second ? 0 : moved), words.second + (place.in_second ? moved : 0),
          words.third};
}

// The next group's text where the hundreds digit is 9: one more in the
// hundreds, carried through the 9s to its left (over the point, behind the
// first digit). False, with nothing changed, when the carry would pass the
// first digit: the counter gains a digit, and the exponent grows.
bool CarryIntoHundreds(LineCursor& cursor, GroupWords& words) {
  char* text = cursor.group_text;
  StoreWords(words, text);
  std::size_t position = cursor.digit_index - 1;
  while (position > 0 && text[position] == '9') position = position == 3 ? 1 : position - 1;
  if (position == 0) return false;
  ++text[position];
  for (std::size_t p = cursor.digit_index - 1; p > position; p = p == 3 ? 1 : p - 1) text[p] = '0';
  words = LoadWords(text);
  return true;
}

// The text of a line as the group loops carry it, in one of two forms, each
// with the same three operations: made from the group's words, a digit
// added at a place among its first 16 bytes, and stored.
#define QEL2TXT_LINE_STEP [[gnu::always_inline]] inline

// Bytes 0 to 15 and bytes 8 to 23, each written with one store: two stores
// of 16 bytes are written sooner than one of 16 and one of 8 (measured about
// 1.4 times as fast on x86-64). Every byte written is the field's or the
// comma's.
struct SixteenByteLines {
  using Bytes = std::uint64_t __attribute__((vector_size(16)));
  struct Text {
    Bytes front;  // the first and second words
    Bytes rear;   // the second and third words
  };
  QEL2TXT_LINE_STEP static Text Of(const GroupWords& words) {
    return {Bytes{words.first, words.second}, Bytes{words.second, words.third}};
  }
  QEL2TXT_LINE_STEP static Text Added(const Text& text, BytePlace place, std::uint64_t value) {
    const std::uint64_t moved = value << place.shift;
    if (place.in_second) return {text.front + Bytes{0, moved}, text.rear + Bytes{moved, 0}};
    return {text.front + Bytes{moved, 0}, text.rear};
  }
  QEL2TXT_LINE_STEP static void Store(const Text& text, char* line) {
    std::memcpy(line, &text.front, 16);
    std::memcpy(line + 8, &text.rear, 16);
  }
};
static_assert(sizeof(SixteenByteLines::Bytes) == 16 && kAbscissaAndCommaSize == 8 + 16);

#if defined(__x86_64__) && defined(__GNUC__)
// All 24 bytes and the first 8 of the ordinate field in one store of 32
// bytes, which the ordinate pass then writes over (about 1.4 times as fast
// again). Only in code compiled for AVX2: its steps and the loops that take
// them are always inlined into FormatAbscissasAndCommasAndMore, so no value
// of 32 bytes is ever passed between functions, which the compilers warn of
// for code compiled without AVX (GCC at the end of the file, so the warning
// stays off from here to there).
#pragma GCC diagnostic ignored "-Wpsabi"
struct ThirtyTwoByteLines {
  using Bytes = std::uint64_t __attribute__((vector_size(32)));
  using Text = Bytes;
  QEL2TXT_LINE_STEP static Text Of(const GroupWords& words) {
    Bytes text{};
    std::memcpy(&text, &words, sizeof words);
    return text;
  }
  QEL2TXT_LINE_STEP static Text Added(const Text& text, BytePlace place, std::uint64_t value) {
    Bytes added{};
    added[place.in_second ? 1 : 0] = value << place.shift;
    return text + added;
  }
  QEL2TXT_LINE_STEP static void Store(const Text& text, char* line) {
    std::memcpy(line, &text, 32);
  }
};
static_assert(sizeof(ThirtyTwoByteLines::Bytes) == 32 && kAbscissaAndCommaSize + 8 == 32 &&
              sizeof(GroupWords) == kAbscissaAndCommaSize);
#endif

// The lines `first` to `first + lines - 1` of the group whose text is in
// `words`: that text with 2 * line added in the tens digit at `tens`, one
// line after the other from `text` on.
template <typename Lines>
QEL2TXT_LINE_STEP void WriteGroupLines(const GroupWords& words, BytePlace tens, std::size_t first,
                                       std::size_t lines, char* text) {
  auto line = Lines::Added(Lines::Of(words), tens, 2 * first);
  for (std::size_t k = 0; k < lines; ++k) {
    Lines::Store(line, text + k * kLineSize);
    line = Lines::Added(line, tens, 2);
  }
}

// The `groups` whole groups that follow the group whose text is in `words`,
// five lines each from `text` on, while their hundreds digit at `hundreds`
// stays below 10: one more in it from group to group. Leaves the last one's
// text in `words` (the same sum in the words).
template <typename Lines>
QEL2TXT_LINE_STEP void WriteGroupsUpToCarry(GroupWords& words, BytePlace tens, BytePlace hundreds,
                                            std::size_t groups, char* text) {
  auto group = Lines::Of(words);
  for (std::size_t g = 0; g < groups; ++g) {
    group = Lines::Added(group, hundreds, 1);
    auto line = group;
    for (std::size_t k = 0; k < 5; ++k) {
      Lines::Store(line, text + k * kLineSize);
      line = Lines::Added(line, tens, 2);
    }
    text += 5 * kLineSize;
  }
  words = AddedAt(words, hundreds, groups);
}

// Makes the cursor's group that of `group_counter`, its text in `words`;
// false when that group is outside the grouped range.
bool PrepareGroup(LineCursor& cursor, GroupWords& words, std::uint64_t group_counter) {
  if (cursor.has_group && cursor.group_counter == group_counter) return true;
  if (group_counter < kGroupedFrom || group_counter >= kGroupedEnd - kGroupStep) {
    cursor.has_group = false;
    return false;
  }
  const bool next = cursor.has_group && group_counter == cursor.group_counter + kGroupStep;
  // The hundreds digit, among the first 16 bytes (D <= 15).
  const BytePlace hundreds = PlaceOf(cursor.digit_index - 1);
  if (next && ByteAt(words, hundreds) != '9') {
    words = AddedAt(words, hundreds, 1);
  } else if (next && CarryIntoHundreds(cursor, words)) {
    // One more carried through 9s, with as many digits as before.
  } else {
    TryFormatExactThousandths(group_counter, cursor.group_text);
    cursor.group_text[kFieldWidth] = ',';
    cursor.digit_index = static_cast<std::size_t>(DecimalLength(group_counter));
    words = LoadWords(cursor.group_text);
  }
  cursor.group_counter = group_counter;
  cursor.has_group = true;
  return true;
}

template <typename Lines>
QEL2TXT_LINE_STEP void FormatAbscissasWith(LineCursor& cursor, std::size_t count, char* text) {
  std::uint64_t counter = cursor.sample_counter;
  GroupWords words = LoadWords(cursor.group_text);
  std::size_t i = 0;
  while (i < count) {
    const std::uint64_t within = counter % kGroupStep;
    if (within % kCounterStep != 0 || !PrepareGroup(cursor, words, counter - within)) [[unlikely]] {
      // A line outside the groups (or a counter off the steps of 20): on
      // its own, from the exact thousandths on.
      FormatAbscissaAndComma(counter, text + i * kLineSize);
      counter += kCounterStep;
      ++i;
      continue;
    }
    // The group's lines from this one on, as many as there are: the text
    // with the tens digit of each (the group's own is 0), three words.
    const std::size_t first = static_cast<std::size_t>(within / kCounterStep);
    const std::size_t lines = std::min<std::size_t>(5 - first, count - i);
    const BytePlace tens = PlaceOf(cursor.digit_index);
    WriteGroupLines<Lines>(words, tens, first, lines, text + i * kLineSize);
    counter += lines * kCounterStep;
    i += lines;
    // The whole groups that follow, five lines each, made from the one
    // before as PrepareGroup makes them within the grouped range (one more
    // in the hundreds digit, carried through 9s) while the counter keeps its
    // number of digits, and so the digits their places.
    // The cursor's group counter is set once behind them: the stores of
    // the text could reach it, so within the loop it would be written for
    // every group.
    const BytePlace hundreds = PlaceOf(cursor.digit_index - 1);
    const std::uint64_t first_whole = counter;
    while (count - i >= 5 && counter < kGroupedEnd - kGroupStep) {
      const std::uint64_t digit = ByteAt(words, hundreds);
      if (digit == '9') {
        if (!CarryIntoHundreds(cursor, words)) break;
        WriteGroupLines<Lines>(words, tens, 0, 5, text + i * kLineSize);
        counter += kGroupStep;
        i += 5;
        continue;
      }
      // The groups up to the next carry, as many as the lines and the
      // grouped range leave (counter and its end multiples of 100).
      const auto groups =
          static_cast<std::size_t>(std::min({'9' - digit, std::uint64_t{(count - i) / 5},
                                             (kGroupedEnd - kGroupStep - counter) / kGroupStep}));
      WriteGroupsUpToCarry<Lines>(words, tens, hundreds, groups, text + i * kLineSize);
      counter += groups * kGroupStep;
      i += 5 * groups;
    }
    if (counter != first_whole) cursor.group_counter = counter - kGroupStep;
  }
  StoreWords(words, cursor.group_text);
  cursor.sample_counter = counter;
}

}  // namespace

void FormatAbscissasAndCommas(LineCursor& cursor, std::size_t count, char* text) {
  FormatAbscissasWith<SixteenByteLines>(cursor, count, text);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void FormatAbscissasAndCommasAndMore(LineCursor& cursor,
                                                                     std::size_t count,
                                                                     char* text) {
  FormatAbscissasWith<ThirtyTwoByteLines>(cursor, count, text);
}
#endif

}  // namespace qel
