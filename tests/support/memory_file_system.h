// An in-memory FileSystem for tests of the run: files are byte strings under
// their paths, several paths may lead to one file (links), and each file can
// be told to fail its reads, writes or close. Every call is counted by kind.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"

namespace qel::testing {

enum class FileKind { kRegular, kDirectory, kPipe, kCharacterDevice };

struct MemoryFile {
  FileKind kind = FileKind::kRegular;
  std::string bytes;
  bool writable = true;  // false: Create fails with EACCES
  // A read that would reach past this offset gets the bytes before it and
  // fails with EIO.
  std::uint64_t read_error_at = std::numeric_limits<std::uint64_t>::max();
  // The space the file may grow to: a write beyond takes what fits and
  // fails with ENOSPC (a full disk).
  std::size_t capacity = std::numeric_limits<std::size_t>::max();
  bool close_fails = false;  // Close releases the handle and fails with EIO
  bool locked = false;       // a writer holds it: Create fails with kErrorLocked
  // Size reports this many bytes more than the file holds, as for a file
  // that is cut while it is read.
  std::uint64_t extra_size = 0;
  std::vector<std::size_t> write_sizes;  // the size of every write request
};

enum class FileCall { kOpen, kSize, kSeek, kCreate, kRead, kWrite, kClose, kCount };

class MemoryFileSystem : public FileSystem {
 public:
  // Adds a file (or replaces the one) under `path`; returns it for further
  // settings. A directory is added with kind kDirectory.
  MemoryFile& Add(const std::string& path, std::string bytes = {},
                  FileKind kind = FileKind::kRegular) {
    auto file = std::make_shared<MemoryFile>();
    file->kind = kind;
    file->bytes = std::move(bytes);
    paths_[path] = file;
    return *file;
  }

  // Makes `link` another name of the file under `target` (a hard or a
  // symbolic link: both lead to the same file).
  void Link(const std::string& link, const std::string& target) {
    paths_[link] = paths_.at(target);
  }

  bool Exists(const std::string& path) const { return paths_.count(path) != 0; }
  MemoryFile& File(const std::string& path) { return *paths_.at(path); }

  int open_handles() const { return static_cast<int>(handles_.size()); }
  int calls(FileCall kind) const { return calls_[static_cast<std::size_t>(kind)]; }
  // Every call, in order.
  const std::vector<FileCall>& call_log() const { return call_log_; }

  FileError Open(const std::string& path, FileHandle& file) override {
    Count(FileCall::kOpen);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return ENOENT;
    if (found->second->kind == FileKind::kDirectory) return EISDIR;
    file = NewHandle(found->second);
    return 0;
  }

  FileError Size(FileHandle file, std::uint64_t& size, bool& stream) override {
    Count(FileCall::kSize);
    const MemoryFile& f = *handles_.at(file.value).file;
    stream = !Seekable(f);
    size = stream ? 0 : f.bytes.size() + f.extra_size;
    return 0;
  }

  FileError Seek(FileHandle file, std::uint64_t position) override {
    Count(FileCall::kSeek);
    OpenFile& open = handles_.at(file.value);
    if (!Seekable(*open.file)) return ESPIPE;
    open.position = position;
    return 0;
  }

  FileError Create(const std::string& path, FileHandle source, FileHandle& file,
                   bool& line_device) override {
    Count(FileCall::kCreate);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      const auto dir = paths_.find(path.substr(0, slash));
      if (dir == paths_.end() || dir->second->kind != FileKind::kDirectory) return ENOENT;
    }
    auto found = paths_.find(path);
    if (found == paths_.end()) {
      found = paths_.emplace(path, std::make_shared<MemoryFile>()).first;
    } else {
      MemoryFile& f = *found->second;
      if (f.kind == FileKind::kDirectory) return EISDIR;
      if (!f.writable) return EACCES;
      const auto open_source = handles_.find(source.value);
      if (open_source != handles_.end() && open_source->second.file == found->second) {
        return kErrorSameFile;
      }
      if (f.locked) return kErrorLocked;
      if (f.kind == FileKind::kRegular) f.bytes.clear();
    }
    line_device = !Seekable(*found->second);
    file = NewHandle(found->second);
    if (found->second->kind == FileKind::kRegular) {
      found->second->locked = true;
      handles_.at(file.value).holds_lock = true;
    }
    return 0;
  }

  FileError Read(FileHandle file, void* data, std::size_t size, std::size_t& got) override {
    Count(FileCall::kRead);
    OpenFile& open = handles_.at(file.value);
    const MemoryFile& f = *open.file;
    const std::uint64_t end = std::min<std::uint64_t>(f.bytes.size(), open.position + size);
    const std::uint64_t stop = std::min(end, std::max(open.position, f.read_error_at));
    got = open.position < stop ? static_cast<std::size_t>(stop - open.position) : 0;
    if (got > 0) std::memcpy(data, f.bytes.data() + open.position, got);
    open.position += got;
    return stop < end ? EIO : 0;
  }

  FileError Write(FileHandle file, const void* data, std::size_t size,
                  std::size_t& written) override {
    Count(FileCall::kWrite);
    OpenFile& open = handles_.at(file.value);
    MemoryFile& f = *open.file;
    f.write_sizes.push_back(size);
    const std::size_t position =
        Seekable(f) ? static_cast<std::size_t>(open.position) : f.bytes.size();
    const std::size_t room = f.capacity > position ? f.capacity - position : 0;
    written = std::min(size, room);
    if (f.bytes.size() < position + written) f.bytes.resize(position + written);
    std::memcpy(f.bytes.data() + position, data, written);
    open.position = position + written;
    return written < size ? ENOSPC : 0;
  }

  FileError Close(FileHandle file) override {
    Count(FileCall::kClose);
    const auto open = handles_.find(file.value);
    if (open == handles_.end()) return EBADF;
    const bool fails = open->second.file->close_fails;
    if (open->second.holds_lock) open->second.file->locked = false;
    handles_.erase(open);
    return fails ? EIO : 0;
  }

 private:
  struct OpenFile {
    std::shared_ptr<MemoryFile> file;
    std::uint64_t position = 0;
    bool holds_lock = false;
  };

  static bool Seekable(const MemoryFile& f) { return f.kind == FileKind::kRegular; }

  FileHandle NewHandle(std::shared_ptr<MemoryFile> file) {
    const std::intptr_t value = next_handle_++;
    handles_[value] = OpenFile{std::move(file), 0, false};
    return FileHandle{value};
  }

  void Count(FileCall kind) {
    ++calls_[static_cast<std::size_t>(kind)];
    call_log_.push_back(kind);
  }

  std::map<std::string, std::shared_ptr<MemoryFile>> paths_;
  std::map<std::intptr_t, OpenFile> handles_;
  std::intptr_t next_handle_ = 3;
  std::array<int, static_cast<std::size_t>(FileCall::kCount)> calls_{};
  std::vector<FileCall> call_log_;
};

// Standard output as one string.
class MemoryConsole : public Console {
 public:
  void WriteLine(std::string_view line) override {
    text.append(line);
    text.append("\r\n");
  }
  std::string text;
};

}  // namespace qel::testing
