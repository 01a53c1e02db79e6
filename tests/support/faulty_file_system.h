// A FileSystem that passes every call to another one and fails a chosen call:
// the Nth call of one operation, once or from then on, with one kind of
// fault. Wrapped around the in-memory file system it lets a test break every
// file operation of a run at every point.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/file_ops.h"
#include "tests/support/messages.h"

namespace qel::testing {

enum class FaultKind {
  // The call fails with EIO. The opening calls, Size, Seek, LockForWriting,
  // FreeRoom and Truncate do nothing; Read
  // delivers a part of the bytes first, Write takes none; Close releases the
  // handle and then fails (as a close that could not store the data).
  kError,
  // Read delivers only a part of the bytes and reports success, as when the
  // file was cut while it was read.
  kShortRead,
  // Write takes only a part of the bytes and reports success, as a host that
  // names no error.
  kShortWrite,
  // Write takes a part of the bytes and fails with ENOSPC; every later write
  // of a persistent fault takes nothing.
  kDiskFull,
  // Open, OpenShared or OpenToWrite fails with kErrorNoDescriptor (no
  // descriptor left) or kErrorNoMemory (no memory for it), and does nothing.
  kNoDescriptor,
  kNoMemory,
};

inline const char* FaultKindName(FaultKind kind) {
  static const char* const kNames[] = {"error",     "short read",    "short write",
                                       "disk full", "no descriptor", "no memory"};
  return kNames[static_cast<std::size_t>(kind)];
}

// Whether `kind` is a fault that `op` can have.
inline bool FaultApplies(FaultKind kind, FileOp op) {
  switch (kind) {
    case FaultKind::kError:
      return true;
    case FaultKind::kShortRead:
      return op == FileOp::kRead;
    case FaultKind::kShortWrite:
    case FaultKind::kDiskFull:
      return op == FileOp::kWrite;
    case FaultKind::kNoDescriptor:
    case FaultKind::kNoMemory:
      return op == FileOp::kOpen || op == FileOp::kOpenToWrite;
  }
  return false;
}

struct Fault {
  FileOp op = FileOp::kOpen;
  FaultKind kind = FaultKind::kError;
  int nth = 0;              // the first failing call of `op`, counted from 1; 0: none
  bool persistent = false;  // every call of `op` from the nth on fails
};

// The fault in words: "short read at Read call 3 only".
inline std::string DescribeFault(const Fault& fault) {
  return std::string(FaultKindName(fault.kind)) + " at " + FileOpName(fault.op) + " call " +
         std::to_string(fault.nth) + (fault.persistent ? " and every later one" : " only");
}

// The message of the step whose operation failed, in a conversion of
// `source` into `output`.
inline std::string StepMessage(FileOp op, std::string_view source, std::string_view output) {
  switch (op) {
    case FileOp::kOpen:
      return CannotOpen(source);
    case FileOp::kSize:
      return TooSmall(source);
    case FileOp::kRead:
      return CannotRead(source);
    case FileOp::kOpenToWrite:
    case FileOp::kLockForWriting:
    case FileOp::kFreeRoom:
    case FileOp::kTruncate:
    case FileOp::kWrite:
    case FileOp::kClose:
      return CannotWrite(output);
  }
  return {};
}

class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem(FileSystem& inner, Fault fault) : inner_(inner), fault_(fault) {}

  // Whether the run made the failing call at all.
  bool reached() const { return calls(fault_.op) >= fault_.nth; }
  int calls(FileOp op) const { return calls_[static_cast<std::size_t>(op)]; }

  FileError Open(const std::string& path, FileHandle& file, FileExtent& extent) override {
    if (Fails(FileOp::kOpen)) return OpeningError();
    return inner_.Open(path, file, extent);
  }

  FileError OpenShared(const std::string& path, FileHandle& file) override {
    if (Fails(FileOp::kOpen)) return OpeningError();
    return inner_.OpenShared(path, file);
  }

  FileError Size(FileHandle file, FileExtent& extent) override {
    if (Fails(FileOp::kSize)) return EIO;
    return inner_.Size(file, extent);
  }

  FileError OpenToWrite(const std::string& path, WriteOpening how, FileHandle& file,
                        WriteFacts& facts) override {
    if (Fails(FileOp::kOpenToWrite)) return OpeningError();
    return inner_.OpenToWrite(path, how, file, facts);
  }

  FileError LockForWriting(FileHandle file) override {
    if (Fails(FileOp::kLockForWriting)) return EIO;
    return inner_.LockForWriting(file);
  }

