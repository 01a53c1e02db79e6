// Text conversions between the program's UTF-8 strings and the UTF-16 of
// the Win32 wide-character calls.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// UTF-8 to UTF-16. A byte that begins no valid sequence becomes U+FFFD, as
// MultiByteToWideChar makes it.
std::wstring WideFromUtf8(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The part of a raw command line behind the program's own name, as the C
// runtime finds that name: up to the closing double quote when the line
// starts with one, otherwise up to the first blank or tab.
std::wstring_view CommandTailOf(std::wstring_view command_line);

}  // namespace qel
