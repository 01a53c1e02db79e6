// The conversion run and the program's entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"

namespace qel {

inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBreak = 255;

// Converts the sample file named by `argument` into its text file and
// returns the exit status. Writes at most one message to `console`.
int ConvertFile(std::string_view argument, FileSystem& files, Console& console);

// The entry: divides the command tail into arguments (runs of characters
// above code 32), prints the usage text when there is none, otherwise
// converts the first. Returns the exit status.
int RunProgram(const std::vector<std::string>& command_tail, FileSystem& files, Console& console);

}  // namespace qel
