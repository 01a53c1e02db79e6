#include "converter/file_names.h"

#include "platform/host.h"

namespace qel {

namespace {

constexpr bool IsDirectorySeparator(char c) { return c == '\\' || c == ':' || c == '/'; }

}  // namespace

std::string_view KeepFirstCharacters(std::string_view text, std::size_t max_length) {
  if constexpr (!kHostTextIsUtf8) {
    return text.substr(0, max_length);
  } else {
    // Every byte but a continuation byte (10xxxxxx) starts a character.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U) continue;
      if (count == max_length) return text.substr(0, i);
      ++count;
    }
    return text;
  }
}

FileNameParts SplitFileName(std::string_view path) {
  // The directory part ends at the last separator, whichever kind it is.
  std::size_t name_start = path.size();
  while (name_start > 0 && !IsDirectorySeparator(path[name_start - 1])) --name_start;
  const std::string_view dir = path.substr(0, name_start);
  const std::string_view rest = path.substr(name_start);

  // The extension starts at the first dot behind the directory part; what the
  // cuts drop from the name is never carried into the extension.
  const std::size_t dot = rest.find('.');
  const std::string_view name = rest.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : rest.substr(dot);

  return FileNameParts{std::string(dir), std::string(KeepFirstCharacters(name, kNamePartMax)),
                       std::string(KeepFirstCharacters(ext, kExtPartMax))};
}

std::string SourcePath(std::string_view argument, const FileNameParts& parts) {
  std::string source(argument);
  if (parts.ExtPart.empty()) source += ".qel";
  return source;
}

std::string OutputPath(const FileNameParts& parts) {
  return parts.DirPart + parts.NamePart + ".txt";
}

}  // namespace qel
