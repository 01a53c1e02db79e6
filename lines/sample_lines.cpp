/*
 * Fills fixed-size lines in two passes over one buffer, column by column.
 */
#include "lines/sample_lines.h"

#include "lines/ordinate_kernels.h"

namespace qel {

void FormatSampleLines(LineCursor& cursor, const unsigned char* samples, std::size_t count,
                       char* text) {
  // Shifted past abscissa and comma: sample 1's field starts at 24 + 49 = 73.
  FormatOrdinateFields(samples, count, text + kAbscissaAndCommaSize);
  FormatAbscissasAndCommas(cursor, count, text);
}

}  // namespace qel
