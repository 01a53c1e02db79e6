// How the run of one file ended, and the message that tells the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel {

enum class FileOutcome {
  kConverted,          // the whole text was written
  kCannotOpen,         // the source could not be opened
  kTooSmall,           // the source holds less than a header (or cannot be measured)
  kCannotRead,         // the source failed while it was read
  kCannotWrite,        // the output could not be made or written
  kCannotReadFolder,   // a folder the command line named could not be listed
  kCannotWriteFolder,  // the output folder the command line named is none
  kDiffers,            // a check found the text other than its source gives
  // The file's run lacked memory, or a file handle, or the disk room for
  // its text, also once the files before it were done and those after it
  // held nothing: its old text, if any, stays whole.
  kNoMemory,
  kNoHandle,
  kNoRoom,
  // Standard output, where the text goes, failed: the whole run ends.
  kStandardOutputFailed,
  // The reader of standard output went away: the whole run ends, quietly
  // where the host asks for that.
  kStandardOutputGone,
  // The user asked for a break: the whole run ends at once, without a
  // message.
  kBreak,
};

struct FileResult {
  FileOutcome outcome = FileOutcome::kConverted;
  // The file the message names: the source (of kNoMemory too), the output
  // of kCannotWrite and kNoRoom, the file that could not be opened for
  // kNoHandle, the
  // folder of kCannotReadFolder, the text of kDiffers (and of kCannotOpen
  // and kCannotRead where a check could not open or read it). Never cut.
  std::string path;
  // kDiffers: the first line of the text (counted from 1) that is not the
  // line its source gives.
  std::uint64_t line = 0;
};

// The message line of `result` (without its line end): the literal and the
// path behind it ("Differs from its source at line N: " for kDiffers), or
// "Can not write to standard output" (for
// kStandardOutputGone, where the host reports a broken pipe at all); empty
// for an outcome that has none (kConverted, kBreak).
std::string MessageOf(const FileResult& result);

// The last line of a run of `files` files of which `failed` failed:
// "N of M files failed".
std::string SummaryOf(std::size_t failed, std::size_t files);

}  // namespace qel
