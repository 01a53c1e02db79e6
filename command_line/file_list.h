// The files that the operands of the command line name, in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace qel {

// One entry of the list: a file to convert, or one that is reported
// without being opened.
struct ListedFile {
  enum class Kind {
    kFile,              // converted (or refused) as ConvertFile does
    kNotRegular,        // found in a folder, no regular file: never opened
    kUnreadableFolder,  // a folder that could not be listed: `name` is the folder
  };
  std::string name;
  Kind kind = Kind::kFile;
  // What the source's path led to when the list was made, where that was
  // learnt (a regular file's identity, size and time).
  std::optional<PathFacts> source = std::nullopt;
  bool operator==(const ListedFile&) const = default;
};

// Each operand in turn:
//  - one that names an existing directory (a folder) stands for the .qel
//    files directly in it, sorted by their bytes; its subfolders (and
//    entries that lead to one) are not entered. A found entry that is no
//    regular file (a named pipe, a socket, a device, a link to one or to
//    nothing) is listed as such: the user never named it. A folder that
//    holds none stands for the pattern FOLDER/*.qel, so that its conversion
//    reports it by that name; one that cannot be listed is listed as such;
//  - one whose name part holds '*' or '?' stands for the files that match
//    it, sorted by name, where the host leaves patterns to the program
//    (Windows); a pattern that matches nothing stays a name;
//  - any other is a file name, taken as given; "-" (standard input) always.
std::vector<ListedFile> FilesToConvert(const std::vector<std::string>& operands, FileSystem& files);

}  // namespace qel
