#include "converter/file_names.h"

namespace qel {

namespace {

constexpr bool IsDirectorySeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && (c == '\\' || c == ':'));
}

}  // namespace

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

std::string OutputPathIn(std::string_view folder, const FileNameParts& parts) {
  if (folder.empty()) return OutputPath(parts);
  return PathInFolder(folder, OutputPath(FileNameParts{"", parts.NamePart, parts.ExtPart}));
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
