// The 16 decimal digits of the field writers (number_format/decimal_digits.h
// and, on x86-64, its SSE2 form lines/x86_digits.h) against the C library's
// formatting: every four-digit group in every place and fixed-seed random
// values.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "lines/x86_digits.h"
#include "number_format/decimal_digits.h"
#include "tests/support/link_checks.h"
#include "tests/support/mismatches.h"

namespace qel {
namespace {

using testing::kScale;
using testing::Mismatches;

std::string Digits16(std::uint64_t x) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIu64, x);
  return text;
}

TEST(DecimalDigits, SixteenDigitsOfEveryFourDigitGroupAndOfRandomValues) {
  Mismatches portable;
  Mismatches sse2;
  auto check = [&](std::uint64_t x) {
    std::string got(16, '?');
    SixteenDigitsPortable(x, got.data());
    portable.Compare(got, Digits16(x), std::to_string(x));
#if defined(__x86_64__)
    SixteenDigitsSse2(x, got.data());
    sse2.Compare(got, Digits16(x), std::to_string(x));
#endif
  };
  // The lane arithmetic of both routines works on groups of four digits
  // (and the portable one on pairs within them): repeating a group in all
  // four places takes every lane through its whole range.
  for (std::uint64_t group = 0; group < 10000; ++group) {
    check(group * 1'000'100'010'001);
  }
  // The split into halves of eight digits and into groups of four.
  for (const std::uint64_t x :
       {std::uint64_t{0}, std::uint64_t{99'999'999}, std::uint64_t{100'000'000},
        std::uint64_t{9'999'999'999'999'999}, std::uint64_t{1'000'000'000'000'000}}) {
    check(x);
  }
  std::mt19937_64 random(0x5EED2001);
  for (int i = 0; i < 200'000 * kScale; ++i) {
    check(random() % 10'000'000'000'000'000);
  }
  portable.ExpectNone();
  sse2.ExpectNone();
}

}  // namespace
}  // namespace qel
