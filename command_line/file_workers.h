// The files of a run converted side by side, as if one after the other:
// the same messages in the same order, the same summary and status, the
// same outputs refused, every file's bytes the same.
//
// Up to one worker for each processor the run may use (at most
// kMaxFilesInFlight) takes the next file of the list and carries its whole
// run (ConvertFile): it opens the source, reads its first samples, takes
// the file's turn in list order (converter/file_turn.h, command_line/
// run_order.h) to make its output, and pumps the text. No thread opens a
// file for another. The main thread writes the messages in list order and
// the progress line, and runs the steps that must be where a break reaches
// them: a source that is no regular file, an output that is no disk file,
// text for standard output, each alone once every file before it is done.
// Where the run may use one processor, or converts one file, the main
// thread converts the files one after the other and starts no worker.
#pragma once

#include <cstddef>
#include <vector>

#include "command_line/file_list.h"
#include "command_line/run_ending.h"
#include "command_line/terminal_progress.h"
#include "converter/convert_file.h"
#include "platform/host_services.h"

namespace qel {

// At most this many files in flight, whatever the processors: each holds
// up to a ring of jobs (kJobSlots of 868,352 bytes), and the run stays
// within 64 MiB.
inline constexpr std::size_t kMaxFilesInFlight = 14;

// Converts every file of `list` as `choice` tells, with up to `processors`
// processors for the files and their helpers together, writing each file's
// message to `progress`'s messages. What each outcome makes of the run
// comes from EndingOf and EndsTheRun alone.
RunEnding ConvertFiles(const std::vector<ListedFile>& list, const OutputChoice& choice,
                       unsigned processors, Host& host, TerminalProgress& progress);

}  // namespace qel
