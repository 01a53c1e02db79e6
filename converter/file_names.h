// Resolution of the source and output file names from the argument.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// The three parts of a file name, as SplitFileName divides it.
struct FileNameParts {
  std::string DirPart;   // up to and including the last '\', ':' or '/'
  std::string NamePart;  // at most 8 characters
  std::string ExtPart;   // from the first dot behind DirPart, at most 4
};

FileNameParts SplitFileName(std::string_view path);

// The argument itself when it has an extension, else DirPart + NamePart +
// ".qel".
std::string SourcePath(std::string_view argument, const FileNameParts& parts);

// DirPart + NamePart + ".txt".
std::string OutputPath(const FileNameParts& parts);

}  // namespace qel
