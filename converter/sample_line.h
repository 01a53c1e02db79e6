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

// Writes line[0..48] for the sample whose counter is `sample_counter`
// (20 times its index): the abscissa, `sample_counter` divided by 1000 in
// extended precision; ",", the ordinate, the product of `sample` and the
// scale factor rounded once to single precision; CR LF.
void FormatSampleLine(std::int64_t sample_counter, std::int32_t sample, char* line);

}  // namespace qel
