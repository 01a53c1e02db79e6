// The file services on Win32: handles from CreateFileW, binary reads and
// writes with ReadFile and WriteFile (no text translation: every byte of a
// line, CR LF included, comes from the program).
#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/windows_text.h"

namespace qel {

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }
FileHandle FromHandle(HANDLE handle) { return FileHandle{reinterpret_cast<std::intptr_t>(handle)}; }

FileError LastError() {
  const DWORD error = GetLastError();
  // A failed call always leaves a code; keep 0 for success only.
  return error == 0 ? static_cast<FileError>(ERROR_GEN_FAILURE) : static_cast<FileError>(error);
}

// The name under which CreateFileW finds `path`: the path itself, as UTF-16,
// while its full form fits the classic limit of MAX_PATH characters; beyond
// it, the full path in the \\?\ form, which lifts that limit (the path is
// made absolute first, since that form takes no relative paths, no "." or
// ".." and no forward slashes).
std::wstring SystemName(const std::string& path) {
  std::wstring name = WideFromUtf8(path);
  const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (needed < MAX_PATH || name.rfind(L"\\\\?\\", 0) == 0) return name;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return name;
  full.resize(length);
  if (full.rfind(L"\\\\.\\", 0) == 0) return name;  // a device: \\.\pipe\...
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

// The largest piece handed to one ReadFile or WriteFile call.
constexpr DWORD kMaxTransfer = 1U << 30;

class WindowsFileSystem final : public FileSystem {
 public:
  FileError Open(const std::string& path, FileHandle& file) override {
    // Others may go on reading and writing the file; the run only reads it.
    HANDLE handle = CreateFileW(SystemName(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    // Without backup semantics a directory does not open; ask anyway, so that
    // no kind of directory handle is ever taken as a source.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(handle);
      return static_cast<FileError>(ERROR_DIRECTORY);
    }
    file = FromHandle(handle);
    return 0;
  }

  FileError Size(FileHandle file, std::uint64_t& size, bool& stream) override {
    HANDLE handle = ToHandle(file);
    size = 0;
    // A pipe or a character device (the console) is read as a stream.
    stream = GetFileType(handle) != FILE_TYPE_DISK;
    if (stream) return 0;
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(handle, &bytes)) return LastError();
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return 0;
  }

  FileError Seek(FileHandle file, std::uint64_t position) override {
    if (position > static_cast<std::uint64_t>(LLONG_MAX)) {
      return static_cast<FileError>(ERROR_NEGATIVE_SEEK);
    }
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(ToHandle(file), distance, nullptr, FILE_BEGIN)) return LastError();
    return 0;
  }

  FileError Create(const std::string& path, FileHandle source, FileHandle& file,
                   bool& line_device) override {
    // Opened without truncating: the file may turn out to be the source,
    // which must stay as it is. The share mode lets the source's own read
    // handle coexist with this one and admits no other writer: another run
    // writing the same output makes this open fail (a sharing violation),
    // and its file stays as it is.
    HANDLE handle = CreateFileW(SystemName(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();

    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK) {
      // When it cannot be told whether this is the source, it is not cut.
      const FileError same = CheckNotSameFile(handle, ToHandle(source));
      if (same != 0) {
        CloseHandle(handle);
        return same;
      }
      // A new file or an existing one cut to 0 bytes (the position is 0).
      if (!SetEndOfFile(handle)) {
        const FileError error = LastError();
        CloseHandle(handle);
        return error;
      }
    }
    line_device = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
    file = FromHandle(handle);
    return 0;
  }

  FileError Read(FileHandle file, void* data, std::size_t size, std::size_t& got) override {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(data);
    while (got < size) {
      const std::size_t rest = size - got;
      const DWORD ask = rest < kMaxTransfer ? static_cast<DWORD>(rest) : kMaxTransfer;
      DWORD count = 0;
      if (!ReadFile(ToHandle(file), bytes + got, ask, &count, nullptr)) {
        // The writer of a pipe has gone: that is its end of file.
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return LastError();
      }
      if (count == 0) return 0;  // end of the file
      got += count;
    }
    return 0;
  }

  FileError Write(FileHandle file, const void* data, std::size_t size,
                  std::size_t& written) override {
    written = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (written < size) {
      const std::size_t rest = size - written;
      const DWORD ask = rest < kMaxTransfer ? static_cast<DWORD>(rest) : kMaxTransfer;
      DWORD count = 0;
      if (!WriteFile(ToHandle(file), bytes + written, ask, &count, nullptr)) return LastError();
      if (count == 0) return kErrorShortWrite;
      written += count;
    }
    return 0;
  }

  FileError Close(FileHandle file) override {
    if (!CloseHandle(ToHandle(file))) return LastError();
    return 0;
  }

 private:
  // One file whatever the name that led to it: the same volume and the same
  // file index (letter case, short 8.3 names and hard links all lead there).
  // Gives 0 for another file, kErrorSameFile for the source itself.
  static FileError CheckNotSameFile(HANDLE created, HANDLE source) {
    if (GetFileType(source) != FILE_TYPE_DISK) return 0;
    BY_HANDLE_FILE_INFORMATION created_info;
    BY_HANDLE_FILE_INFORMATION source_info;
    if (!GetFileInformationByHandle(created, &created_info) ||
        !GetFileInformationByHandle(source, &source_info)) {
      return LastError();
    }
    const bool same = created_info.dwVolumeSerialNumber == source_info.dwVolumeSerialNumber &&
                      created_info.nFileIndexHigh == source_info.nFileIndexHigh &&
                      created_info.nFileIndexLow == source_info.nFileIndexLow;
    return same ? kErrorSameFile : 0;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static WindowsFileSystem files;
  return files;
}

}  // namespace qel
