// The file services on Win32: handles from CreateFileW, binary reads and
// writes with ReadFile and WriteFile (no text translation: every byte of a
// line, CR LF included, comes from the program).
#include <windows.h>

#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/windows_text.h"

namespace qel {

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }
FileHandle FromHandle(HANDLE handle) { return FileHandle{reinterpret_cast<std::intptr_t>(handle)}; }

// The error of the call that just failed, never 0: a shortage of handles
// or memory as the file system's own code, any other as the host's number.
FileError LastError() {
  switch (const DWORD error = GetLastError()) {
    case 0:
      // A failed call always leaves a code; keep 0 for success only.
      return static_cast<FileError>(ERROR_GEN_FAILURE);
    case ERROR_TOO_MANY_OPEN_FILES:
      return kErrorNoDescriptor;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kErrorNoMemory;
    default:
      return static_cast<FileError>(error);
  }
}

// `call()`, or kErrorNoMemory where there was no memory for the paths it
// makes (their UTF-16 forms, a listing): the file services never throw.
template <typename Call>
FileError WithoutThrowing(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return kErrorNoMemory;
  }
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

// The identity of an open disk file; not known for anything else.
FileIdentity IdentityOf(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
    return identity;
  }
  identity.known = true;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return identity;
}

// A stamp of a file's attributes, size and last write (ticks of 100 ns
// since 1601).
FileStamp StampFrom(DWORD attributes, DWORD size_high, DWORD size_low, FILETIME written) {
  FileStamp stamp;
  stamp.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  stamp.size = (std::uint64_t{size_high} << 32) | size_low;
  const std::uint64_t ticks = (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  stamp.modified.seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
  stamp.modified.fraction = static_cast<std::uint32_t>(ticks % kTicksPerSecond);
  return stamp;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

// `folder` and a name in it, joined by a backslash unless `folder` ends
// with a separator already (or is empty: the current folder).
std::wstring JoinedPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || IsSeparator(folder.back())) return folder + name;
  return folder + L'\\' + name;
}

// Whether `name` ends with `extension`, letter case ignored (ASCII), and is
// longer than it.
bool EndsWithExtension(const std::wstring& name, const std::wstring& extension) {
  if (name.size() <= extension.size()) return false;
  const std::size_t start = name.size() - extension.size();
  for (std::size_t i = 0; i < extension.size(); ++i) {
    wchar_t a = name[start + i];
    wchar_t b = extension[i];
    if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a - L'A' + L'a');
    if (b >= L'A' && b <= L'Z') b = static_cast<wchar_t>(b - L'A' + L'a');
    if (a != b) return false;
  }
  return true;
}

// Calls `take` with the name of every file (no directory) that FindFirstFileW
// finds for `search`. False when the search could not start.
template <typename Take>
bool FindFiles(const std::wstring& search, Take take) {
  WIN32_FIND_DATAW found;
  HANDLE find =
      FindFirstFileExW(search.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  try {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        take(std::wstring(found.cFileName));
    } while (FindNextFileW(find, &found));
  } catch (...) {
    FindClose(find);  // no memory for a name: the search is not left open
    throw;
  }
  FindClose(find);
  return true;
}

// The disposition of CreateFileW that OpenToWrite's `how` asks for.
DWORD DispositionOf(WriteOpening how) {
  switch (how) {
    case WriteOpening::kExisting:
      return OPEN_EXISTING;
    case WriteOpening::kNew:
      return CREATE_NEW;
    case WriteOpening::kCreateIfMissing:
      break;
  }
  return OPEN_ALWAYS;
}

// The FileError of an open for writing that just failed: no file where an
// existing one was asked for, a file where a new one was, and another
// writer's share mode as its lock.
FileError OpenToWriteError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
      return kErrorNoSuchFile;
    case ERROR_FILE_EXISTS:
      return kErrorFileExists;
    case ERROR_SHARING_VIOLATION:
      return kErrorLocked;
    default:
      return LastError();
  }
}

// What OpenToWrite tells of the file open at `handle`: a disk file's
// identity, size and own room (its allocation, which only a file of one
// link gives back); whether it is a console.
FileError WriteFactsOf(HANDLE handle, WriteFacts& facts) {
  facts = WriteFacts{};
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
      return LastError();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return static_cast<FileError>(ERROR_DIRECTORY);
    }
    facts.identity.known = true;
    facts.identity.volume = info.dwVolumeSerialNumber;
    facts.identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    facts.regular = true;
    facts.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    if (standard.NumberOfLinks == 1 && standard.AllocationSize.QuadPart > 0) {
      facts.own_room = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    }
    return 0;
  }
  DWORD mode = 0;
  facts.line_device = GetConsoleMode(handle, &mode) != 0;
  return 0;
}

