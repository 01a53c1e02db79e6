// What the POSIX host's services share: a whole text written to a
// descriptor.
#pragma once

#include <string_view>

namespace qel {

// Writes all of `text` to descriptor `fd`, going on after a signal that was
// not a break; gives up quietly on the first failure.
void WriteAll(int fd, std::string_view text);

}  // namespace qel