  FileError FreeRoom(FileHandle file, std::uint64_t& bytes) override {
    if (Fails(FileOp::kFreeRoom)) return EIO;
    return inner_.FreeRoom(file, bytes);
  }

  FileError Truncate(FileHandle file) override {
    if (Fails(FileOp::kTruncate)) return EIO;
    return inner_.Truncate(file);
  }

  FileError Read(FileHandle file, void* data, std::size_t size, std::size_t& got) override {
    if (!Fails(FileOp::kRead)) return inner_.Read(file, data, size, got);
    const FileError error = inner_.Read(file, data, Part(size), got);
    if (error != 0) return error;
    return fault_.kind == FaultKind::kShortRead ? 0 : EIO;
  }

  FileError ReadAt(FileHandle file, std::uint64_t offset, void* data, std::size_t size,
                   std::size_t& got) override {
    if (!Fails(FileOp::kRead)) return inner_.ReadAt(file, offset, data, size, got);
    const FileError error = inner_.ReadAt(file, offset, data, Part(size), got);
    if (error != 0) return error;
    return fault_.kind == FaultKind::kShortRead ? 0 : EIO;
  }

  FileError Write(FileHandle file, const void* data, std::size_t size,
                  std::size_t& written) override {
    if (!Fails(FileOp::kWrite)) return inner_.Write(file, data, size, written);
    written = 0;
    if (fault_.kind == FaultKind::kError) return EIO;
    if (fault_.kind == FaultKind::kDiskFull && disk_full_) return ENOSPC;
    const FileError error = inner_.Write(file, data, Part(size), written);
    if (error != 0) return error;
    if (fault_.kind == FaultKind::kShortWrite) return 0;
    disk_full_ = true;
    return ENOSPC;
  }

  FileError Close(FileHandle file) override {
    const bool fails = Fails(FileOp::kClose);
    const FileError error = inner_.Close(file);
    return fails ? EIO : error;
  }

  // Room set aside, and given back: passed on unchanged.
  bool Reserve(FileHandle file, std::uint64_t offset, std::uint64_t length) override {
    return inner_.Reserve(file, offset, length);
  }
  void ReleaseReserve(FileHandle file) override { inner_.ReleaseReserve(file); }

  // Questions about files and the standard handles: passed on unchanged.
  FileError SameFile(FileHandle a, FileHandle b, bool& same) override {
    return inner_.SameFile(a, b, same);
  }
  FileError Identify(FileHandle file, FileIdentity& identity) override {
    return inner_.Identify(file, identity);
  }
  FileError Describe(const std::string& path, PathFacts& facts) override {
    return inner_.Describe(path, facts);
  }

  FileError StampOf(FileHandle file, FileStamp& stamp) override {
    return inner_.StampOf(file, stamp);
  }
  bool IsTerminal(FileHandle file) override { return inner_.IsTerminal(file); }
  FileHandle StandardInput() override { return inner_.StandardInput(); }
  FileHandle StandardOutput() override { return inner_.StandardOutput(); }
  bool IsDirectory(const std::string& path) override { return inner_.IsDirectory(path); }
  FileError FilesInFolder(const std::string& folder, const std::string& extension,
                          std::vector<FolderEntry>& entries) override {
    return inner_.FilesInFolder(folder, extension, entries);
  }
  std::vector<std::string> FilesMatching(const std::string& pattern) override {
    return inner_.FilesMatching(pattern);
  }

 private:
  // The part of a transfer that a faulty call carries: a little more than
  // half, so that it cuts a sample or a line, and never all of it.
  static std::size_t Part(std::size_t size) { return size <= 2 ? 0 : size / 2 + 1; }

  // The code that a failing opening call returns.
  FileError OpeningError() const {
    switch (fault_.kind) {
      case FaultKind::kNoDescriptor:
        return kErrorNoDescriptor;
      case FaultKind::kNoMemory:
        return kErrorNoMemory;
      default:
        return EIO;
    }
  }

  // Counts the call and tells whether it is to fail.
  bool Fails(FileOp op) {
    const int call = ++calls_[static_cast<std::size_t>(op)];
    if (op != fault_.op || fault_.nth == 0) return false;
    return call == fault_.nth || (fault_.persistent && call > fault_.nth);
  }

  FileSystem& inner_;
  Fault fault_;
  std::array<int, kFileOpCount> calls_{};
  bool disk_full_ = false;
};

}  // namespace qel::testing
