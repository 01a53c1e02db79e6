// The one-product link (number_format/single_product_path.h), with each
// digit routine and with and without the line end, and the links after it
// (FormatOrdinateStepByStep) against the general procedure over the whole
// domain it claims: every significand of two binades, fixed-seed random
// significands on every exponent, those whose product falls next to an
// integer and both sides of every binade's switches.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "lines/ordinate.h"
#include "lines/ordinate_chain.h"
#include "lines/x86_digits.h"
#include "number_format/decimal_digits.h"
#include "number_format/exact_power_path.h"
#include "number_format/single_product_path.h"
#include "tests/support/hex.h"
#include "tests/support/link_checks.h"
#include "tests/support/mismatches.h"
#include "tests/support/reference_line.h"

namespace qel {
namespace {

using testing::GeneralField;
using testing::Hex;
using testing::kScale;
using testing::Mismatches;
using testing::Value;

// The one-product link (with each digit routine, with and without the line
// end) and the links after it against the general procedure.
class SingleComparison {
 public:
  void Check(bool negative, std::uint32_t significand, int exponent) {
    const Extended x = Value(negative, exponent, std::uint64_t{significand} << 40);
    const std::string general = GeneralField(x);
    std::string field(kFieldWidth + 2, '?');
    if (TryFormatSingleByOneProduct(negative, significand, exponent, field.data())) {
      mismatches_.Compare(field.substr(0, kFieldWidth), general, "one product " + Hex(x));
    }
    if (TryFormatSingleByOneProduct<PortableDigits, true>(negative, significand, exponent,
                                                          field.data())) {
      mismatches_.Compare(field, general + "\r\n", "with line end " + Hex(x));
    }
#if defined(__x86_64__)
    if (TryFormatSingleByOneProduct<Sse2Digits, true>(negative, significand, exponent,
                                                      field.data())) {
      mismatches_.Compare(field, general + "\r\n", "SSE2 digits " + Hex(x));
    }
#endif
    FormatOrdinateStepByStep(negative, Ordinate{significand, exponent}, field.data());
    mismatches_.Compare(field, general + "\r\n", "step by step " + Hex(x));
  }
  void ExpectNone() const { mismatches_.ExpectNone(); }

 private:
  Mismatches mismatches_;
};

TEST(SingleProduct, AgreesOnEverySignificandOfTheBinadesAroundOneTenthAndOneHundred) {
  // [1/16, 1/8) holds 0.1 and [64, 128) holds 100: in both the estimate k is
  // right below the power of ten and one too low above it, so both
  // constants and the switch between them are used. Optimised builds take
  // every significand, others every seventh.
  SingleComparison comparison;
  const std::uint32_t stride = kScale == 10 ? 1 : 7;
  for (const int exponent : {-4, 6}) {
    for (std::uint32_t m = 1U << 23; m < (1U << 24); m += stride) {
      comparison.Check(m % 2 == 0, m, exponent);
    }
  }
  comparison.ExpectNone();
}

TEST(SingleProduct, AgreesOnEveryExponentAndNearEveryBoundary) {
  std::mt19937_64 random(0x5EED2004);
  SingleComparison comparison;
  for (int exponent = kExactPowerExponentMin - 3; exponent <= kExactPowerExponentMax + 3;
       ++exponent) {
    for (const std::uint32_t m : {1U << 23, (1U << 24) - 1}) {
      comparison.Check(false, m, exponent);
    }
    for (int i = 0; i < 5'000 * kScale; ++i) {
      const auto m = static_cast<std::uint32_t>(random() % (1U << 23)) | (1U << 23);
      comparison.Check((i & 1) != 0, m, exponent);
    }
    // Significands whose Z falls next to an integer, where the link
    // declines: the fraction of Z = M * R + 1/2 is the low 64 bits of
    // M * (R * 2^64) + 2^63, so a walk over all M finds them.
    if (exponent < kExactPowerExponentMin || exponent > kExactPowerExponentMax) continue;
    const auto& binade = single_product::kBinades.entry[exponent - kExactPowerExponentMin];
    for (const auto& ratio_128 : binade.ratio) {
      const auto ratio = static_cast<std::uint64_t>(ratio_128);
      std::uint64_t fraction = (ratio << 23) + (std::uint64_t{1} << 63);
      int found = 0;
      for (std::uint32_t m = 1U << 23; m < (1U << 24) && found < 50 * kScale;
           ++m, fraction += ratio) {
        if (fraction + (std::uint64_t{1} << 56) < (std::uint64_t{1} << 57)) {  // within 2^-8
          comparison.Check(false, m, exponent);
          ++found;
        }
      }
    }
    // Both sides of the switches.
    for (const std::uint32_t m : {binade.near_from, binade.too_low_from}) {
      for (std::uint32_t d = 0; d < 3; ++d) {
        if (m - d >= (1U << 23) && m - d < (1U << 24)) comparison.Check(true, m - d, exponent);
        if (m + d < (1U << 24)) comparison.Check(false, m + d, exponent);
      }
    }
  }
  comparison.ExpectNone();
}

}  // namespace
}  // namespace qel
