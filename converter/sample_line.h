// One line of the output text: the abscissa and the ordinate of one sample.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

// The scale factor 1.25E-7 rounded to single precision, as its bit pattern.
inline constexpr std::uint32_t kSampleScaleBits = 0x340637BD;

// SampleCounter grows by this much from line to line; the abscissa is
// SampleCounter / 1000.
inline constexpr std::int64_t kCounterStep = 20;

// Abscissa field, ",", ordinate field, CR LF.
inline constexpr std::size_t kLineSize = 49;
inline constexpr std::size_t kFieldWidthWithComma = 24;

// Writes line[0..48] for the sample whose counter is `sample_counter`
// (20 times its index): the abscissa, `sample_counter` divided by 1000 in
// extended precision; ",", the ordinate, the product of `sample` and the
// scale factor rounded once to single precision; CR LF.
void FormatSampleLine(std::int64_t sample_counter, std::int32_t sample, char* line);

// The position of a run in its sequence of lines. Consecutive abscissas
// differ by 0.02, mostly in one digit, so the cursor keeps the text of the
// last one and changes only what changes.
struct LineCursor {
  std::int64_t sample_counter = 0;  // of the next line

  // The abscissa field and "," shared by the five lines whose counters are
  // group_counter (a multiple of 100) to group_counter + 80; they differ
  // only in the digit at digit_index (0, 2, 4, 6, 8). The text is valid for
  // the line whose counter is prepared_counter; any other counter has it
  // made afresh (digit_index 0: that line is written without it).
  alignas(16) char group_text[kFieldWidthWithComma] = {};
  std::int32_t digit_index = 0;
  std::int64_t group_counter = 0;
  std::int64_t prepared_counter = -1;
};

// The same line as FormatSampleLine(cursor.sample_counter, sample, line);
// then advances the cursor by one line. The run writes its lines with it.
void FormatSampleLine(LineCursor& cursor, std::int32_t sample, char* line);

}  // namespace qel
