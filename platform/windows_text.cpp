/*
 * Converts text between UTF-8 and UTF-16 on Windows and divides a raw command line into arguments.
 * The division works on wide text alone, so it compiles on any platform. CommandTailOf first drops
 * the program name, then DivideCommandTail splits the rest, since the two follow different quote
 * rules.
 */
#include "platform/windows_text.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include <climits>
#endif

namespace qel {

#if defined(_WIN32)
std::wstring WideFromUtf8(std::string_view text) {
  // An int carries the length to the system call, which also rejects a length of 0. An empty
  // result can thus mean empty, oversized or failed.
  if (text.empty() || text.size() > INT_MAX) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (wide_length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wide_length);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return std::string();
  const int length = static_cast<int>(text.size());
  const int utf8_length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (utf8_length <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), utf8_length, nullptr, nullptr);
  return utf8;
}

#endif

namespace {

constexpr bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

// A backslash before a quote is ordinary here: "C:\a b\" -v leaves the tail -v with its leading
// blank.
std::wstring_view CommandTailOf(std::wstring_view command_line) {
  bool quoted = false;
  std::size_t end = 0;
  for (; end < command_line.size(); ++end) {
    const wchar_t c = command_line[end];
    if (c == L'"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c)) {
      break;
    }
  }
  return command_line.substr(end);
}

std::vector<std::wstring> DivideCommandTail(std::wstring_view command_tail) {
  std::vector<std::wstring> arguments;
  std::size_t i = 0;
  const std::size_t size = command_tail.size();
  while (true) {
    while (i < size && IsBlank(command_tail[i])) ++i;
    if (i == size) return arguments;
    // Started before any character is read, so "" still yields an empty argument.
    std::wstring argument;
    bool quoted = false;
    while (i < size && (quoted || !IsBlank(command_tail[i]))) {
      const wchar_t c = command_tail[i];
      if (c != L'\\' && c != L'"') {
        argument += c;
        ++i;
        continue;
      }
      std::size_t backslashes = 0;
      while (i < size && command_tail[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i == size || command_tail[i] != L'"') {
        argument.append(backslashes, L'\\');  // not before a quote: ordinary
        continue;
      }
      // Before a quote, each pair of backslashes gives one: \\\" becomes \" and leaves the quoted
      // state unchanged.
      argument.append(backslashes / 2, L'\\');
      if (backslashes % 2 == 1) {
        argument += L'"';  // escaped by the last backslash
      } else if (quoted && i + 1 < size && command_tail[i + 1] == L'"') {
        // The part stays quoted: "a""b" gives a"b.
        argument += L'"';  // a pair inside a quoted part
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
}

}  // namespace qel
