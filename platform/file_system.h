// The file services of the host: the one seam through which the program
// touches files. The run never calls the OS itself; tests put a double here
// that fails chosen calls.
//
// Every operation returns a FileError: 0 on success, otherwise a non-zero
// code. The run tells zero from non-zero, and of the codes below only
// kErrorBrokenPipe (a reader of standard output that went away ends the run
// without a message) and its own kErrorShortRead apart. Operations never
// throw, never print and never end the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Result of one file operation: 0 on success, otherwise the host's error
// number (errno on POSIX, GetLastError on Windows) or one of the negative
// codes below, all of them in this one list.
using FileError = int;

// The output asked for is the file that is open as the source.
inline constexpr FileError kErrorSameFile = -1;
// Fewer bytes came than the run knew the file to hold (recorded by the run,
// never returned by a file operation).
inline constexpr FileError kErrorShortRead = -2;
// The file took fewer bytes than asked and the host named no error.
inline constexpr FileError kErrorShortWrite = -3;
// The file is locked by another writer (another run writing the same
// output).
inline constexpr FileError kErrorLocked = -4;
// The output asked for is a file that this run has already opened for
// writing.
inline constexpr FileError kErrorWrittenBefore = -5;
// Write found the reader of a pipe gone (POSIX EPIPE; Windows
// ERROR_NO_DATA, ERROR_BROKEN_PIPE).
inline constexpr FileError kErrorBrokenPipe = -6;
// Too little free room on the file system for the new text where the old
// text it would cut stands: the old text stays whole.
inline constexpr FileError kErrorNoRoom = -7;
// The process or the system has no file descriptor (no handle) left for
// one more open file (POSIX EMFILE, ENFILE; Windows
// ERROR_TOO_MANY_OPEN_FILES): one that others give back may do.
inline constexpr FileError kErrorNoDescriptor = -8;
// The host had no memory for the call (POSIX ENOMEM; Windows
// ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY; or the file services' own
// memory for a path or a listing).
inline constexpr FileError kErrorNoMemory = -9;
// The host's file services return these two for every operation in place
// of the host's numbers.
// OpenToWrite found no file at the path where it asked for an existing one
// (POSIX ENOENT; Windows ERROR_FILE_NOT_FOUND).
inline constexpr FileError kErrorNoSuchFile = -10;
// OpenToWrite found a file at the path where it asked to make a new one
// (POSIX EEXIST; Windows ERROR_FILE_EXISTS).
inline constexpr FileError kErrorFileExists = -11;

// Whether `error` tells of a resource that ran short, not of the file: a
// call that may succeed once others give back their descriptors or memory.
constexpr bool IsShortage(FileError error) {
  return error == kErrorNoDescriptor || error == kErrorNoMemory;
}

// An open file: a POSIX descriptor or a Win32 HANDLE, as an integer. Only
// the file system that made it looks inside.
struct FileHandle {
  std::intptr_t value = -1;
};

// Which disk file an open file is, whatever the name that led to it: the
// device and inode on POSIX, the volume serial number and file index on
// Windows. Only disk (regular) files have one that counts: `known` is false
// for pipes, terminals and other devices, which may be written many times.
struct FileIdentity {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An output this run has written: the path it was made under, and the
// identity of the file that path led to then. The identity counts only
// while the path still leads to a file of that identity: once the file is
// removed, the file system may give its identity to the next file made.
struct WrittenOutput {
  std::string path;
  FileIdentity identity;
};

// When a file was last written: a count in the host's own units (seconds
// and nanoseconds since 1970 on POSIX; seconds and 100-nanosecond ticks
// since 1601 on Windows). Only compared with another of the same host.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t fraction = 0;
  bool operator==(const FileTime&) const = default;
  friend bool operator<(const FileTime& a, const FileTime& b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.fraction < b.fraction;
  }
};

// What a file is, as far as the question whether its text is up to date
// asks: whether it is a regular (disk) file, its size in bytes and the
// time it was last written.
struct FileStamp {
  bool regular = false;
  std::uint64_t size = 0;
  FileTime modified;
  bool operator==(const FileStamp&) const = default;
};

// What a path leads to, as Describe learns it.
struct PathFacts {
  FileIdentity identity;  // known for a disk (regular) file only
  FileStamp stamp;
  bool operator==(const PathFacts&) const = default;
};

// A file found in a folder: its path, and whether it is a regular (disk)
// file, directly or behind a symbolic link. Anything else (a named pipe, a
// socket, a device, a link to one or to nothing) would wait, never end or
// fail when read.
struct FolderEntry {
  std::string path;
  bool regular = true;
  // What the entry leads to, where the listing learnt it (POSIX: its stat).
  std::optional<PathFacts> facts = std::nullopt;
  bool operator==(const FolderEntry&) const = default;
};

