// How a Windows command line divides into the program's name and its
// arguments, by the rules of the Microsoft C runtime. Pure text work, so it
// runs on every host; windows_test.cpp starts real processes with the same
// lines.
#include <gtest/gtest.h>

#include "platform/windows_text.h"
#include "tests/support/command_line_cases.h"

namespace qel {
namespace {

TEST(WindowsCommandLine, ProgramNameEndsWhereTheCRuntimeEndsIt) {
  for (const testing::ProgramNameCase& c : testing::kProgramNameCases) {
    EXPECT_EQ(CommandTailOf(c.command_line), c.tail) << c.reason;
  }
}

TEST(WindowsCommandLine, ArgumentsAsTheCRuntimeDividesThem) {
  for (const testing::DivisionCase& c : testing::DivisionCases()) {
    EXPECT_EQ(DivideCommandTail(c.tail), c.arguments) << c.reason;
  }
}

}  // namespace
}  // namespace qel
