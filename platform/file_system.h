// The file services of the host: the one seam through which the program
// touches files. The run never calls the OS itself; tests put a double here
// that fails chosen calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel {

// Result of one file operation: 0 on success, otherwise the host's error
// number (errno on POSIX, GetLastError on Windows) or one of the codes below.
using FileError = int;

// The file that Create was asked to make is the open source itself.
inline constexpr FileError kErrorSameFile = -1;
// The file ended, or was cut, before the bytes asked for (used by callers).
inline constexpr FileError kErrorShortRead = -2;
// Fewer bytes taken than asked.
inline constexpr FileError kErrorShortWrite = -3;

// An open file: a POSIX descriptor or a Win32 HANDLE, as an integer.
struct FileHandle {
  std::intptr_t value = -1;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading only. A directory is refused.
  virtual FileError Open(const std::string& path, FileHandle& file) = 0;
  // The size of the open file in bytes. Fails for a file that cannot be
  // positioned (a pipe, a terminal).
  virtual FileError Size(FileHandle file, std::uint64_t& size) = 0;
  // Sets the position, counted from the start.
  virtual FileError Seek(FileHandle file, std::uint64_t position) = 0;
  // Creates `path` for writing, or truncates an existing file to 0 bytes.
  // When `path` leads to the same file as `source` (by any name or link),
  // fails with kErrorSameFile and changes nothing. Never waits for a reader
  // of a named pipe. `line_device` tells whether the created file is a
  // character device or a pipe, which gets each line when it is complete.
  virtual FileError Create(const std::string& path, FileHandle source, FileHandle& file,
                           bool& line_device) = 0;
  // Reads up to `size` bytes; `got` is below `size` only at the end of the
  // file.
  virtual FileError Read(FileHandle file, void* data, std::size_t size, std::size_t& got) = 0;
  // Writes `size` bytes; `written` tells how many the file accepted. Taking
  // fewer than asked is a failure (kErrorShortWrite when the host gives no
  // error of its own).
  virtual FileError Write(FileHandle file, const void* data, std::size_t size,
                          std::size_t& written) = 0;
  virtual FileError Close(FileHandle file) = 0;
};

// The host's file services.
FileSystem& HostFileSystem();

}  // namespace qel
