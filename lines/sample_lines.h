// The lines of the output text: for each sample the abscissa field, ",",
// the ordinate field and CR LF, 49 bytes.
#pragma once

#include <cstddef>

#include "lines/abscissa.h"
#include "lines/ordinate_chain.h"

namespace qel {

// Writes `count` consecutive lines from the cursor's line on: for the
// samples at `samples` (4 bytes each, little-endian, two's complement) into
// `text` (49 bytes each), and advances the cursor. The lines go in blocks of
// a few hundred, each through two passes: the ordinate fields and line ends
// (by the kernel the processor runs) and the abscissa fields and commas.
// With AVX2 the abscissas go first and write 8 bytes more per line, which
// the ordinates then write over; else the ordinates go first, and the two
// passes write bytes apart.
void FormatSampleLines(LineCursor& cursor, const unsigned char* samples, std::size_t count,
                       char* text);

}  // namespace qel
