#include "command_line/file_list.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace

std::vector<std::string> FilesToConvert(const std::vector<std::string>& operands,
                                        FileSystem& files) {
  std::vector<std::string> list;
  for (const std::string& operand : operands) {
    if (files.IsDirectory(operand)) {
      std::vector<std::string> found;
      if (files.FilesInFolder(operand, kFolderExtension, found) != 0 || found.empty()) {
        list.push_back(PathInFolder(operand, std::string("*") + kFolderExtension));
        continue;
      }
      std::sort(found.begin(), found.end());
      list.insert(list.end(), found.begin(), found.end());
      continue;
    }
    if (HoldsWildcard(operand)) {
      std::vector<std::string> found = files.FilesMatching(operand);
      if (!found.empty()) {
        std::sort(found.begin(), found.end());
        list.insert(list.end(), found.begin(), found.end());
        continue;
      }
    }
    list.push_back(operand);
  }
  return list;
}

}  // namespace qel
