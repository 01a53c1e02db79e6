// The files that the operands of the command line name, in order.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace qel {

// Each operand in turn:
//  - one that names an existing directory (a folder) stands for the .qel
//    files directly in it, sorted by name; its subfolders are not entered.
//    A folder that holds none (or cannot be listed) stands for the pattern
//    FOLDER/*.qel, so that its conversion reports it by that name;
//  - one whose name part holds '*' or '?' stands for the files that match
//    it, sorted by name, where the host leaves patterns to the program
//    (Windows); a pattern that matches nothing stays a name;
//  - any other is a file name, taken as given; "-" (standard input) always.
std::vector<std::string> FilesToConvert(const std::vector<std::string>& operands,
                                        FileSystem& files);

}  // namespace qel
