// What the tests of the chains' links share: how many fixed-seed random
// values they check, and the extended value of a sign, a binary exponent and
// a significand.
#pragma once

#include <cstdint>

#include "x87/extended.h"

namespace qel::testing {

// Optimised builds check ten times as many random values, unless they run
// under an emulator.
#if defined(NDEBUG) && !defined(QEL2TXT_EMULATED_TESTS)
inline constexpr int kScale = 10;
#else
inline constexpr int kScale = 1;
#endif

inline constexpr std::uint64_t kIntegerBit = kExtendedIntegerBit;

// (-1)^negative * significand * 2^(exponent - 63).
inline Extended Value(bool negative, int exponent, std::uint64_t significand) {
  return PackExtended(negative, exponent + kExtendedBias, significand);
}

}  // namespace qel::testing
