// The text of the Win32 host: conversions between the program's UTF-8
// strings and the UTF-16 of the wide-character calls, and the division of
// the raw command line into arguments. The division is pure text work and
// is built on every host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

#if defined(_WIN32)
// UTF-8 to UTF-16. A byte that begins no valid sequence becomes U+FFFD, as
// MultiByteToWideChar makes it.
std::wstring WideFromUtf8(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
#endif

// The part of a raw command line behind the program's own name, as the C
// runtime finds that name: a blank or a tab ends it, except between double
// quotes, which only group (a name cannot hold one). An unclosed quote
// takes the rest of the line.
std::wstring_view CommandTailOf(std::wstring_view command_line);

// The arguments of a command tail, as the C runtime divides them for argv:
// - blanks and tabs separate arguments, outside double quotes;
// - a double quote opens or closes a quoted part, and is removed; inside a
//   quoted part a pair of double quotes is one literal double quote;
// - 2n backslashes before a double quote give n backslashes, and the quote
//   acts as above; 2n + 1 give n backslashes and a literal double quote;
// - every other backslash is an ordinary character;
// - a line that ends inside a quoted part ends its last argument there.
// `""` is an argument of its own, empty.
std::vector<std::wstring> DivideCommandTail(std::wstring_view command_tail);

}  // namespace qel
