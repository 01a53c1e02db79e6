// The chain of the ordinate field: each link writes the field of a sample
// or declines, and the next link takes what it declines.
//
//   1. FormatOrdinateFields' lanes: eight samples at a time, where the
//      processor has the 512-bit integer vector instructions
//      (lines/ordinate_kernels.cpp); a lane they decline goes to link 3,
//      or is a zero.
//   2. TryFormatSingleByOneProduct: one product of the ordinate's
//      significand with a constant of its binade
//      (number_format/single_product_path.h).
//   3. TryFormatByExactPowerOfTen: the general procedure step by step in
//      integers, for the exact scaling powers of the ordinates' binades.
//   4. FormatScientificGeneral: the general procedure, the last link.
//
// The sample 0 has the zero field and takes no link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/line_layout.h"
#include "lines/ordinate.h"
#include "number_format/single_product_path.h"

namespace qel {

// The field of the sample 0 and CR LF.
void WriteZeroOrdinateAndLineEnd(char* field);

// Links 3 and 4 for the ordinate of a sample that is not 0, then CR LF.
void FormatOrdinateStepByStep(bool negative, Ordinate ordinate, char* field);

// The ordinate field of `sample` and CR LF (25 bytes), from link 2 on.
// `Digits` writes the digits (field_writer.h).
template <typename Digits>
inline void FormatOrdinateAndLineEnd(std::int32_t sample, char* field) {
  const SignedMagnitude sample_sign = SignAndMagnitude(sample);
  if (sample_sign.magnitude == 0) [[unlikely]] {
    WriteZeroOrdinateAndLineEnd(field);
    return;
  }
  const Ordinate ordinate = OrdinateOf(sample_sign.magnitude);
  if (TryFormatSingleByOneProduct<Digits, true>(sample_sign.negative, ordinate.significand,
                                                ordinate.exponent, field)) [[likely]] {
    return;
  }
  FormatOrdinateStepByStep(sample_sign.negative, ordinate, field);
}

}  // namespace qel