// How OpenToWrite finds or makes the file at its path.
enum class WriteOpening {
  kExisting,         // an existing file only: none is made
  kNew,              // a new file only, made exclusively (POSIX O_CREAT | O_EXCL)
  kCreateIfMissing,  // an existing file, or one made (a symbolic link that
                     // leads nowhere gets its file made)
};

// What OpenToWrite learns of the file it opened.
struct WriteFacts {
  FileIdentity identity;   // known for a disk (regular) file only
  bool regular = false;    // a regular (disk) file
  std::uint64_t size = 0;  // a regular file's bytes
  // The room that cutting the file gives back: the bytes allocated to it
  // when it has one link (POSIX st_blocks * 512 when st_nlink is 1), 0
  // otherwise, since the room of a file with other names stays taken.
  std::uint64_t own_room = 0;
  // A terminal (a console on Windows), which gets each line as soon as it
  // is complete; every other file, device or pipe gets large writes.
  bool line_device = false;
  bool operator==(const WriteFacts&) const = default;
};

// What an open file holds. A file that can be positioned (a regular file,
// a block device): `size` is its size in bytes, `stream` false. One that
// cannot (a pipe, a socket, a terminal or another character device):
// `stream` is true and `size` 0; it is read from where it stands to its
// end, and never positioned.
struct FileExtent {
  std::uint64_t size = 0;
  bool stream = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the existing file `path` (given whole, never cut) for reading only;
  // the file is never written through this handle. Refuses a directory.
  // A named pipe without a writer is waited for, as every reader of a named
  // pipe waits; a break (BreakRequested()) ends the wait with a failure.
  // Nothing else waits: a terminal or a device opens at once and does not
  // become the controlling terminal. The handle is not inherited by child
  // processes. `extent` := what the file holds (FileExtent), learnt as it
  // is opened. On failure `file` is left unchanged.
  virtual FileError Open(const std::string& path, FileHandle& file, FileExtent& extent) = 0;

  // Opens the existing file `path` for reading only, as Open does, and holds
  // a shared lock on a regular file until Close, taken without waiting
  // (POSIX: flock LOCK_SH; Windows: a share mode that admits no writer), so
  // that another run cannot lock it for writing meanwhile (LockForWriting;
  // on Windows OpenToWrite). When a writer holds the file, fails with
  // kErrorLocked and leaves nothing open. (A file system that keeps no
  // locks is read without.) On failure `file` is left unchanged.
  virtual FileError OpenShared(const std::string& path, FileHandle& file) = 0;

  // What an open file that the run did not open itself (standard input)
  // holds.
  virtual FileError Size(FileHandle file, FileExtent& extent) = 0;

  // Opens `path` (given whole) for writing, as `how` asks (WriteOpening),
  // without cutting it: an existing file may turn out to be the source. A
  // file made is a regular file with permissions 0666 less the umask on
  // POSIX, normal attributes on Windows. Never waits: a named pipe without
  // a reader, or any file that would block the open, fails at once (POSIX
  // ENXIO). Refuses a directory. The handle is not inherited by child
  // processes, and a terminal does not become the controlling terminal.
  // Windows: the share mode admits the source's own read handle and no
  // other writer, and that is the file's lock: a handle that writes it (or
  // that reads it with a share mode that admits no writer) makes this open
  // fail with kErrorLocked. `facts` := what the opened file is (WriteFacts).
  // On failure `file` and `facts` are left unchanged and nothing stays open.
  virtual FileError OpenToWrite(const std::string& path, WriteOpening how, FileHandle& file,
                                WriteFacts& facts) = 0;

  // Locks the open regular file for this writer alone, without waiting
  // (POSIX: flock LOCK_EX | LOCK_NB), until Close. kErrorLocked when
  // another writer (or a reader's shared lock) holds it; 0 with no lock on
  // a file system that keeps none. Windows: the lock was taken by the share
  // mode of OpenToWrite; nothing to do.
  virtual FileError LockForWriting(FileHandle file) = 0;

  // `bytes` := the free room for this user on the file system of the open
  // file (POSIX fstatvfs: f_bavail * f_frsize; Windows: GetDiskFreeSpaceEx
  // of its volume). Fails where the host cannot tell.
  virtual FileError FreeRoom(FileHandle file, std::uint64_t& bytes) = 0;

  // Cuts the open regular file to 0 bytes.
  virtual FileError Truncate(FileHandle file) = 0;

