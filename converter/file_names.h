// Resolution of the source and output file names from the argument.
//
// The argument is divided into a directory part, a name part and an
// extension part. The source is the argument itself, whole, with ".qel"
// added when it carries no extension; the output is always the name part
// with ".txt" in the same directory. The name part (8) and the extension
// part (4) are cut as on MS-DOS, whose file system cut every name itself;
// the cut name shapes the output name only. The source path is never cut:
// on a host that keeps long names a cut one would name another file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel {

inline constexpr std::size_t kNamePartMax = 8;
inline constexpr std::size_t kExtPartMax = 4;  // the dot included

// The three parts of a file name, as SplitFileName divides it.
struct FileNameParts {
  std::string DirPart;   // up to and including the last '\', ':' or '/'; never cut
  std::string NamePart;  // behind DirPart up to the first dot, at most 8 characters
  std::string ExtPart;   // from that dot to the end, at most 4 characters; may be "."
};

// Divides `path`; cannot fail. The last backslash, colon or forward slash
// ends the directory part; dots inside the directory part play no role.
FileNameParts SplitFileName(std::string_view path);

// The argument itself, whole, when it has an extension part; otherwise the
// whole argument + ".qel" (the name part's cut plays no role here).
std::string SourcePath(std::string_view argument, const FileNameParts& parts);

// DirPart + NamePart + ".txt", whatever the extension of the argument.
std::string OutputPath(const FileNameParts& parts);

// The first `max_length` characters of `text` (all of it when shorter), on
// every host alike. A character is one well-formed UTF-8 sequence (one code
// point), so the cut never splits one; a byte that begins no such sequence
// counts as one character of its own, so names that are not UTF-8 are cut
// by bytes.
std::string_view KeepFirstCharacters(std::string_view text, std::size_t max_length);

// `name` in `folder`: joined by the host's separator ('\\' on Windows,
// '/' elsewhere) unless `folder` ends with a separator already.
std::string PathInFolder(std::string_view folder, std::string_view name);

}  // namespace qel
