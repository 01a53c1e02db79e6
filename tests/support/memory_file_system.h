// An in-memory FileSystem for tests of the run: files are byte strings under
// their paths, several paths may lead to one file (links), and each file can
// be told to fail its reads, writes or close. Standard input and standard
// output are files of their own (pipes unless told otherwise). Every call
// is counted by kind.
//
// Each file's identity is a number drawn when it is made. A file removed
// under its last name gives its number back, and the next file made takes
// it, as a disk file system hands a freed inode to the next file. The free
// room that FreeRoom finds is a figure a test sets, and so are the handles
// the run may hold open at once; a test may refuse any opening call with a
// code of its choice (a shortage of descriptors or memory, say).
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"
#include "tests/support/file_ops.h"
#include "tests/support/host_allocations.h"

namespace qel::testing {

enum class FileKind { kRegular, kDirectory, kPipe, kCharacterDevice };

struct MemoryFile {
  FileKind kind = FileKind::kRegular;
  std::string bytes;
  bool writable = true;  // false: OpenToWrite fails with EACCES
  // A read that would reach past this offset gets the bytes before it and
  // fails with EIO.
  std::uint64_t read_error_at = std::numeric_limits<std::uint64_t>::max();
  // The space the file may grow to: a write beyond takes what fits and
  // fails with ENOSPC (a full disk).
  std::size_t capacity = std::numeric_limits<std::size_t>::max();
  bool close_fails = false;  // Close releases the handle and fails with EIO
  bool locked = false;       // a writer holds it: LockForWriting fails with kErrorLocked
  // Size reports this many bytes more than the file holds, as for a file
  // that is cut while it is read.
  std::uint64_t extra_size = 0;
  bool terminal = false;  // a terminal: OpenToWrite and IsTerminal tell so
  // A pipe whose reader left, or a named pipe that has none: OpenToWrite
  // fails with ENXIO, writes fail with kErrorBrokenPipe.
  bool reader_gone = false;
  bool listable = true;  // false: a folder that cannot be listed (EACCES)
  // When it was last written: as added, unless a test sets it; every write
  // sets it to the file system's next tick.
  FileTime modified;
  std::vector<std::size_t> write_sizes;  // the size of every write request
  std::vector<std::size_t> read_sizes;   // the size of every read request
  // Called when the run opens the file, before Open returns: a test does
  // there what happens beside the run before it gets the file (as a writer
  // that comes to a named pipe).
  std::function<void()> on_open;
  // Called before each write to the file, outside the file system's lock:
  // what happens beside the run before the write.
  std::function<void()> on_write;
  std::uint64_t index = 0;  // its identity, drawn when it is made
};

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem() {
    standard_input_ = NewFile();
    standard_output_ = NewFile();
    handles_[kStandardInput] = OpenFile{standard_input_, 0, false};
    handles_[kStandardOutput] = OpenFile{standard_output_, 0, false};
    standard_input_->kind = FileKind::kPipe;
    standard_output_->kind = FileKind::kPipe;
  }

  MemoryFile& StandardInputFile() { return *standard_input_; }
  MemoryFile& StandardOutputFile() { return *standard_output_; }
  // Makes standard output the file under `path` (as `>> path` does).
  void RedirectStandardOutput(const std::string& path) {
    standard_output_ = paths_.at(path);
    handles_[kStandardOutput] = OpenFile{standard_output_, standard_output_->bytes.size(), false};
  }

  // Adds a file (or replaces the one) under `path`; returns it for further
  // settings. A directory is added with kind kDirectory.
  MemoryFile& Add(const std::string& path, std::string bytes = {},
                  FileKind kind = FileKind::kRegular) {
    auto file = NewFile();
    file->kind = kind;
    file->bytes = std::move(bytes);
    paths_[path] = file;
    dangling_.erase(path);
    return *file;
  }

