// The layout of the run's input and output: a sample of 4 bytes gives a
// line of 49, the abscissa field and "," followed by the ordinate field and
// CR LF; the output keeps whole blocks of 128 bytes where a break ends it.
#pragma once

#include <cstddef>

#include "number_format/field_writer.h"

namespace qel {

// The bytes of a sample: a signed 32-bit little-endian integer.
inline constexpr std::size_t kSampleSize = 4;

// The bytes of a line: the abscissa field, ",", the ordinate field, CR LF.
inline constexpr std::size_t kAbscissaAndCommaSize = kFieldWidth + 1;
inline constexpr std::size_t kOrdinateAndLineEndSize = kFieldWidth + 2;
inline constexpr std::size_t kLineSize = kAbscissaAndCommaSize + kOrdinateAndLineEndSize;
static_assert(kLineSize == 49);

// A run that ends early keeps its output to a whole number of these blocks.
inline constexpr std::size_t kOutputBlockSize = 128;

}  // namespace qel
