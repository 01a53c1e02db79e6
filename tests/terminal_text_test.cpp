// Text as a terminal shows it: every character that would act on the
// terminal, or reorder the line, shows as "?"; the rest as it is.
#include "command_line/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_file_system.h"

namespace qel {
namespace {

TEST(TerminalText, ControlsOverridesAndBrokenBytesShowAsQuestionMarks) {
  struct Case {
    std::string text;
    std::string shown;
    const char* reason;
  };
  const Case cases[] = {
      {"rec-01.qel", "rec-01.qel", "plain ASCII"},
      {"\x1B[31mRED\x1B[0m\r\x1B[2K.qel", "?[31mRED?[0m??[2K.qel",
       "colours, a carriage return and an erased line"},
      {"a\tb\x7F\x01", "a?b??", "a tab, DEL and a C0 control"},
      {"x\xC2\x9B"
       "2J",
       "x?2J", "a C1 control (CSI)"},
      {"\xE2\x80\xAEtxt.exe", "?txt.exe", "U+202E, the right-to-left override"},
      {"\xE2\x80\xAA\xE2\x80\xAD", "??", "U+202A and U+202D"},
      {"\xE2\x81\xA6x\xE2\x81\xA9", "?x?", "U+2066 and U+2069, the isolates"},
      {"\xE2\x80\xA9", "\xE2\x80\xA9", "U+2029 stays"},
      {"\xE2\x81\xAA", "\xE2\x81\xAA", "U+206A stays"},
      {"\xEF\xBF\xBD", "?", "U+FFFD, what could not be decoded"},
      {"r\xFF\xC3.qel", "r??.qel", "bytes that are no UTF-8"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
       "letters beyond ASCII stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(ShownOnTerminal(c.text), c.shown);
  }
}

// Lines to a terminal are shown safe; to a file or a pipe they stay exact.
TEST(TerminalText, OnlyATerminalGetsTheSafeForm) {
  for (const bool terminal : {true, false}) {
    testing::MemoryConsole inner;
    inner.terminal = terminal;
    TerminalSafeConsole console(inner);
    EXPECT_EQ(console.IsTerminal(), terminal);
    console.WriteLine("Can not open file \x1B[2K.qel");
    EXPECT_EQ(inner.text,
              terminal ? "Can not open file ?[2K.qel\r\n" : "Can not open file \x1B[2K.qel\r\n");
  }
}

// A character is one well-formed UTF-8 sequence; at the edges of each form
// one step further gives a byte that begins none, which is one character.
TEST(TerminalText, ACharacterIsOneWellFormedSequence) {
  struct Case {
    std::string bytes;
    bool well_formed;
    const char* reason;
  };
  const Case cases[] = {
      {"\x7F", true, "U+007F, the last single byte"},
      {"\x80\x80", false, "a continuation byte alone"},
      {"\xC1\xBF", false, "U+007F in two bytes: overlong"},
      {"\xC2\x80", true, "U+0080"},
      {"\xDF\xBF", true, "U+07FF"},
      {"\xE0\x9F\xBF", false, "U+07FF in three bytes: overlong"},
      {"\xE0\xA0\x80", true, "U+0800"},
      {"\xED\x9F\xBF", true, "U+D7FF"},
      {"\xED\xA0\x80", false, "U+D800: a surrogate"},
      {"\xED\xBF\xBF", false, "U+DFFF: a surrogate"},
      {"\xEE\x80\x80", true, "U+E000"},
      {"\xEF\xBF\xBF", true, "U+FFFF"},
      {"\xF0\x8F\xBF\xBF", false, "U+FFFF in four bytes: overlong"},
      {"\xF0\x90\x80\x80", true, "U+10000"},
      {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
      {"\xF4\x90\x80\x80", false, "beyond U+10FFFF"},
      {"\xF5\x80\x80\x80", false, "F5 leads nothing"},
      {"\xF0\x9F\x98", false, "cut short by the end"},
      {"\xF0\x9F\x98"
       "a",
       false, "cut short by a byte that continues nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string text = c.bytes + "z";
    const std::vector<Glyph> glyphs = GlyphsOf(text);
    if (c.well_formed) {
      ASSERT_EQ(glyphs.size(), 2U) << "one character and the z";
    } else {
      ASSERT_EQ(glyphs.size(), c.bytes.size() + 1) << "one character per byte";
      EXPECT_EQ(glyphs[0].text, "?");
    }
    EXPECT_EQ(glyphs.back().text, "z");
  }
}
}  // namespace
}  // namespace qel
