// The abscissa field (lines/abscissa.h) against the general procedure: the
// exact thousandths and the chain from them on, for the first lines, around
// every power of ten and for fixed-seed random counters of every magnitude.
// Where long double is the x87 format, the processor checks the same
// counters as a second opinion.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "lines/abscissa.h"
#include "number_format/field_writer.h"
#include "number_format/powers_of_ten.h"
#include "tests/support/link_checks.h"
#include "tests/support/mismatches.h"
#include "tests/support/reference_line.h"
#include "tests/support/x87_oracle.h"

namespace qel {
namespace {

using testing::GeneralField;
using testing::kScale;
using testing::Mismatches;

TEST(Abscissa, TheExactThousandthsAgreeWithTheGeneralPathForEveryKindOfCounter) {
  Mismatches mismatches;
  auto check = [&mismatches](std::uint64_t counter) {
    std::string chain(kAbscissaAndCommaSize, '?');
    FormatAbscissaAndComma(counter, chain.data());
    const std::string general = GeneralField(testing::ReferenceAbscissa(counter)) + ",";
    mismatches.Compare(chain, general, "counter " + std::to_string(counter));
    std::string exact(kFieldWidth, '?');
    if (TryFormatExactThousandths(counter, exact.data())) {
      mismatches.Compare(exact + ",", general, "exact, counter " + std::to_string(counter));
    } else if (counter < kTenTo15) {
      mismatches.Compare("declined", "taken", "counter " + std::to_string(counter));
    }
    if (kHaveX87Oracle && counter <= static_cast<std::uint64_t>(INT64_MAX)) {
      std::string processor(kFieldWidth, '?');
      OracleFormatScientific(OracleAbscissa(static_cast<std::int64_t>(counter)), processor.data());
      mismatches.Compare(chain, processor + ",", "processor, counter " + std::to_string(counter));
    }
  };
  // The first lines.
  for (std::uint64_t line = 0; line < 100'000 * static_cast<std::uint64_t>(kScale); ++line) {
    check(20 * line);
  }
  // Around every power of ten, where the digit count and the exponent
  // change, on both sides of the bound 10^15 of the exact link, and up to
  // the largest counter.
  for (std::uint64_t power = 1;; power *= 10) {
    for (std::uint64_t d = 0; d <= 100; ++d) {
      check(power + d);
      if (power > d) check(power - d);
    }
    if (power > ~std::uint64_t{0} / 10) break;
  }
  check(~std::uint64_t{0});
  std::mt19937_64 random(0x5EED2003);
  for (int i = 0; i < 200'000 * kScale; ++i) {
    check(20 * (random() >> 24));             // lines up to 2^40
    check(random() % 1'000'000'000'000'000);  // any counter below 10^15
    check(random() >> (random() % 64));       // every magnitude
  }
  mismatches.ExpectNone();
}

}  // namespace
}  // namespace qel
