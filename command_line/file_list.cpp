/*
 * Turns the operands into one flat list of entries, asking the FileSystem what each one names.
 * Operands keep their command-line order and sorting happens only within one operand's matches, so
 * a file named twice is listed twice.
 */
#include "command_line/file_list.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "converter/convert_file.h"
#include "converter/file_names.h"

namespace qel {

namespace {

// Whether the name part of `operand` (behind its directory part) holds a
// wildcard.
bool HoldsWildcard(const std::string& operand) {
  const std::string_view name =
      std::string_view(operand).substr(SplitFileName(operand).DirPart.size());
  return name.find_first_of("*?") != std::string_view::npos;
}

// The entries of the folder `operand`, appended to `list` in order.
void AddFolder(const std::string& operand, FileSystem& files, std::vector<ListedFile>& list) {
  std::vector<FolderEntry> found;
  if (files.FilesInFolder(operand, std::string(kSourceExtension), found) != 0) {
    list.push_back(ListedFile{operand, ListedFile::Kind::kUnreadableFolder});
    return;
  }
  if (found.empty()) {
    std::string pattern = "*";
    pattern += kSourceExtension;
    // The kind stays kFile, so this pattern goes to ConvertFile like a typed name.
    list.push_back(ListedFile{PathInFolder(operand, pattern)});
    return;
  }
  // Compares bytes, not letters: "B.qel" comes before "a.qel".
  std::sort(found.begin(), found.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
  for (FolderEntry& entry : found) {
    list.push_back(ListedFile{
        std::move(entry.path),
        entry.regular ? ListedFile::Kind::kFile : ListedFile::Kind::kNotRegular, entry.facts});
  }
}

}  // namespace

std::vector<ListedFile> FilesToConvert(const std::vector<std::string>& operands,
                                       FileSystem& files) {
  std::vector<ListedFile> list;
  for (const std::string& operand : operands) {
    // Standard input, whatever the working folder holds under that name.
    if (operand == kStandardInputArgument) {
      list.push_back(ListedFile{operand});
      continue;
    }
    // Tested before the wildcards, so a folder whose own name holds '*' or '?' is still listed as
    // a folder.
    if (files.IsDirectory(operand)) {
      AddFolder(operand, files, list);
      continue;
    }
    if (HoldsWildcard(operand)) {
      std::vector<std::string> found = files.FilesMatching(operand);
      // With no match, control falls through to the push below, which keeps the operand literally.
      if (!found.empty()) {
        std::sort(found.begin(), found.end());
        for (std::string& name : found) list.push_back(ListedFile{std::move(name)});
        continue;
      }
    }
    list.push_back(ListedFile{operand});
  }
  return list;
}

}  // namespace qel
