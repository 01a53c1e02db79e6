// The operations of the file services that the test file systems count,
// fail and log, in one list.
#pragma once

#include <cstddef>

namespace qel::testing {

enum class FileOp {
  kOpen,
  kSize,
  kOpenToWrite,
  kLockForWriting,
  kFreeRoom,
  kTruncate,
  kRead,
  kWrite,
  kClose,
};
inline constexpr std::size_t kFileOpCount = 9;

inline const char* FileOpName(FileOp op) {
  static const char* const kNames[kFileOpCount] = {"Open",           "Size",     "OpenToWrite",
                                                   "LockForWriting", "FreeRoom", "Truncate",
                                                   "Read",           "Write",    "Close"};
  return kNames[static_cast<std::size_t>(op)];
}

}  // namespace qel::testing
