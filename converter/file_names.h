// Resolution of the source and output file names from the argument.
//
// The argument is divided into a directory part, a name part and an
// extension part. The source is the argument itself, whole, with ".qel"
// added when it carries no extension; the output is the directory part and
// the whole name part with ".txt": only the extension is replaced, so that
// two sources whose names differ anywhere never share an output. Nothing of
// a path is ever cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/path_style.h"

namespace qel {

// The extension a source gets when its name has none, and of the files a
// folder stands for; the extension of every output.
inline constexpr std::string_view kSourceExtension = ".qel";
inline constexpr std::string_view kOutputExtension = ".txt";

// The three parts of a file name, as SplitFileName divides it; together
// they are the path, byte for byte.
struct FileNameParts {
  std::string DirPart;   // up to and including the last separator
  std::string NamePart;  // behind DirPart up to the extension
  std::string ExtPart;   // the last dot of the name and what follows it; may be "."
};

// Divides `path`; cannot fail. The last separator of `style` ends the
// directory part; dots inside the directory part play no role. The last dot
// behind it opens the extension, unless it is the name's first character: a
// name such as ".hidden" has none.
FileNameParts SplitFileName(std::string_view path, PathStyle style = kHostPathStyle);

// The argument itself, whole, when it has an extension part; otherwise the
// whole argument + ".qel".
std::string SourcePath(std::string_view argument, const FileNameParts& parts);

// DirPart + NamePart + ".txt", whatever the extension of the argument.
std::string OutputPath(const FileNameParts& parts);

// The path of the output of the source whose name has `parts`: beside the
// source when `folder` is empty, otherwise in `folder` under its usual name
// (NamePart + ".txt").
std::string OutputPathIn(std::string_view folder, const FileNameParts& parts);

// `name` in `folder`: joined by the style's separator ('\\' for Windows,
// '/' for POSIX) unless `folder` is empty or ends with a separator already.
std::string PathInFolder(std::string_view folder, std::string_view name,
                         PathStyle style = kHostPathStyle);

}  // namespace qel
