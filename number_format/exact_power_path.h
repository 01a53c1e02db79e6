// A link of the field's chains: the general procedure for the magnitudes
// whose scaling power of ten is exact, step by step in integers.
#pragma once

#include <cstdint>

namespace qel {

// Binary exponents e (magnitude in [2^e, 2^(e+1))) whose scaling power
// 10^m, m = 17 - DecimalExponentEstimate(e), has 0 <= m <= 27: every such
// power is exact in extended precision. Magnitudes from about 1.2E-10 to
// 1.2E+18.
inline constexpr int kExactPowerExponentMin = -33;  // k = -10, m = 27
inline constexpr int kExactPowerExponentMax = 59;   // k = 17, m = 0

// Writes the field of the normal value
// (-1)^negative * significand * 2^(exponent - 63) (bit 63 of `significand`
// set) and returns true, for kExactPowerExponentMin <= exponent <=
// kExactPowerExponentMax; declines (false, nothing written) for any other
// exponent and for the few values whose 18-digit integer falls outside
// [10^17, 10^18), which the general procedure treats on its own terms.
bool TryFormatByExactPowerOfTen(bool negative, std::uint64_t significand, int exponent,
                                char* field);

}  // namespace qel
