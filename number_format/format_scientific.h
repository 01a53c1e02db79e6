// The 23-character scientific number field of the output text.
#pragma once

#include <cstddef>

#include "platform/extended.h"

namespace qel {

inline constexpr std::size_t kFieldWidth = 23;

// Writes the field of `value` into field[0..22]: sign position, one digit,
// ".", 14 digits, "E", exponent sign, four exponent digits; or INF, -INF,
// NAN right-justified in the 23 positions. Nothing else is written.
void FormatScientific(Extended value, char* field);

}  // namespace qel