  // Removes the name `path`. A file left with no name and no open handle is
  // gone, and the next file made takes its identity.
  void Remove(const std::string& path) {
    dangling_.erase(path);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return;
    const std::shared_ptr<MemoryFile> file = found->second;
    paths_.erase(found);
    if (file.use_count() == 1) free_indexes_.push_back(file->index);
  }

  // The free room that FreeRoom finds; none: the file system cannot tell
  // (FreeRoom fails), and every old text is cut. Writes take their bytes
  // from it, as on a disk.
  std::optional<std::uint64_t> free_room;
  // Called by FreeRoom once it has read the room and before it returns it,
  // outside the lock: what happens beside the run between the two.
  std::function<void()> on_free_room;

  // The most handles the run may hold open at once (standard input and
  // output not counted), as a process's limit of descriptors: Open,
  // OpenShared, OpenToWrite and FilesInFolder fail with kErrorNoDescriptor
  // while so many are open.
  std::optional<int> handle_limit;
  // Asked first at each Open, OpenShared and OpenToWrite, and at FilesInFolder
  // (as an Open of the folder), with the call and its path: a non-zero
  // answer fails the call with it (kErrorNoMemory, say), and nothing is
  // opened or changed. Called with the file system's lock held.
  std::function<FileError(FileOp op, const std::string& path)> refuse;

  // Makes `link` another name of the file under `target` (a hard or a
  // symbolic link: both lead to the same file).
  void Link(const std::string& link, const std::string& target) {
    paths_[link] = paths_.at(target);
  }
  // Makes `link` a symbolic link to `target`, under which there is no file:
  // it leads nowhere until an open that creates makes the file there.
  void LinkNowhere(const std::string& link, const std::string& target) {
    paths_.erase(link);
    dangling_[link] = target;
  }

  bool Exists(const std::string& path) const { return paths_.count(path) != 0; }
  MemoryFile& File(const std::string& path) { return *paths_.at(path); }

  // The handles the run opened and has not closed (standard input and
  // output, which are never closed, not counted).
  int open_handles() const {
    return static_cast<int>(handles_.size()) - static_cast<int>(handles_.count(kStandardInput)) -
           static_cast<int>(handles_.count(kStandardOutput));
  }
  // Whether the run holds `path` open; safe while the run goes on.
  bool HeldOpen(const std::string& path) {
    const std::lock_guard lock(mutex_);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return false;
    for (const auto& [value, open] : handles_) {
      if (open.file == found->second) return true;
    }
    return false;
  }
  // Whether standard input and output are still open.
  bool standard_handles_open() const {
    return handles_.count(kStandardInput) == 1 && handles_.count(kStandardOutput) == 1;
  }
  int calls(FileOp kind) const { return calls_[static_cast<std::size_t>(kind)]; }
  // Every call, in order.
  const std::vector<FileOp>& call_log() const { return call_log_; }

