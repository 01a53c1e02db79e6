// Whole output lines computed with exact rational arithmetic (every
// rounding done by hand on integers): abscissa SampleCounter / 1000, ",",
// ordinate sample * SampleScale rounded to single precision, CR LF. The
// first ten are lines 0 to 9 of a file of the ten golden samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace qel::testing {

struct GoldenLine {
  std::uint64_t counter;  // SampleCounter: 20 per line
  std::int32_t sample;
  const char* line;
  const char* reason;
};

inline constexpr GoldenLine kGoldenLines[] = {
    {0, 0, " 0.00000000000000E+0000, 0.00000000000000E+0000\r\n", "line 0: both zero"},
    {20, 1, " 2.00000000000000E-0002, 1.24999999684405E-0007\r\n",
     "20/1000 just below 0.02; the scale factor itself"},
    {40, -1, " 4.00000000000000E-0002,-1.24999999684405E-0007\r\n", "negative ordinate"},
    {60, 8, " 6.00000000000000E-0002, 9.99999997475243E-0007\r\n", "8 * scale, exact"},
    {80, 1000, " 8.00000000000000E-0002, 1.25000005937181E-0004\r\n",
     "ordinate rounded to single precision"},
    {100, 8000000, " 1.00000000000000E-0001, 1.00000000000000E+0000\r\n", "ordinate exactly 1"},
    {120, 2147483647, " 1.20000000000000E-0001, 2.68435455322266E+0002\r\n", "largest sample"},
    {140, -2147483647 - 1, " 1.40000000000000E-0001,-2.68435455322266E+0002\r\n",
     "smallest sample"},
    {160, 3886, " 1.60000000000000E-0001, 4.85750002553687E-0004\r\n",
     "18-digit string ...6500 rounds up"},
    {180, 13847, " 1.80000000000000E-0001, 1.73087499570102E-0003\r\n", "exponent estimate raised"},
    {1000, -8000000, " 1.00000000000000E+0000,-1.00000000000000E+0000\r\n", "line 50: exactly 1"},
    {2147483640, 0, " 2.14748364000000E+0006, 0.00000000000000E+0000\r\n",
     "last line a 32-bit counter reaches"},
    {2147483660, 0, " 2.14748366000000E+0006, 0.00000000000000E+0000\r\n",
     "next line: the 64-bit counter goes on growing"},
    {13376712020, 129020197, " 1.33767120200000E+0007, 1.61275253295898E+0001\r\n", "random"},
    {13936622500, -1473812339, " 1.39366225000000E+0007,-1.84226547241211E+0002\r\n", "random"},
    {6001838220, -474863119, " 6.00183822000000E+0006,-5.93578910827637E+0001\r\n", "random"},
    {2469135780, 16777219, " 2.46913578000000E+0006, 2.09715247154236E+0000\r\n",
     "sample above 2^24: product needs rounding to 24 bits"},
    {6666666666660, -3, " 6.66666666666000E+0009,-3.75000013264071E-0007\r\n",
     "huge counter, small negative"},
    {1234567890123456780, 3886, " 1.23456789012346E+0015, 4.85750002553687E-0004\r\n",
     "abscissa of 18 digits rounded to 15"},
};

inline constexpr std::size_t kGoldenCount = 10;  // the lines 0 to 9 that open the table

// The golden samples of lines 0 to `count` - 1, and their text.
inline std::vector<std::int32_t> GoldenSamples(std::size_t count = kGoldenCount) {
  std::vector<std::int32_t> samples;
  for (std::size_t k = 0; k < count; ++k) samples.push_back(kGoldenLines[k].sample);
  return samples;
}
inline std::string GoldenText(std::size_t count = kGoldenCount) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) text += kGoldenLines[k].line;
  return text;
}

inline const std::string kGoldenText = GoldenText();

}  // namespace qel::testing
