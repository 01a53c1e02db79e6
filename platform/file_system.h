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

// Create was asked to make the file that is open as the source.
inline constexpr FileError kErrorSameFile = -1;
// Fewer bytes came than the run knew the file to hold (recorded by the run,
// never returned by a file operation).
inline constexpr FileError kErrorShortRead = -2;
// The file took fewer bytes than asked and the host named no error.
inline constexpr FileError kErrorShortWrite = -3;
// Create found the file locked by another writer (another run writing the
// same output).
inline constexpr FileError kErrorLocked = -4;
// Create found a file that this run has already opened for writing.
inline constexpr FileError kErrorWrittenBefore = -5;
// Write found the reader of a pipe gone (POSIX EPIPE; Windows
// ERROR_NO_DATA, ERROR_BROKEN_PIPE).
inline constexpr FileError kErrorBrokenPipe = -6;
// Create found too little free room on the file system for the new text
// where the old text it would cut stands: the old text stays whole.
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

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the existing file `path` (given whole, never cut) for reading only;
  // the file is never written through this handle. Refuses a directory.
  // A named pipe without a writer is waited for, as every reader of a named
  // pipe waits; a break (BreakRequested()) ends the wait with a failure.
  // Nothing else waits: a terminal or a device opens at once and does not
  // become the controlling terminal. The handle is not inherited by child
  // processes. On failure `file` is left unchanged.
  virtual FileError Open(const std::string& path, FileHandle& file) = 0;

  // Opens the existing file `path` for reading only, as Open does, and holds
  // a shared lock on a regular file until Close, taken without waiting
  // (POSIX: flock LOCK_SH; Windows: a share mode that admits no writer), so
  // that a Create of the same file by another run is refused meanwhile.
  // When a writer holds the file (another run's Create), fails with
  // kErrorLocked and leaves nothing open. (A file system that keeps no
  // locks is read without.) On failure `file` is left unchanged.
  virtual FileError OpenShared(const std::string& path, FileHandle& file) = 0;

  // What the open file holds. A file that can be positioned (a regular file,
  // a block device): `size` := its size in bytes, `stream` := false. A file
  // that cannot (a pipe, a socket, a terminal or another character device):
  // `stream` := true and `size` := 0; it is read from where it stands to its
  // end, and never positioned. The position of a file that can be
  // positioned is unspecified afterwards; the caller sets it with Seek.
  virtual FileError Size(FileHandle file, std::uint64_t& size, bool& stream) = 0;

  // Sets the position, counted in bytes from the start of the file.
  virtual FileError Seek(FileHandle file, std::uint64_t position) = 0;

  // Opens `path` (given whole) for writing, creating a new regular file
  // (permissions 0666 less the umask on POSIX, normal attributes on Windows)
  // or opening an existing one. In this order:
  //  1. Open an existing file without creating or truncating it; only when
  //     there is none, create it, exclusively (POSIX O_CREAT | O_EXCL,
  //     Windows CREATE_NEW); when another has made it meanwhile, open that
  //     one. A named pipe without a reader, or any file that would block the
  //     open, fails at once instead of waiting.
  //  2. When the opened file is the same file as the open `source` (same
  //     device and inode on POSIX, same volume serial and file index on
  //     Windows: so by the same name, another spelling, a hard link or a
  //     symbolic link), close it and fail with kErrorSameFile. When it is an
  //     existing disk file whose identity is that of an output in `refused`
  //     (the outputs this run has already written), and that output's path
  //     still leads to a file of that identity (links followed), close it
  //     and fail with kErrorWrittenBefore. A file that step 1 created is no
  //     earlier output: it is not compared. Nothing has been created,
  //     truncated or written.
  //  3. A regular (disk) file is locked for this writer alone, without
  //     waiting (POSIX: flock; Windows: a share mode that admits no other
  //     writer). When another writer holds it, close it and fail with
  //     kErrorLocked: nothing has been truncated or written. The lock lasts
  //     until Close. (A file system that keeps no locks is written without.)
  //  4. A regular (disk) file that holds bytes (an old text) is cut only
  //     where the new text of `text_size` bytes fits: when the file system's
  //     free room (for this user) plus the room the old text takes up (its
  //     allocated blocks, counted only when it has one link, since the room
  //     of a file with other names stays taken) is less than `text_size`,
  //     close it and fail with kErrorNoRoom: the old text stays whole.
  //     `text_size` 0 (not known: a stream) asks for no check, and neither
  //     does a file system that cannot tell its free room.
  //  5. A regular (disk) file is truncated to 0 bytes; failing that, close it
  //     and fail with the host's error.
  //  6. `line_device` := whether the file is a terminal (a console on
  //     Windows), which gets each line as soon as it is complete; every
  //     other file, device or pipe gets large writes. `identity` := the
  //     file's identity.
  // A directory is refused. On failure `file`, `line_device` and `identity`
  // are left unchanged and no handle stays open.
  virtual FileError Create(const std::string& path, FileHandle source,
                           const std::vector<WrittenOutput>& refused, std::uint64_t text_size,
                           FileHandle& file, bool& line_device, FileIdentity& identity) = 0;

  // Reads up to `size` bytes from the current position into `data` and
  // advances the position. Retries partial transfers and interruptions
  // until `size` bytes have come, the file ends, or an error occurs; it may
  // stop early with an error when a break is pending (BreakRequested()).
  // `got` is the number of bytes stored in `data`, also when it fails. On
  // success `got` is below `size` only at the end of the file.
  virtual FileError Read(FileHandle file, void* data, std::size_t size, std::size_t& got) = 0;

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
  // costs the file system less work. A hint only: it may do nothing, and it
  // never fails. The room that is not written stays set aside until
  // ReleaseReserve, or until the file is truncated or removed.
  virtual void Reserve(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    static_cast<void>(file);
    static_cast<void>(offset);
    static_cast<void>(length);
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

 protected:
  // For Create: whether an output in `refused` has the identity `opened` (of
  // an existing file) and its path still leads to a file of that identity,
  // as Describe finds it: a removed output's identity may have gone to
  // another file since.
  bool WrittenBefore(const std::vector<WrittenOutput>& refused, const FileIdentity& opened) {
    if (!opened.known) return false;
    for (const WrittenOutput& output : refused) {
      PathFacts now;
      if (output.identity == opened && Describe(output.path, now) == 0 && now.identity == opened) {
        return true;
      }
    }
    return false;
  }
};

// The host's file services.
FileSystem& HostFileSystem();

}  // namespace qel
