// Fast paths of the scientific field for the values of the conversion run.
//
// Each function here writes exactly the 23 characters that FormatScientific
// writes for the same value; the tests compare them with the general path
// over the whole domain each one claims.
#pragma once

#include <cstdint>

#include "platform/extended.h"

namespace qel {

// The field of the normal value (-1)^negative * significand * 2^(exponent - 63)
// (bit 63 of `significand` set), when its scaling power 10^m has
// 0 <= m <= 27, that is for magnitudes from about 1E-10 to 1E+18. Returns
// false, and writes nothing, for any other value.
bool FormatScientificFast(bool negative, std::uint64_t significand, int exponent, char* field);

// The same for an extended value; false for zero, denormals, infinities,
// NaNs and magnitudes outside the range above.
bool FormatScientificFast(Extended value, char* field);

// The field of counter / 1000 divided in extended precision, the abscissa
// of the run. Any counter; those below 10^15 take a path without any
// floating-point step.
void FormatThousandthsField(std::uint64_t counter, char* field);

}  // namespace qel
