// The chain of the ordinate field: each link writes the field of a sample
// or declines, and the next link takes what it declines. Its links, in
// order:
//
//   - The vector link: FormatOrdinateFields' vector kernels
//     (lines/ordinate_kernels.cpp), where the processor has their
//     instructions, the lanes kernel (LanesKernel, eight samples at a time
//     in 512-bit integer vectors) or else the AVX2 kernel (Avx2Kernel,
//     eight samples at a time in two halves of four in 256-bit vectors). A
//     sample they decline is a zero or goes on at the exact-power link
//     (FormatDeclinedSample). The scalar kernels start at the next link.
//   - The one-product link, TryFormatSingleByOneProduct: one product of the
//     ordinate's significand with a constant of its binade
//     (number_format/single_product_path.h).
//   - The exact-power link, TryFormatByExactPowerOfTen: the general
//     procedure step by step in integers, for the exact scaling powers of
//     the ordinates' binades (number_format/exact_power_path.h).
//   - The general procedure, FormatScientificGeneral: the last link.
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

// The exact-power link and the general procedure for the ordinate of a
// sample that is not 0, then CR LF.
void FormatOrdinateStepByStep(bool negative, Ordinate ordinate, char* field);

// The ordinate field of `sample` and CR LF (25 bytes), from the one-product
// link on.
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
