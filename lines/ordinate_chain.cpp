/*
 * Writes the ordinates that the faster links leave over: a constant text for the sample 0,
 * otherwise the exact-power link and, where that declines, the general procedure.
 */
#include "lines/ordinate_chain.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "number_format/exact_power_path.h"
#include "number_format/format_scientific.h"
#include "x87/extended.h"

namespace qel {

void WriteZeroOrdinateAndLineEnd(char* field) {
  constexpr std::string_view kZeroAndLineEnd = " 0.00000000000000E+0000\r\n";
  static_assert(kZeroAndLineEnd.size() == kOrdinateAndLineEndSize);
  // Copies 25 bytes; no terminating zero follows them.
  std::memcpy(field, kZeroAndLineEnd.data(), kZeroAndLineEnd.size());
}

void FormatOrdinateStepByStep(bool negative, Ordinate ordinate, char* field) {
  // The single-precision value widened, exactly: its significand moved to
  // the top of 64 bits.
  const std::uint64_t widened = std::uint64_t{ordinate.significand} << 40;
  if (!TryFormatByExactPowerOfTen(negative, widened, ordinate.exponent, field)) {
    // The exponent is biased here and the significand's top bit is explicit: 1.0 has exponent 0
    // and widened 2^63.
    FormatScientificGeneral(PackExtended(negative, ordinate.exponent + kExtendedBias, widened),
                            field);
  }
  // Bytes 23 and 24, whichever link wrote the field.
  field[kFieldWidth] = '\r';
  field[kFieldWidth + 1] = '\n';
}

}  // namespace qel
