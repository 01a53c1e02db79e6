// The file services on POSIX hosts.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"

namespace qel {

namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file.value); }

FileHandle Handle(int fd) { return FileHandle{fd}; }

// The FileError of the host's error number `error`: a shortage of
// descriptors or memory as the file system's own code, any other as it is.
FileError FromErrno(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
      return kErrorNoDescriptor;
    case ENOMEM:
      return kErrorNoMemory;
    default:
      return error;
  }
}

// The error of the call that just failed, never 0.
FileError LastError() { return errno != 0 ? FromErrno(errno) : EIO; }

// Puts an open descriptor back into blocking mode, so reads and writes wait
// for their data as usual.
FileError ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return LastError();
  if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) return LastError();
  return 0;
}

// Whether reads and writes of the file that `info` describes never wait,
// O_NONBLOCK or not: a regular file's on Linux, which ignores the flag for
// them. Elsewhere the flag is cleared as for every other file.
bool IgnoresNonBlocking(const struct stat& info) {
#if defined(__linux__)
  return S_ISREG(info.st_mode);
#else
  static_cast<void>(info);
  return false;
#endif
}

// Closes a descriptor on a path that already failed; its own result does not
// matter any more.
void CloseQuietly(int fd) { static_cast<void>(close(fd)); }

// Opens `path` without waiting (a named pipe must not hold the program) and
// learns what it is. On a failure nothing stays open.
FileError OpenAndStat(const std::string& path, int flags, int& fd, struct stat& info) {
  fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd == -1) return LastError();
  if (fstat(fd, &info) == -1) {
    const FileError error = LastError();
    CloseQuietly(fd);
    return error;
  }
  return 0;
}

// What the open file `fd`, described by `info`, holds.
FileError ExtentOf(int fd, const struct stat& info, FileExtent& extent) {
  extent = FileExtent{};
  if (S_ISREG(info.st_mode)) {
    extent.size = static_cast<std::uint64_t>(info.st_size);
    return 0;
  }
  if (!S_ISBLK(info.st_mode)) {
    extent.stream = true;  // a pipe, a socket, a terminal or another character device
    return 0;
  }
  // Block devices report their size through the end position.
  const off_t end = lseek(fd, 0, SEEK_END);
  if (end == -1) return LastError();
  extent.size = static_cast<std::uint64_t>(end);
  return 0;
}

// An interrupted call is repeated unless the interruption was the user's
// break.
bool RetryAfter(int error) { return error == EINTR && !BreakRequested(); }

// Waits until the named pipe open (without waiting) at `fd` has had a
// writer: until data comes, or a writer has come and gone (the end). Until
// then a read would find the pipe ended. A break ends the wait with EINTR.
FileError WaitForWriter(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  while (poll(&waiting, 1, -1) == -1) {
    if (!RetryAfter(errno)) return LastError();
  }
  return 0;
}

// Repeats `transfer(done)` (a read or a write of the bytes from `done` on)
// across partial transfers and interruptions until `size` bytes have gone
// through (counted in `done`), a call moves no byte (then `on_nothing`), or
// one fails.
template <typename Transfer>
FileError TransferAll(std::size_t size, std::size_t& done, FileError on_nothing,
                      Transfer transfer) {
  done = 0;
  while (done < size) {
    const ssize_t n = transfer(done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // A signal that comes while a large transfer waits (a full pipe) cuts
      // it short without an error; a break must not wait again for the rest.
      if (done < size && BreakRequested()) return EINTR;
    } else if (n == 0) {
      return on_nothing;
    } else if (!RetryAfter(errno)) {
      return LastError();
    }
  }
  return 0;
}

// The identity of the file that `info` describes: known for a regular file.
FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.known = S_ISREG(info.st_mode);
  if (identity.known) {
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
  }
  return identity;
}

// The FileError of an open for writing that failed with `error`: no file
// where an existing one was asked for, a file where a new one was.
FileError OpenToWriteError(FileError error) {
  if (error == ENOENT) return kErrorNoSuchFile;
  if (error == EEXIST) return kErrorFileExists;
  return error;
}

// What OpenToWrite tells of the file that `info` describes, open at `fd`.
WriteFacts WriteFactsOf(int fd, const struct stat& info) {
  WriteFacts facts;
  facts.identity = IdentityOf(info);
  facts.regular = S_ISREG(info.st_mode);
  if (facts.regular) {
    facts.size = static_cast<std::uint64_t>(info.st_size);
    // The blocks of a file of one link are given back when it is cut.
    if (info.st_nlink == 1) facts.own_room = static_cast<std::uint64_t>(info.st_blocks) * 512;
  } else {
    facts.line_device = isatty(fd) == 1;
  }
  return facts;
}

