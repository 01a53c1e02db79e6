// The abscissa field of a line: SampleCounter / 1000 in extended precision.
//
// Its chain, link by link in order:
//   - The group text, the cursor's (FormatAbscissasAndCommas): five lines in
//     a row share their text but for one digit.
//   - The exact thousandths, TryFormatExactThousandths: for counters below
//     10^15 the field shows the exact decimal counter / 1000.
//   - The extended value's chain: FormatScientific of the quotient, the
//     chain of every extended value, which ends in the general procedure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/line_layout.h"

namespace qel {

// SampleCounter grows by this much from line to line.
inline constexpr std::uint64_t kCounterStep = 20;

// The exact thousandths: writes the field of counter / 1000 and returns
// true for counter < 10^15; declines (false) for any other counter.
bool TryFormatExactThousandths(std::uint64_t counter, char* field);

// The abscissa field of `counter` and "," (24 bytes), from the exact
// thousandths on.
void FormatAbscissaAndComma(std::uint64_t counter, char* line);

// The position of a run in its sequence of lines, and the group text it
// keeps.
struct LineCursor {
  std::uint64_t sample_counter = 0;  // of the next line

  // The abscissa field and "," of the group of the five lines whose
  // counters are group_counter + 0, 20, ..., 80 (group_counter a multiple
  // of 100), which differ only in the character at digit_index: 0, 2, 4, 6
  // or 8, the tens digit of the counter. Valid when has_group.
  char group_text[kAbscissaAndCommaSize] = {};
  std::uint64_t group_counter = 0;
  std::size_t digit_index = 0;
  bool has_group = false;
};

// Writes the abscissa field and "," of `count` consecutive lines, from the
// cursor's line on, into the first 24 bytes of each 49-byte line at `text`,
// and advances the cursor by `count` lines.
void FormatAbscissasAndCommas(LineCursor& cursor, std::size_t count, char* text);

#if defined(__x86_64__) && defined(__GNUC__)
// The same with 32 bytes written at the start of each line, the abscissa
// field, "," and 8 bytes more, which the ordinate field and CR LF are to
// replace; each line in one store, for processors with AVX2 (the caller
// asks: lines/sample_lines.cpp).
void FormatAbscissasAndCommasAndMore(LineCursor& cursor, std::size_t count, char* text);
#endif

}  // namespace qel
