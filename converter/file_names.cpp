#include "converter/file_names.h"

namespace qel {

namespace {

constexpr bool IsDirectorySeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && (c == '\\' || c == ':'));
}

// The length of the well-formed UTF-8 sequence at the start of `text` (not
// empty), or 0 when none starts there. The lead byte gives the length and
// the range of the second byte; those ranges leave out the overlong forms,
// the surrogates U+D800..U+DFFF and everything beyond U+10FFFF. A sequence
// cut short by the end of `text` or by a byte that is no continuation byte
// (10xxxxxx) is none.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80U) return 1;
  std::size_t length = 0;
  unsigned second_low = 0x80U;
  unsigned second_high = 0xBFU;
  if (lead >= 0xC2U && lead <= 0xDFU) {
    length = 2;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    if (lead == 0xE0U) second_low = 0xA0U;   // below U+0800: overlong
    if (lead == 0xEDU) second_high = 0x9FU;  // U+D800..U+DFFF: surrogates
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    length = 4;
    if (lead == 0xF0U) second_low = 0x90U;   // below U+10000: overlong
    if (lead == 0xF4U) second_high = 0x8FU;  // beyond U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 (overlong by themselves) or F5..FF
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < second_low || second > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) return 0;
  }
  return length;
}

}  // namespace

std::string_view KeepFirstCharacters(std::string_view text, std::size_t max_length) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    if (count == max_length) return text.substr(0, i);
    const std::size_t length = Utf8SequenceLength(text.substr(i));
    i += length == 0 ? 1 : length;  // a byte that begins no sequence is one character
  }
  return text;
}

FileNameParts SplitFileName(std::string_view path, PathStyle style) {
  // The directory part ends at the last separator.
  std::size_t name_start = path.size();
  while (name_start > 0 && !IsDirectorySeparator(path[name_start - 1], style)) --name_start;
  const std::string_view dir = path.substr(0, name_start);
  const std::string_view rest = path.substr(name_start);

  // The extension starts at the last dot of the name; a dot that begins the
  // name (".hidden") is part of it and opens none.
  std::size_t dot = rest.rfind('.');
  if (dot == 0) dot = std::string_view::npos;
  const std::string_view name = rest.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : rest.substr(dot);

  return FileNameParts{std::string(dir), std::string(name), std::string(ext)};
}

std::string SourcePath(std::string_view argument, const FileNameParts& parts) {
  std::string source(argument);
  if (parts.ExtPart.empty()) source += kSourceExtension;
  return source;
}

std::string OutputPath(const FileNameParts& parts) {
  std::string output = parts.DirPart + parts.NamePart;
  output += kOutputExtension;
  return output;
}

std::string PathInFolder(std::string_view folder, std::string_view name, PathStyle style) {
  std::string path(folder);
  if (!path.empty() && !IsDirectorySeparator(path.back(), style)) {
    path += style == PathStyle::kWindows ? '\\' : '/';
  }
  path.append(name);
  return path;
}

}  // namespace qel
