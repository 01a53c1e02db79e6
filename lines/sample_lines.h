// The lines of the output text: for each sample the abscissa field, ",",
// the ordinate field and CR LF, 49 bytes.
#pragma once

#include <cstddef>

#include "lines/abscissa.h"
#include "lines/ordinate_chain.h"

namespace qel {

// Writes `count` consecutive lines from the cursor's line on: for the
// samples at `samples` (4 bytes each, little-endian, two's complement) into
// `text` (49 bytes each), and advances the cursor. The ordinate fields and
// line ends of all lines go first (by the kernel the processor runs), then
// the abscissa fields and commas; the two passes write bytes apart.
void FormatSampleLines(LineCursor& cursor, const unsigned char* samples, std::size_t count,
                       char* text);

}  // namespace qel
