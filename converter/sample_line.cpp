#include "converter/sample_line.h"

#include "number_format/format_scientific.h"
#include "platform/extended.h"

namespace qel {

static_assert(kLineSize == 2 * kFieldWidth + 3, "two fields, the comma, CR LF");

void FormatSampleLine(std::int64_t sample_counter, std::int32_t sample, char* line) {
  const Extended abscissa =
      ExtendedDivide(ExtendedFromInt64(sample_counter), ExtendedFromInt64(1000));
  // The product of a 32-bit integer and a 24-bit significand is exact in
  // extended precision; the one rounding is the one to single precision.
  const Extended product =
      ExtendedMultiply(ExtendedFromInt64(sample), ExtendedFromSingle(kSampleScaleBits));
  const Extended ordinate = ExtendedFromSingle(ExtendedToSingle(product));

  FormatScientific(abscissa, line);
  line[kFieldWidth] = ',';
  FormatScientific(ordinate, line + kFieldWidth + 1);
  line[2 * kFieldWidth + 1] = '\r';
  line[2 * kFieldWidth + 2] = '\n';
}

}  // namespace qel
