// The output file of one source: made in the file's turn, where what the
// files before it wrote is known, and claimed after it, where nothing the
// others do can change the outcome. Written once, over the thin opening
// calls of the file services (FileSystem::OpenToWrite, LockForWriting,
// FreeRoom, Truncate), so that every host and every test double keeps the
// same rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace qel {

// An output file that MakeOutputFile opened and no one has claimed yet.
struct MadeOutput {
  FileHandle file;
  WriteFacts facts;      // as it was opened: for an old text, its old size and room
  bool created = false;  // made here, exclusively: a new, empty file
};

// In the file's turn. Opens `path` (given whole) for writing, creating it
// where there is none, and cuts nothing. In this order:
//  1. An existing file is opened as it is, never created or cut; only where
//     there is none, a new one is made, exclusively (`created`); when
//     another has made it meanwhile, that one is opened as existing; and
//     where the path is a symbolic link that leads nowhere, its file is
//     made. A named pipe without a reader, or any file that would block the
//     open, fails at once. A directory is refused.
//  2. When the opened file is the open `source` (the same disk file, by
//     the same name, another spelling, a hard or a symbolic link; or the
//     same pipe or device), it is closed: kErrorSameFile. The source's
//     disk identity is `*source_identity` where the caller knows it;
//     otherwise (null) the file services are asked (Identify). A file made
//     in step 1 is no other file and is not compared.
//  3. When it is an existing disk file whose identity is that of an output
//     in `refused` (the outputs this run has written already) and that
//     output's path still leads to a file of that identity (links
//     followed; a removed output's identity may have gone to another file
//     since), it is closed: kErrorWrittenBefore.
// Nothing has been created but a new empty file, and nothing truncated,
// locked or written. On success `made` := the open file and what it is; on
// failure `made` is left unchanged and nothing stays open.
// `new_first`: a new file is tried first (where the outputs before were
// new): the same outcome, one call fewer where there is none.
FileError MakeOutputFile(FileSystem& files, const std::string& path, FileHandle source,
                         const FileIdentity* source_identity,
                         const std::vector<WrittenOutput>& refused, bool new_first,
                         MadeOutput& made);

// After the turn (or wherever nothing else of the run touches the file).
// Readies the file that MakeOutputFile made for its new text; a file that
// is no regular (disk) file needs nothing. In this order:
//  1. The file is locked for this writer alone, without waiting, until it
//     is closed (a file system that keeps no locks is written without):
//     another run writing it, kErrorLocked.
//  2. An old text (a file that held bytes when it was opened) is cut only
//     where a text that takes `room_wanted` bytes fits: when the free room
//     (FileSystem::FreeRoom) plus the room the old text takes up
//     (WriteFacts::own_room, none for a file of several names) is less
//     than `room_wanted`, kErrorNoRoom: the old text stays whole.
//     `room_wanted` 0 asks for no check (a stream's text has no known
//     size), and neither does a file system that cannot tell its room.
//  3. The file is cut to 0 bytes, unless it was made here and is empty;
//     failing that, the host's error.
// On failure the file is closed and `made.file` must not be used again;
// nothing has been cut. On success the caller owns the open file.
FileError ClaimOutputFile(FileSystem& files, const MadeOutput& made, std::uint64_t room_wanted);

}  // namespace qel