  FileError Open(const std::string& path, FileHandle& file, FileExtent& extent) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kOpen);
    if (const FileError error = Refused(FileOp::kOpen, path)) return error;
    if (const FileError error = OpenFound(path, file)) return error;
    extent = ExtentOf(*handles_.at(file.value).file);
    return 0;
  }

  // Open, refused while a writer holds the file (its shared lock refuses no
  // writer here; the hosts' tests show that side).
  FileError OpenShared(const std::string& path, FileHandle& file) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kOpen);
    if (const FileError error = Refused(FileOp::kOpen, path)) return error;
    const auto found = paths_.find(path);
    if (found != paths_.end() && found->second->locked) return kErrorLocked;
    return OpenFound(path, file);
  }

  FileError Size(FileHandle file, FileExtent& extent) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kSize);
    extent = ExtentOf(*handles_.at(file.value).file);
    return 0;
  }

  FileError OpenToWrite(const std::string& path, WriteOpening how, FileHandle& file,
                        WriteFacts& facts) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kOpenToWrite);
    if (const FileError error = Refused(FileOp::kOpenToWrite, path)) return error;
      // The folder must exist; the host's separators divide the path.
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    if (slash != std::string::npos && slash > 0) {
      const auto dir = paths_.find(path.substr(0, slash));
      if (dir == paths_.end() || dir->second->kind != FileKind::kDirectory) {
        return kErrorNoSuchFile;
      }
    }
    auto found = paths_.find(path);
    const auto dangling = dangling_.find(path);
    if (found == paths_.end()) {
      // A link that leads nowhere is a name: no new file is made under it
      // alone, only through it.
      if (how == WriteOpening::kExisting) return kErrorNoSuchFile;
      if (how == WriteOpening::kNew && dangling != dangling_.end()) return kErrorFileExists;
      found = paths_.emplace(path, NewFile()).first;
      if (dangling != dangling_.end()) {
        paths_[dangling->second] = found->second;
        dangling_.erase(dangling);
      }
    } else {
      if (how == WriteOpening::kNew) return kErrorFileExists;
      const MemoryFile& f = *found->second;
      if (f.kind == FileKind::kDirectory) return EISDIR;
      if (!f.writable) return EACCES;
      if (f.kind == FileKind::kPipe && f.reader_gone) return ENXIO;
    }
    const std::shared_ptr<MemoryFile>& opened = found->second;
    facts = WriteFacts{};
    facts.identity = IdentityOf(opened);
    facts.regular = opened->kind == FileKind::kRegular;
    if (facts.regular) {
      facts.size = opened->bytes.size();
      facts.own_room = OwnRoom(opened);
    }
    facts.line_device = opened->terminal;
    file = NewHandle(opened);
    return 0;
  }

  FileError LockForWriting(FileHandle file) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kLockForWriting);
    OpenFile& open = handles_.at(file.value);
    if (open.holds_lock) return 0;
    if (open.file->locked) return kErrorLocked;
    open.file->locked = true;
    open.holds_lock = true;
    return 0;
  }

  FileError FreeRoom(FileHandle file, std::uint64_t& bytes) override {
    const HostCall call;
    {
      const std::lock_guard lock(mutex_);
      Count(FileOp::kFreeRoom);
      static_cast<void>(handles_.at(file.value));
      if (!free_room) return ENOSYS;
      bytes = *free_room;
    }
    if (on_free_room) on_free_room();
    return 0;
  }

  FileError Truncate(FileHandle file) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kTruncate);
    MemoryFile& f = *handles_.at(file.value).file;
    if (f.kind == FileKind::kRegular) f.bytes.clear();
    return 0;
  }

  FileError SameFile(FileHandle a, FileHandle b, bool& same) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    same = handles_.at(a.value).file == handles_.at(b.value).file;
    return 0;
  }

  FileError Read(FileHandle file, void* data, std::size_t size, std::size_t& got) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kRead);
    return ReadHere(handles_.at(file.value), data, size, got);
  }

  FileError ReadAt(FileHandle file, std::uint64_t offset, void* data, std::size_t size,
                   std::size_t& got) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kRead);
    OpenFile& open = handles_.at(file.value);
    got = 0;
    if (!Seekable(*open.file)) return ESPIPE;
    open.position = offset;
    return ReadHere(open, data, size, got);
  }

  FileError Write(FileHandle file, const void* data, std::size_t size,
                  std::size_t& written) override {
    const HostCall call;
    std::function<void()> before;
    {
      const std::lock_guard lock(mutex_);
      before = handles_.at(file.value).file->on_write;
    }
    if (before) before();
    const std::lock_guard lock(mutex_);
    Count(FileOp::kWrite);
    OpenFile& open = handles_.at(file.value);
    MemoryFile& f = *open.file;
    f.write_sizes.push_back(size);
    if (f.reader_gone) {
      written = 0;
      return kErrorBrokenPipe;
    }
    const std::size_t position =
        Seekable(f) ? static_cast<std::size_t>(open.position) : f.bytes.size();
    const std::size_t room = f.capacity > position ? f.capacity - position : 0;
    written = std::min(size, room);
    if (f.bytes.size() < position + written) f.bytes.resize(position + written);
    std::memcpy(f.bytes.data() + position, data, written);
    open.position = position + written;
    f.modified = FileTime{++clock_, 0};
    if (free_room) *free_room -= std::min<std::uint64_t>(*free_room, written);
    return written < size ? ENOSPC : 0;
  }

  FileError Close(FileHandle file) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    Count(FileOp::kClose);
    const auto open = handles_.find(file.value);
    if (open == handles_.end()) return EBADF;
    const bool fails = open->second.file->close_fails;
    if (open->second.holds_lock) open->second.file->locked = false;
    handles_.erase(open);
    return fails ? EIO : 0;
  }

  FileError Describe(const std::string& path, PathFacts& facts) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return ENOENT;
    facts.identity = IdentityOf(found->second);
    facts.stamp = StampFrom(*found->second);
    return 0;
  }

  FileError Identify(FileHandle file, FileIdentity& identity) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    identity = IdentityOf(handles_.at(file.value).file);
    return 0;
  }

  FileError StampOf(FileHandle file, FileStamp& stamp) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    stamp = StampFrom(*handles_.at(file.value).file);
    return 0;
  }

  bool IsTerminal(FileHandle file) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    return handles_.at(file.value).file->terminal;
  }

  FileHandle StandardInput() override { return FileHandle{kStandardInput}; }
  FileHandle StandardOutput() override { return FileHandle{kStandardOutput}; }

  bool IsDirectory(const std::string& path) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    // A folder's name may end with its separator, as the host takes it.
    const auto found = paths_.find(
        path.size() > 1 && path.ends_with('/') ? path.substr(0, path.size() - 1) : path);
    return found != paths_.end() && found->second->kind == FileKind::kDirectory;
  }

  // Paths are divided by '/' alone.
  FileError FilesInFolder(const std::string& folder, const std::string& extension,
                          std::vector<FolderEntry>& entries) override {
    const HostCall call;
    const std::lock_guard lock(mutex_);
    if (const FileError error = Refused(FileOp::kOpen, folder)) return error;
    if (!IsDirectory(folder)) return ENOTDIR;
    if (paths_.count(folder) == 1 && !File(folder).listable) return EACCES;
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    for (const auto& [path, file] : paths_) {
      if (!path.starts_with(prefix)) continue;
      const std::string name = path.substr(prefix.size());
      if (name.find('/') != std::string::npos || name.starts_with('.') ||
          name.size() <= extension.size() || !name.ends_with(extension) ||
          file->kind == FileKind::kDirectory) {
        continue;
      }
      FolderEntry entry{path, file->kind == FileKind::kRegular, std::nullopt};
      // The listing's own look at each entry, as a POSIX host's stat.
      PathFacts facts;
      if (entry.regular && Describe(path, facts) == 0) entry.facts = facts;
      entries.push_back(std::move(entry));
    }
    return 0;
  }

  std::vector<std::string> FilesMatching(const std::string& /*pattern*/) override { return {}; }

 private:
  // The runs of files side by side call from several threads.
  std::recursive_mutex mutex_;
  static constexpr std::intptr_t kStandardInput = 0;
  static constexpr std::intptr_t kStandardOutput = 1;

  // A regular file's identity is its number; no other kind has one.
  static FileIdentity IdentityOf(const std::shared_ptr<MemoryFile>& file) {
    FileIdentity identity;
    if (file->kind != FileKind::kRegular) return identity;
    identity.known = true;
    identity.volume = 1;
    identity.index = file->index;
    return identity;
  }

  // A new file, with the identity that the last removed file gave back, or
  // a new one.
  std::shared_ptr<MemoryFile> NewFile() {
    auto file = std::make_shared<MemoryFile>();
    if (free_indexes_.empty()) {
      file->index = next_index_++;
    } else {
      file->index = free_indexes_.back();
      free_indexes_.pop_back();
    }
    return file;
  }

  // The room a file gives back when it is cut: its bytes, when no other name
  // leads to it.
  std::uint64_t OwnRoom(const std::shared_ptr<MemoryFile>& file) const {
    const auto names = std::count_if(paths_.begin(), paths_.end(),
                                     [&](const auto& entry) { return entry.second == file; });
    return names == 1 ? file->bytes.size() : 0;
  }

  static FileStamp StampFrom(const MemoryFile& file) {
    FileStamp stamp;
    stamp.regular = file.kind == FileKind::kRegular;
    stamp.size = file.bytes.size() + file.extra_size;
    stamp.modified = file.modified;
    return stamp;
  }

  struct OpenFile {
    std::shared_ptr<MemoryFile> file;
    std::uint64_t position = 0;
    bool holds_lock = false;
  };

  static bool Seekable(const MemoryFile& f) { return f.kind == FileKind::kRegular; }
  // Reads from where `open` stands.
  FileError ReadHere(OpenFile& open, void* data, std::size_t size, std::size_t& got) {
    MemoryFile& f = *open.file;
    f.read_sizes.push_back(size);
    const std::uint64_t end = std::min<std::uint64_t>(f.bytes.size(), open.position + size);
    const std::uint64_t stop = std::min(end, std::max(open.position, f.read_error_at));
    got = open.position < stop ? static_cast<std::size_t>(stop - open.position) : 0;
    if (got > 0) std::memcpy(data, f.bytes.data() + open.position, got);
    open.position += got;
    return stop < end ? EIO : 0;
  }
  static FileExtent ExtentOf(const MemoryFile& f) {
    FileExtent extent;
    extent.stream = !Seekable(f);
    extent.size = extent.stream ? 0 : f.bytes.size() + f.extra_size;
    return extent;
  }

  FileHandle NewHandle(std::shared_ptr<MemoryFile> file) {
    const std::intptr_t value = next_handle_++;
    handles_[value] = OpenFile{std::move(file), 0, false};
    return FileHandle{value};
  }

  // Open, once counted and not refused.
  FileError OpenFound(const std::string& path, FileHandle& file) {
    const auto found = paths_.find(path);
    if (found == paths_.end()) return ENOENT;
    if (found->second->kind == FileKind::kDirectory) return EISDIR;
    const std::shared_ptr<MemoryFile> opened = found->second;
    if (opened->on_open) opened->on_open();
    file = NewHandle(opened);
    return 0;
  }

  // The code that an opening call `op` of `path` fails with before it does
  // anything: the test's refusal, or no descriptor left; 0 when none.
  FileError Refused(FileOp op, const std::string& path) {
    if (refuse) {
      if (const FileError error = refuse(op, path)) return error;
    }
    if (handle_limit && open_handles() >= *handle_limit) return kErrorNoDescriptor;
    return 0;
  }

  void Count(FileOp kind) {
    ++calls_[static_cast<std::size_t>(kind)];
    call_log_.push_back(kind);
  }

  std::map<std::string, std::shared_ptr<MemoryFile>> paths_;
  std::map<std::string, std::string> dangling_;  // links that lead nowhere, to their targets
  std::uint64_t next_index_ = 1;
  std::vector<std::uint64_t> free_indexes_;  // of removed files, the last one first
  std::shared_ptr<MemoryFile> standard_input_;
  std::shared_ptr<MemoryFile> standard_output_;
  std::map<std::intptr_t, OpenFile> handles_;
  std::intptr_t next_handle_ = 3;
  std::int64_t clock_ = 0;  // the ticks of the writes
  std::array<int, static_cast<std::size_t>(kFileOpCount)> calls_{};
  std::vector<FileOp> call_log_;
};

// Standard output as one string.
class MemoryConsole : public Console {
 public:
  void WriteLine(std::string_view line) override {
    const HostCall call;
    text.append(line);
    text.append("\r\n");
  }
  bool IsTerminal() override { return terminal; }
  std::string text;
  bool terminal = false;  // stands for a terminal
};

}  // namespace qel::testing
