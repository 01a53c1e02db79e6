#include "converter/output_file.h"

namespace qel {

namespace {

// Opens `path` for writing without cutting it: an existing file first; only
// where there is none, a new one, made exclusively (`created`); one made by
// another meanwhile is opened as existing; a symbolic link that leads
// nowhere gets its file made, as an open that creates makes it.
FileError OpenOrMake(FileSystem& files, const std::string& path, bool new_first, FileHandle& file,
                     WriteFacts& facts, bool& created) {
  created = false;
  FileError error = 0;
  if (new_first) {
    // The same outcome in the other order: a new file where there is none,
    // and otherwise the existing one as below.
    error = files.OpenToWrite(path, WriteOpening::kNew, file, facts);
    created = error == 0;
    if (error != kErrorFileExists) return error;
  }
  error = files.OpenToWrite(path, WriteOpening::kExisting, file, facts);
  if (error != kErrorNoSuchFile) return error;
  error = files.OpenToWrite(path, WriteOpening::kNew, file, facts);
  created = error == 0;
  if (error != kErrorFileExists) return error;
  error = files.OpenToWrite(path, WriteOpening::kExisting, file, facts);
  if (error != kErrorNoSuchFile) return error;
  return files.OpenToWrite(path, WriteOpening::kCreateIfMissing, file, facts);
}

// Whether the file just opened, `opened`, is the open `source`.
FileError CheckNotSource(FileSystem& files, FileHandle source, const FileIdentity* source_identity,
                         FileHandle opened, const WriteFacts& facts) {
  if (source.value < 0) return 0;
  FileIdentity asked;
  if (source_identity == nullptr) {
    if (const FileError error = files.Identify(source, asked)) return error;
    source_identity = &asked;
  }
  if (facts.identity.known) return facts.identity == *source_identity ? kErrorSameFile : 0;
  // A pipe or a device: the source, unless the source is a disk file.
  if (source_identity->known) return 0;
  bool same = false;
  if (const FileError error = files.SameFile(source, opened, same)) return error;
  return same ? kErrorSameFile : 0;
}

// Whether an output in `refused` has the identity `opened` (of an existing
// file) and its path still leads to a file of that identity, as Describe
// finds it: a removed output's identity may have gone to another file
// since.
bool WrittenBefore(FileSystem& files, const std::vector<WrittenOutput>& refused,
                   const FileIdentity& opened) {
  if (!opened.known) return false;
  for (const WrittenOutput& output : refused) {
    PathFacts now;
    if (output.identity == opened && files.Describe(output.path, now) == 0 &&
        now.identity == opened) {
      return true;
    }
  }
  return false;
}

// Whether an old text that gives back `own_room` when cut may be cut for a
// text that takes `room_wanted`: the file system's free room with it takes
// the text. One that cannot tell its room is written as before.
bool NewTextFits(FileSystem& files, FileHandle file, std::uint64_t own_room,
                 std::uint64_t room_wanted) {
  if (own_room >= room_wanted) return true;
  std::uint64_t free_room = 0;
  return files.FreeRoom(file, free_room) != 0 || free_room >= room_wanted - own_room;
}

// Closes a file on a path that already failed; its own result does not
// matter any more.
FileError Refuse(FileSystem& files, FileHandle file, FileError error) {
  static_cast<void>(files.Close(file));
  return error;
}

}  // namespace

FileError MakeOutputFile(FileSystem& files, const std::string& path, FileHandle source,
                         const FileIdentity* source_identity,
                         const std::vector<WrittenOutput>& refused, bool new_first,
                         MadeOutput& made) {
  FileHandle file;
  WriteFacts facts;
  bool created = false;
  if (const FileError error = OpenOrMake(files, path, new_first, file, facts, created)) {
    return error;
  }
  // A file made here is none of the files there were: neither the source
  // nor an earlier output.
  if (!created) {
    if (const FileError error = CheckNotSource(files, source, source_identity, file, facts)) {
      return Refuse(files, file, error);
    }
    if (WrittenBefore(files, refused, facts.identity)) {
      return Refuse(files, file, kErrorWrittenBefore);
    }
  }
  made = MadeOutput{file, facts, created};
  return 0;
}

FileError ClaimOutputFile(FileSystem& files, const MadeOutput& made, std::uint64_t room_wanted) {
  if (!made.facts.regular) return 0;
  // Another run writing the same output holds the lock: its file stays as
  // it is.
  if (const FileError error = files.LockForWriting(made.file)) {
    return Refuse(files, made.file, error);
  }
  // Room set aside first would be given back by the cut: the old text is
  // kept instead where the new one would not fit.
  if (made.facts.size > 0 && room_wanted > 0 &&
      !NewTextFits(files, made.file, made.facts.own_room, room_wanted)) {
    return Refuse(files, made.file, kErrorNoRoom);
  }
  // A file made here is empty: nothing to cut.
  if (!made.created || made.facts.size > 0) {
    if (const FileError error = files.Truncate(made.file)) return Refuse(files, made.file, error);
  }
  return 0;
}

}  // namespace qel