  // `same` := whether the two open files are one file of any kind (POSIX:
  // the same device and inode; Windows: the same volume serial and file
  // index of two disk files), for the files that have no FileIdentity: a
  // named pipe or a terminal reached by two names.
  virtual FileError SameFile(FileHandle a, FileHandle b, bool& same) = 0;

  // Reads up to `size` bytes from the current position into `data` and
  // advances the position. Retries partial transfers and interruptions
  // until `size` bytes have come, the file ends, or an error occurs; it may
  // stop early with an error when a break is pending (BreakRequested()).
  // `got` is the number of bytes stored in `data`, also when it fails. On
  // success `got` is below `size` only at the end of the file.
  virtual FileError Read(FileHandle file, void* data, std::size_t size, std::size_t& got) = 0;

  // Reads as Read does, from byte `offset` of a file that can be positioned
  // (no stream) instead of from the current position, which is unspecified
  // afterwards: a file read through it needs no call that positions it.
  virtual FileError ReadAt(FileHandle file, std::uint64_t offset, void* data, std::size_t size,
                           std::size_t& got) = 0;

  // Writes the `size` bytes at `data` at the current position. Retries
  // partial transfers and interruptions until all are taken or an error
  // occurs; it may stop early with an error when a break is pending.
  // `written` is the number of bytes the file took, also when it fails. A
  // write that the host reports as taking 0 bytes without an error fails
  // with kErrorShortWrite. Success means `written` == `size`.
  virtual FileError Write(FileHandle file, const void* data, std::size_t size,
                          std::size_t& written) = 0;

  // Closes the file; the handle is released whatever the result. A failure
  // (e.g. data that could not be stored) is returned.
  virtual FileError Close(FileHandle file) = 0;

  // Sets aside disk room for the `length` bytes from `offset` of the open
  // file without changing its size, where the host does that cheaply
  // (Linux: fallocate with FALLOC_FL_KEEP_SIZE); writing into the room then
  // costs the file system less work. Whether the room is set aside: a host
  // or a file system that cannot, or a disk without the room, sets none,
  // and the writes take their room as they go. The room that is not
  // written stays set aside until ReleaseReserve, or until the file is
  // truncated or removed.
  virtual bool Reserve(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    static_cast<void>(file);
    static_cast<void>(offset);
    static_cast<void>(length);
    return false;
  }
  // Gives back the room set aside beyond the end of the file; never fails.
  virtual void ReleaseReserve(FileHandle file) { static_cast<void>(file); }

  // The identity of an open file (FileIdentity); `known` stays false for
  // anything but a disk file.
  virtual FileError Identify(FileHandle file, FileIdentity& identity) = 0;

  // What the file `path` leads to is (links followed), learnt without
  // opening it (POSIX stat; on Windows an open for no access at all);
  // fails when there is none.
  virtual FileError Describe(const std::string& path, PathFacts& facts) = 0;

  // The stamp of an open file (POSIX fstat; Windows
  // GetFileInformationByHandle): `regular` false for anything but a disk
  // file, whose size and time then mean nothing.
  virtual FileError StampOf(FileHandle file, FileStamp& stamp) = 0;

  // Whether the open file is a terminal (POSIX isatty; a console on
  // Windows).
  virtual bool IsTerminal(FileHandle file) = 0;

  // The process's standard input and standard output, as they were handed
  // to it (redirections followed). Never closed by the run.
  virtual FileHandle StandardInput() = 0;
  virtual FileHandle StandardOutput() = 0;

  // Whether `path` names an existing directory (links followed).
  virtual bool IsDirectory(const std::string& path) = 0;

  // The entries directly in `folder` that are no directories (nor links to
  // one) and whose names end with `extension`, which must not be all of the
  // name (letter case ignored on Windows, where the file system ignores it):
  // each path `folder` joined with the name by the host's separator. On
  // POSIX, names that begin with a dot are left out, as the shell's
  // patterns leave them out. In no particular order. Fails when the folder
  // cannot be listed.
  virtual FileError FilesInFolder(const std::string& folder, const std::string& extension,
                                  std::vector<FolderEntry>& entries) = 0;

  // Windows, where the shell passes patterns on unexpanded: the paths of the
  // files (no directories) whose names match the wildcards `*` and `?` in
  // the name part of `pattern`, its directory part kept in front, in no
  // particular order. Elsewhere none: the shell has expanded every pattern.
  virtual std::vector<std::string> FilesMatching(const std::string& pattern) = 0;
};

// The host's file services.
FileSystem& HostFileSystem();

}  // namespace qel
