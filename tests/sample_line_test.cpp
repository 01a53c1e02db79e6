// Whole output lines, one at a time, against the golden lines: computed
// with exact rational arithmetic, they agree with the published fields for
// the same values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "lines/sample_lines.h"
#include "tests/support/golden_lines.h"

namespace qel {
namespace {

TEST(SampleLineTest, GoldenLines) {
  for (const testing::GoldenLine& c : testing::kGoldenLines) {
    SCOPED_TRACE(c.reason);
    char line[kLineSize + 1];
    line[kLineSize] = '#';
    LineCursor cursor;
    cursor.sample_counter = c.counter;
    const auto bits = static_cast<std::uint32_t>(c.sample);
    const unsigned char sample[4] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    FormatSampleLines(cursor, sample, 1, line);
    EXPECT_EQ(std::string(line, kLineSize), c.line);
    EXPECT_EQ(line[kLineSize], '#') << "wrote past the line";
  }
}

}  // namespace
}  // namespace qel