// The stamp of the file that `info` describes.
FileStamp StampFrom(const struct stat& info) {
  FileStamp stamp;
  stamp.regular = S_ISREG(info.st_mode);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
#if defined(__APPLE__)
  const timespec& modified = info.st_mtimespec;
#else
  const timespec& modified = info.st_mtim;
#endif
  stamp.modified.seconds = static_cast<std::int64_t>(modified.tv_sec);
  stamp.modified.fraction = static_cast<std::uint32_t>(modified.tv_nsec);
  return stamp;
}

// The entries of the open `listing` of `folder` that FilesInFolder asks
// for, added to `entries`; the error that ended the listing early, if any.
FileError ListFolder(DIR* listing, const std::string& folder, const std::string& extension,
                     std::vector<FolderEntry>& entries) {
  const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
  while (true) {
    errno = 0;  // readdir tells its end from a failure only by errno
    const dirent* entry = readdir(listing);
    if (entry == nullptr) return errno != 0 ? FromErrno(errno) : 0;
    const std::string name = entry->d_name;
    if (name.starts_with('.') || name.size() <= extension.size() || !name.ends_with(extension)) {
      continue;
    }
    // Links are followed; an entry that cannot be examined (a link to
    // nothing) is no regular file.
    std::string path = prefix + name;
    struct stat info {};
    const bool examined = stat(path.c_str(), &info) == 0;
    if (examined && S_ISDIR(info.st_mode)) continue;
    FolderEntry found{std::move(path), examined && S_ISREG(info.st_mode), std::nullopt};
    if (found.regular) found.facts = PathFacts{IdentityOf(info), StampFrom(info)};
    entries.push_back(std::move(found));
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  FileError Open(const std::string& path, FileHandle& file, FileExtent& extent) override {
    // Non-blocking only for the open itself: a terminal or a device must not
    // hold the program.
    int fd = -1;
    struct stat info {};
    if (const FileError error = OpenAndStat(path, O_RDONLY, fd, info)) return error;
    if (S_ISDIR(info.st_mode)) {
      CloseQuietly(fd);
      return EISDIR;
    }
    // A named pipe opened without waiting reads as ended until a writer
    // comes: it is waited for here, on the open descriptor, so that nothing
    // the writer has written can be lost in between.
    FileError error = S_ISFIFO(info.st_mode) ? WaitForWriter(fd) : 0;
    if (error == 0 && !IgnoresNonBlocking(info)) error = ClearNonBlocking(fd);
    if (error == 0) error = ExtentOf(fd, info, extent);
    if (error != 0) {
      CloseQuietly(fd);
      return error;
    }
    file = Handle(fd);
    return 0;
  }

  FileError OpenShared(const std::string& path, FileHandle& file) override {
    FileHandle opened;
    FileExtent extent;
    if (const FileError error = Open(path, opened, extent)) return error;
    // A writer's lock (LockForWriting's LOCK_EX) refuses this one; a file system
    // without locks (EOPNOTSUPP, ENOLCK) is read without.
    if (flock(Descriptor(opened), LOCK_SH | LOCK_NB) == -1 && errno == EWOULDBLOCK) {
      CloseQuietly(Descriptor(opened));
      return kErrorLocked;
    }
    file = opened;
    return 0;
  }

  FileError Size(FileHandle file, FileExtent& extent) override {
    const int fd = Descriptor(file);
    struct stat info {};
    if (fstat(fd, &info) == -1) return LastError();
    return ExtentOf(fd, info, extent);
  }

  FileError OpenToWrite(const std::string& path, WriteOpening how, FileHandle& file,
                        WriteFacts& facts) override {
    int flags = O_WRONLY;
    if (how == WriteOpening::kNew) flags |= O_CREAT | O_EXCL;
    if (how == WriteOpening::kCreateIfMissing) flags |= O_CREAT;
    // O_NONBLOCK makes a named pipe without a reader fail (ENXIO) instead
    // of waiting for one; a directory is refused by the open (EISDIR).
    int fd = -1;
    struct stat info {};
    if (const FileError error = OpenAndStat(path, flags, fd, info)) {
      return OpenToWriteError(error);
    }
    if (const FileError error = IgnoresNonBlocking(info) ? 0 : ClearNonBlocking(fd)) {
      CloseQuietly(fd);
      return error;
    }
    facts = WriteFactsOf(fd, info);
    file = Handle(fd);
    return 0;
  }

  FileError LockForWriting(FileHandle file) override {
    // Another writer's lock, or a reader's shared one, refuses this one. A
    // file system without locks (EOPNOTSUPP, ENOLCK) is written without.
    if (flock(Descriptor(file), LOCK_EX | LOCK_NB) == -1 && errno == EWOULDBLOCK) {
      return kErrorLocked;
    }
    return 0;
  }

  FileError FreeRoom(FileHandle file, std::uint64_t& bytes) override {
    struct statvfs room {};
    if (fstatvfs(Descriptor(file), &room) == -1) return LastError();
    // A file system that tells nothing useful of its room.
    if (room.f_frsize == 0 || room.f_blocks == 0) return ENOTSUP;
    const auto blocks = static_cast<std::uint64_t>(room.f_bavail);
    const auto block_size = static_cast<std::uint64_t>(room.f_frsize);
    bytes = blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size;
    return 0;
  }

  FileError Truncate(FileHandle file) override {
    if (ftruncate(Descriptor(file), 0) == -1) return LastError();
    return 0;
  }

  FileError SameFile(FileHandle a, FileHandle b, bool& same) override {
    struct stat a_info {};
    struct stat b_info {};
    if (fstat(Descriptor(a), &a_info) == -1 || fstat(Descriptor(b), &b_info) == -1) {
      return LastError();
    }
    same = a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino;
    return 0;
  }

  FileError Read(FileHandle file, void* data, std::size_t size, std::size_t& got) override {
    auto* bytes = static_cast<unsigned char*>(data);
    // A read of no bytes is the end of the file.
    return TransferAll(size, got, 0, [&](std::size_t done) {
      return read(Descriptor(file), bytes + done, size - done);
    });
  }

  FileError ReadAt(FileHandle file, std::uint64_t offset, void* data, std::size_t size,
                   std::size_t& got) override {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    got = 0;
    if (offset > kMax || size > kMax - offset) return EINVAL;
    auto* bytes = static_cast<unsigned char*>(data);
    return TransferAll(size, got, 0, [&](std::size_t done) {
      return pread(Descriptor(file), bytes + done, size - done, static_cast<off_t>(offset + done));
    });
  }

  FileError Write(FileHandle file, const void* data, std::size_t size,
                  std::size_t& written) override {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const FileError error = TransferAll(size, written, kErrorShortWrite, [&](std::size_t done) {
      return write(Descriptor(file), bytes + done, size - done);
    });
    return error == EPIPE ? kErrorBrokenPipe : error;
  }

  FileError Close(FileHandle file) override {
    // The descriptor is released even when close reports a failure, so it is
    // never closed twice.
    if (close(Descriptor(file)) == -1) return LastError();
    return 0;
  }
  bool Reserve(FileHandle file, std::uint64_t offset, std::uint64_t length) override {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > kMax || length > kMax - offset) return false;
    // Fails harmlessly where the file system cannot (EOPNOTSUPP) or the room
    // is not there (ENOSPC): writing then proceeds as without it.
    return fallocate(Descriptor(file), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(length)) == 0;
#else
    static_cast<void>(file);
    static_cast<void>(offset);
    static_cast<void>(length);
    return false;
#endif
  }

  void ReleaseReserve(FileHandle file) override {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    // Truncating a regular file to its own size frees the blocks beyond it.
    struct stat info {};
    if (fstat(Descriptor(file), &info) == 0 && S_ISREG(info.st_mode)) {
      static_cast<void>(ftruncate(Descriptor(file), info.st_size));
    }
#else
    static_cast<void>(file);
#endif
  }

  FileError Identify(FileHandle file, FileIdentity& identity) override {
    struct stat info {};
    if (fstat(Descriptor(file), &info) == -1) return LastError();
    identity = IdentityOf(info);
    return 0;
  }

  FileError Describe(const std::string& path, PathFacts& facts) override {
    struct stat info {};
    if (stat(path.c_str(), &info) == -1) return LastError();
    facts.identity = IdentityOf(info);
    facts.stamp = StampFrom(info);
    return 0;
  }

  FileError StampOf(FileHandle file, FileStamp& stamp) override {
    struct stat info {};
    if (fstat(Descriptor(file), &info) == -1) return LastError();
    stamp = StampFrom(info);
    return 0;
  }

  bool IsTerminal(FileHandle file) override { return isatty(Descriptor(file)) == 1; }

  FileHandle StandardInput() override { return Handle(STDIN_FILENO); }
  FileHandle StandardOutput() override { return Handle(STDOUT_FILENO); }

  bool IsDirectory(const std::string& path) override {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  FileError FilesInFolder(const std::string& folder, const std::string& extension,
                          std::vector<FolderEntry>& entries) override {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return LastError();
    FileError error = 0;
    try {
      error = ListFolder(listing, folder, extension, entries);
    } catch (const std::bad_alloc&) {
      error = kErrorNoMemory;  // no room for the paths found
    }
    static_cast<void>(closedir(listing));
    return error;
  }

  std::vector<std::string> FilesMatching(const std::string& /*pattern*/) override { return {}; }
};

}  // namespace

FileSystem& HostFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace qel
