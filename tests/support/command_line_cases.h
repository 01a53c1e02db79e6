// Windows command lines and how the Microsoft C runtime divides them: the
// program's name, then the arguments. The rows of the runtime's own table of
// examples come first. Shared by the test of the divider on every host and
// the test that starts real Windows processes with these lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::testing {

struct ProgramNameCase {
  std::wstring_view command_line;
  std::wstring_view tail;  // what follows the program's name
  const char* reason;
};

inline const ProgramNameCase kProgramNameCases[] = {
    {L"qel2txt", L"", "the name alone"},
    {L"", L"", "an empty command line"},
    {L"qel2txt run1", L" run1", "an unquoted name ends at the blank"},
    {L"qel2txt\trun1", L"\trun1", "or at a tab"},
    {L"\"C:\\Program Files\\qel2txt.exe\" run1", L" run1", "a quoted name may hold blanks"},
    {L"\"qel2txt\"run1", L"", "behind the closing quote the name goes on"},
    {L"\"qel2txt run1", L"", "an unclosed quote takes the whole line"},
    {L"qel\"2 txt\" run1", L" run1", "a quoted part inside the name"},
    {L"C:\\bin\\qel2txt.exe \"a b\"", L" \"a b\"", "backslashes in the name are ordinary"},
};

struct DivisionCase {
  std::wstring_view tail;  // the command line behind the program's name
  std::vector<std::wstring> arguments;
  const char* reason;
};

inline const std::vector<DivisionCase>& DivisionCases() {
  static const std::vector<DivisionCase> cases = {
      // The runtime's own table of examples.
      {LR"("a b c" d e)", {L"a b c", L"d", L"e"}, "a quoted argument holds blanks"},
      {LR"("ab\"c" "\\" d)", {L"ab\"c", L"\\", L"d"}, "an escaped quote; two backslashes give one"},
      {LR"(a\\\b d"e f"g h)",
       {LR"(a\\\b)", L"de fg", L"h"},
       "backslashes before no quote are ordinary; a quoted part inside an argument"},
      {LR"(a\\\"b c d)", {LR"(a\"b)", L"c", L"d"}, "three backslashes and a quote: one, a quote"},
      {LR"(a\\\\"b c" d e)",
       {LR"(a\\b c)", L"d", L"e"},
       "four backslashes and a quote: two, and the quote groups"},
      {LR"(a"b"" c d)",
       {L"ab\" c d"},
       "a pair of quotes inside a quoted part is one quote (older runtimes split it)"},
      // Further rows.
      {L"", {}, "nothing"},
      {L" \t ", {}, "blanks and tabs only"},
      {L"  run1\t run2 ", {L"run1", L"run2"}, "blanks and tabs around arguments"},
      {LR"("C:\Lab Data\rec.qel")", {LR"(C:\Lab Data\rec.qel)"}, "a quoted path with blanks"},
      {LR"("C:\Lab Data\")",
       {L"C:\\Lab Data\""},
       "a backslash before the closing quote escapes it"},
      {LR"("C:\Lab Data\\" x)", {LR"(C:\Lab Data\)", L"x"}, "a doubled one does not"},
      {LR"(C:\Lab" "Data\rec.qel)", {LR"(C:\Lab Data\rec.qel)"}, "a quoted blank inside"},
      {LR"(\\server\share\rec.qel)", {LR"(\\server\share\rec.qel)"}, "a UNC path"},
      {LR"(a\)", {LR"(a\)"}, "a trailing backslash"},
      {LR"("" x)", {L"", L"x"}, "an empty quoted argument"},
      {L"\"", {L""}, "a lone quote"},
      {LR"("a b)", {L"a b"}, "an unclosed quote ends the line's last argument"},
      {LR"(a""b)", {L"ab"}, "an empty quoted part"},
      {LR"("a""b")", {L"a\"b"}, "a pair inside quotes"},
      {LR"("a""")", {L"a\""}, "a pair, then the closing quote"},
      {LR"("""" x)", {L"\"", L"x"}, "a pair between an opening and a closing quote"},
      {LR"("a\\""b")", {LR"(a\"b)"}, "two backslashes, then a pair"},
      {L"\"\U0001F600 rec.qel\"", {L"\U0001F600 rec.qel"}, "a character beyond U+FFFF"},
      {L"a\rb\nc\x01", {L"a\rb\nc\x01"}, "line ends and control characters are not blanks"},
  };
  return cases;
}

}  // namespace qel::testing
