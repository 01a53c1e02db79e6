// The files of a run converted side by side, as if one after the other:
// the same messages in the same order, the same summary and status, the
// same outputs refused.
//
// One hand, the thread that writes the messages, opens the files in list
// order (the source, its first samples, then the output, so that an output
// this run made for an earlier file is refused for a later one, whichever
// would finish first) and then hands the rest of each file's run to a
// thread of its own, up to the processors the run may use. A file that may
// wait without end (a stream source, an output that is no disk file) or
// whose text goes to standard output is converted by that hand alone, with
// no other file in flight, so that a break reaches its waiting calls and
// the texts on standard output stay whole and in order. A source that is
// the output of a file still in flight is read once that file is done.
// Each file's message is written once every file before it is done.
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
RunEnding ConvertSideBySide(const std::vector<ListedFile>& list, const OutputChoice& choice,
                            unsigned processors, Host& host, TerminalProgress& progress);

}  // namespace qel
