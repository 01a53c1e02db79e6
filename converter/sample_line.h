// One line of the output text: the abscissa and the ordinate of one sample.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "number_format/fast_field.h"
#include "number_format/format_scientific.h"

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
  // a multiple of 100 and the four behind it; they differ only in the
  // character at digit_index (0, 2, 4, 6, 8), which is `digit` for the next
  // line. The text is valid for the line whose counter is
  // prepared_counter; any other counter has it made afresh (digit_index 0:
  // that line is written without it).
  alignas(16) char group_text[kFieldWidthWithComma] = {};
  std::int32_t digit_index = 0;
  char digit = '0';
  std::int64_t prepared_counter = -1;
};

// The same line as FormatSampleLine(cursor.sample_counter, sample, line);
// then advances the cursor by one line. The run writes its lines with it.
inline void FormatSampleLine(LineCursor& cursor, std::int32_t sample, char* line);

// Writes `count` consecutive lines through the cursor: for the samples at
// `samples` (4 bytes each, little-endian, two's complement) into `text` (49
// bytes each). The run's lines take this path; it writes what
// FormatSampleLine(cursor, ...) writes line by line.
void FormatSampleLines(LineCursor& cursor, const unsigned char* samples, std::size_t count,
                       char* text);

// --- Inline pieces ----------------------------------------------------------

namespace sample_line_detail {

// The significand of SampleScale (0x340637BD = 0x8637BD * 2^-46).
inline constexpr std::uint64_t kScaleSignificand = 0x8637BD;
inline constexpr int kScaleExponent = -46;

// The ordinate of a sample of magnitude `magnitude` (not 0): the product
// with SampleScale rounded once to single precision, as significand and
// exponent.
//
// The product of the 32-bit sample and the 24-bit significand of the scale
// has at most 55 bits, so it is exact in extended precision, and its
// rounding to single precision is one rounding of the integer
// |sample| * 0x8637BD to 24 bits, to nearest, ties to even. Every product
// but 0 lies between 2^-23 and 2^9, inside the normal range of single
// precision, so neither underflow nor overflow can occur.
struct Ordinate {
  std::uint32_t significand;  // 24 bits, bit 23 set
  int exponent;               // the magnitude lies in [2^exponent, 2^(exponent+1))
};
inline Ordinate OrdinateOf(std::uint32_t magnitude) {
  const std::uint64_t product = magnitude * kScaleSignificand;  // 24 to 55 bits
  // Moved so that its top bit is bit 62: the 24 bits kept are bits 62 to
  // 39, and the bits below are dropped. Adding 2^38 - 1 and the lowest kept
  // bit carries into bit 39 exactly when the dropped part is above one half,
  // or one half with an odd kept part: rounding to nearest, ties to even.
  const int leading = std::countl_zero(product);  // 9 to 40
  const std::uint64_t aligned = product << (leading - 1);
  std::uint64_t significand =
      (aligned + ((std::uint64_t{1} << 38) - 1) + ((aligned >> 39) & 1)) >> 39;
  // Rounded up to 2^24: one binade higher.
  const auto carry = static_cast<int>(significand >> 24);
  significand >>= carry;
  return {static_cast<std::uint32_t>(significand), 63 - leading + kScaleExponent + carry};
}

// The cases the inline path leaves: zero, and the literal procedure.
void FormatOrdinateAndLineEndSlow(std::int32_t sample, char* field);

// The ordinate field of `sample` and CR LF.
inline void FormatOrdinateAndLineEnd(std::int32_t sample, char* field) {
  // The magnitude without a branch: the sign of a sample is as likely as not.
  const auto bits = static_cast<std::uint32_t>(sample);
  const std::uint32_t sign_mask = 0U - (bits >> 31);
  const std::uint32_t magnitude = (bits ^ sign_mask) - sign_mask;
  const bool negative = sign_mask != 0;
  if (magnitude == 0) [[unlikely]] {
    FormatOrdinateAndLineEndSlow(sample, field);
    return;
  }
  const Ordinate ordinate = OrdinateOf(magnitude);
  if (!TryFormatSingle<true>(negative, ordinate.significand, ordinate.exponent, field))
      [[unlikely]] {
    FormatOrdinateAndLineEndSlow(sample, field);
  }
}

// The rare steps of the cursor, out of line.
void PrepareGroup(LineCursor& cursor);
void AdvanceGroup(LineCursor& cursor);
void FormatAbscissaAndComma(std::int64_t sample_counter, char* line);

}  // namespace sample_line_detail

inline void FormatSampleLine(LineCursor& cursor, std::int32_t sample, char* line) {
  using namespace sample_line_detail;
  const std::int64_t counter = cursor.sample_counter;
  if (counter != cursor.prepared_counter) [[unlikely]] {
    PrepareGroup(cursor);
  }
  if (cursor.digit_index != 0) [[likely]] {
    std::memcpy(line, cursor.group_text, kFieldWidthWithComma);
    line[cursor.digit_index] = cursor.digit;
    cursor.prepared_counter = counter + kCounterStep;
    if (cursor.digit == '8') {
      AdvanceGroup(cursor);
    } else {
      cursor.digit = static_cast<char>(cursor.digit + 2);
    }
  } else {
    FormatAbscissaAndComma(counter, line);
  }
  FormatOrdinateAndLineEnd(sample, line + kFieldWidthWithComma);
  cursor.sample_counter = counter + kCounterStep;
}

}  // namespace qel
