// The run's bookkeeping of the failures of its file operations.
#pragma once

#include "platform/file_system.h"

namespace qel {

// The one status in which the run records the failures of its file
// operations. Recording a failure replaces what was recorded; recording a
// success changes nothing, so it never clears an earlier failure. Polling
// returns what is recorded and resets it to 0.
class FileStatus {
 public:
  // Records `error` when it is a failure; returns it, for use in conditions.
  FileError Record(FileError error) {
    if (error != 0) value_ = error;
    return error;
  }
  FileError Poll() {
    const FileError value = value_;
    value_ = 0;
    return value;
  }

 private:
  FileError value_ = 0;
};

}  // namespace qel
