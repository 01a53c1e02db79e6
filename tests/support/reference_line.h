// A second opinion on the fields and lines of the run: the general
// procedure alone, on values made by the model's own division, product and
// rounding to single precision, with none of the fast paths.
#pragma once

#include <cstdint>
#include <string>

#include "lines/ordinate.h"
#include "lines/ordinate_chain.h"
#include "number_format/format_scientific.h"
#include "x87/extended.h"

namespace qel::testing {

inline std::string GeneralField(Extended x) {
  std::string field(kFieldWidth, '?');
  FormatScientificGeneral(x, field.data());
  return field;
}

inline Extended ReferenceAbscissa(std::uint64_t counter) {
  return ExtendedDivide(ExtendedFromUint64(counter), ExtendedFromUint64(1000));
}

inline Extended ReferenceOrdinate(std::int32_t sample) {
  return ExtendedFromSingle(ExtendedToSingle(
      ExtendedMultiply(ExtendedFromInt64(sample), ExtendedFromSingle(kSampleScaleBits))));
}

// The line of `sample` whose SampleCounter is `counter`.
inline std::string ReferenceLine(std::uint64_t counter, std::int32_t sample) {
  return GeneralField(ReferenceAbscissa(counter)) + "," + GeneralField(ReferenceOrdinate(sample)) +
         "\r\n";
}

}  // namespace qel::testing