// The folder that holds the open file, as its volume knows it (with a
// trailing backslash); empty where it cannot be told.
std::wstring FolderOf(HANDLE handle) {
  std::wstring folder(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, folder.data(), static_cast<DWORD>(folder.size()),
                                           VOLUME_NAME_DOS);
  if (length >= folder.size()) {
    folder.resize(length);
    length = GetFinalPathNameByHandleW(handle, folder.data(), static_cast<DWORD>(folder.size()),
                                       VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= folder.size()) return {};
  folder.resize(length);
  const std::size_t separator = folder.find_last_of(L'\\');
  if (separator == std::wstring::npos) return {};
  folder.resize(separator + 1);
  return folder;
}

// Opens the existing file `path` for reading, sharing it with others as
// `share` admits. Refuses a directory.
// What the open file `handle` holds: a pipe or a character device (the
// console) is read as a stream.
FileError ExtentOf(HANDLE handle, FileExtent& extent) {
  extent = FileExtent{};
  extent.stream = GetFileType(handle) != FILE_TYPE_DISK;
  if (extent.stream) return 0;
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(handle, &bytes)) return LastError();
  extent.size = static_cast<std::uint64_t>(bytes.QuadPart);
  return 0;
}

FileError OpenForReading(const std::string& path, DWORD share, FileHandle& file,
                         FileExtent& extent) {
  HANDLE handle = CreateFileW(SystemName(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  FileError error = ExtentOf(handle, extent);
  // Without backup semantics a directory does not open; ask anyway, so that
  // no kind of directory handle is ever taken as a source.
  BY_HANDLE_FILE_INFORMATION info;
  if (error == 0 && !extent.stream && GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = static_cast<FileError>(ERROR_DIRECTORY);
  }
  if (error != 0) {
    CloseHandle(handle);
    return error;
  }
  file = FromHandle(handle);
  return 0;
}

// The largest piece handed to one ReadFile or WriteFile call.
constexpr DWORD kMaxTransfer = 1U << 30;

class WindowsFileSystem final : public FileSystem {
 public:
  FileError Open(const std::string& path, FileHandle& file, FileExtent& extent) override {
    // Others may go on reading and writing the file; the run only reads it.
    return WithoutThrowing([&] {
      return OpenForReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file,
                            extent);
    });
  }

  FileError OpenShared(const std::string& path, FileHandle& file) override {
    // A share mode that admits no writer: a handle that writes the file
    // (another run's Create) makes this open fail, and this handle makes a
    // later Create fail, as long as it is open.
    const FileError error = WithoutThrowing([&] {
      FileExtent extent;
      return OpenForReading(path, FILE_SHARE_READ, file, extent);
    });
    return error == static_cast<FileError>(ERROR_SHARING_VIOLATION) ? kErrorLocked : error;
  }

  FileError Size(FileHandle file, FileExtent& extent) override {
    return ExtentOf(ToHandle(file), extent);
  }

  FileError OpenToWrite(const std::string& path, WriteOpening how, FileHandle& file,
                        WriteFacts& facts) override {
    std::wstring name;
    if (const FileError error = WithoutThrowing([&] {
          name = SystemName(path);
          return 0;
        })) {
      return error;
    }
    // The share mode lets the source's own read handle coexist with this
    // one and admits no other writer: that is the file's lock, held until
    // Close. Another run writing the same output makes this open fail (a
    // sharing violation), and its file stays as it is. A directory does not
    // open without backup semantics.
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                DispositionOf(how), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return OpenToWriteError();
    WriteFacts opened;
    if (const FileError error = WriteFactsOf(handle, opened)) {
      CloseHandle(handle);
      return error;
    }
    facts = opened;
    file = FromHandle(handle);
    return 0;
  }

  // The share mode of OpenToWrite is the lock.
  FileError LockForWriting(FileHandle /*file*/) override { return 0; }

  FileError FreeRoom(FileHandle file, std::uint64_t& bytes) override {
    return WithoutThrowing([&] {
      const std::wstring folder = FolderOf(ToHandle(file));
      ULARGE_INTEGER available;
      if (folder.empty()) return static_cast<FileError>(ERROR_NOT_SUPPORTED);
      if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return LastError();
      bytes = available.QuadPart;
      return FileError{0};
    });
  }

  FileError Truncate(FileHandle file) override {
    // At position 0, as opened: the end of the file set there.
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!SetFilePointerEx(ToHandle(file), start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(ToHandle(file))) {
      return LastError();
    }
    return 0;
  }

  FileError SameFile(FileHandle a, FileHandle b, bool& same) override {
    // Only disk files have a volume and a file index to compare.
    same = false;
    if (GetFileType(ToHandle(a)) != FILE_TYPE_DISK || GetFileType(ToHandle(b)) != FILE_TYPE_DISK) {
      return 0;
    }
    const FileIdentity a_identity = IdentityOf(ToHandle(a));
    const FileIdentity b_identity = IdentityOf(ToHandle(b));
    same = a_identity.known && a_identity == b_identity;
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

  FileError ReadAt(FileHandle file, std::uint64_t offset, void* data, std::size_t size,
                   std::size_t& got) override {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(data);
    while (got < size) {
      const std::size_t rest = size - got;
      const DWORD ask = rest < kMaxTransfer ? static_cast<DWORD>(rest) : kMaxTransfer;
      const std::uint64_t at = offset + got;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD count = 0;
      if (!ReadFile(ToHandle(file), bytes + got, ask, &count, &where)) {
        // A read from the end on of a handle that waits tells the end so.
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        return LastError();
      }
      if (count == 0) return 0;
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
      if (!WriteFile(ToHandle(file), bytes + written, ask, &count, nullptr)) {
        const DWORD error = GetLastError();
        // The reader of the pipe has gone.
        if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) return kErrorBrokenPipe;
        return LastError();
      }
      if (count == 0) return kErrorShortWrite;
      written += count;
    }
    return 0;
  }

  FileError Close(FileHandle file) override {
    if (!CloseHandle(ToHandle(file))) return LastError();
    return 0;
  }

  FileError Identify(FileHandle file, FileIdentity& identity) override {
    identity = IdentityOf(ToHandle(file));
    return 0;
  }

  FileError Describe(const std::string& path, PathFacts& facts) override {
    return WithoutThrowing([&] {
      // Opened for no access at all: only its information is asked for.
      HANDLE handle = CreateFileW(SystemName(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle == INVALID_HANDLE_VALUE) return LastError();
      facts.identity = IdentityOf(handle);
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        facts.stamp = StampFrom(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow,
                                info.ftLastWriteTime);
      }
      CloseHandle(handle);
      return FileError{0};
    });
  }

  FileError StampOf(FileHandle file, FileStamp& stamp) override {
    HANDLE handle = ToHandle(file);
    stamp = FileStamp{};
    if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return LastError();
    stamp = StampFrom(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow,
                      info.ftLastWriteTime);
    return 0;
  }

  bool IsTerminal(FileHandle file) override {
    DWORD mode = 0;
    return GetConsoleMode(ToHandle(file), &mode) != 0;
  }

  FileHandle StandardInput() override { return FromHandle(GetStdHandle(STD_INPUT_HANDLE)); }
  FileHandle StandardOutput() override { return FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }

  bool IsDirectory(const std::string& path) override {
    try {
      const DWORD attributes = GetFileAttributesW(SystemName(path).c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } catch (const std::bad_alloc&) {
      return false;  // no memory for its UTF-16 form: not known as one
    }
  }

  FileError FilesInFolder(const std::string& folder, const std::string& extension,
                          std::vector<FolderEntry>& entries) override {
    return WithoutThrowing([&] {
      const std::wstring wide_folder = WideFromUtf8(folder);
      const std::wstring wide_extension = WideFromUtf8(extension);
      // Every name, filtered here: a search for *.qel would also find names
      // whose short 8.3 form ends so (x.qelx as X~1.QEL).
      const bool searched = FindFiles(JoinedPath(wide_folder, L"*"), [&](const std::wstring& name) {
        if (EndsWithExtension(name, wide_extension)) {
          // A folder holds no named pipes or devices on Windows.
          entries.push_back(FolderEntry{Utf8FromWide(JoinedPath(wide_folder, name)), true, {}});
        }
      });
      if (!searched && GetLastError() != ERROR_FILE_NOT_FOUND) return LastError();
      return FileError{0};
    });
  }

  std::vector<std::string> FilesMatching(const std::string& pattern) override {
    try {
      const std::wstring wide = WideFromUtf8(pattern);
      std::size_t name_start = wide.size();
      while (name_start > 0 && !IsSeparator(wide[name_start - 1])) --name_start;
      const std::wstring folder = wide.substr(0, name_start);
      const std::wstring name_pattern = wide.substr(name_start);
      std::vector<std::string> paths;
      FindFiles(wide, [&](const std::wstring& name) {
        if (MatchesPattern(name, name_pattern)) paths.push_back(Utf8FromWide(folder + name));
      });
      return paths;
    } catch (const std::bad_alloc&) {
      return {};  // no memory for the names found
    }
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static WindowsFileSystem files;
  return files;
}

}  // namespace qel
