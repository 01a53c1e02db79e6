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

}  // namespace

std::vector<std::string> FilesToConvert(const std::vector<std::string>& operands,
                                        FileSystem& files) {
  std::vector<std::string> list;
  for (const std::string& operand : operands) {
    // Standard input, whatever the working folder holds under that name.
    if (operand == kStandardInputArgument) {
      list.push_back(operand);
      continue;
    }
    if (files.IsDirectory(operand)) {
      std::vector<std::string> found;
      if (files.FilesInFolder(operand, std::string(kSourceExtension), found) != 0 ||
          found.empty()) {
        std::string pattern = "*";
        pattern += kSourceExtension;
        list.push_back(PathInFolder(operand, pattern));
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
