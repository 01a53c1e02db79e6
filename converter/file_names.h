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

// The first `max_length` characters of `text` (all of it when shorter), on
// every host alike. A character is one well-formed UTF-8 sequence (one code
// point), so the cut never splits one; a byte that begins no such sequence
// counts as one character of its own, so text that is not UTF-8 is cut by
// bytes.
std::string_view KeepFirstCharacters(std::string_view text, std::size_t max_length);

// `name` in `folder`: joined by the style's separator ('\\' for Windows,
// '/' for POSIX) unless `folder` is empty or ends with a separator already.
std::string PathInFolder(std::string_view folder, std::string_view name,
                         PathStyle style = kHostPathStyle);

}  // namespace qel
