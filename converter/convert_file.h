// The conversion run of one file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "converter/file_outcome.h"
#include "converter/file_turn.h"
#include "converter/line_jobs.h"
#include "converter/read_progress.h"
#include "platform/file_system.h"
#include "platform/host_services.h"

namespace qel {

// Where the text of a file goes.
struct OutputChoice {
  // Not empty: the output file is made in this folder, under its usual
  // name, instead of beside the source.
  std::string folder;
  // The text goes to standard output, one file after the other; no output
  // file is made.
  bool standard_output = false;
  // A file of known size whose text is there, of the length its samples
  // give and no older than its source, is left as it is.
  bool update = false;
  // Nothing is written: the text where it would be written is compared
  // with the text its source gives (the stages OpenText and CompareText).
  bool check = false;
};

// The argument that stands for standard input; its text goes to standard
// output.
inline constexpr std::string_view kStandardInputArgument = "-";

// Whether the text of the file `argument` goes to standard output: with -c,
// or for standard input. Decided here alone.
inline bool TextToStandardOutput(const OutputChoice& choice, std::string_view argument) {
  return choice.standard_output || argument == kStandardInputArgument;
}

// Converts the sample file named by `argument` (standard input for
// kStandardInputArgument) into its text, as `choice` tells where, through
// the host's file services, and returns how it ended; nothing when the run
// ended before the file's turn (it was not begun). It writes no message:
// the caller tells the user (MessageOf). `listed`: what the list learnt of
// the source's path, where it asked (null: nothing).
//
// The run, in stages, each of which returns a value that owns what it
// opened (destroyed, at any point, it closes what it holds and gives back
// the disk room it set aside), or the one way it failed:
//  1. Before the file's turn: with `choice.update`, whether its text is up
//     to date (the source's and the text's paths described, nothing
//     opened); then the source opened, measured and positioned behind its
//     header, and its first job of samples read. A source that fails here
//     leaves an existing output as it was. Only a source that the list
//     found a regular file is opened before its turn: anything else may
//     wait without end, and is opened in the turn where a break reaches it.
//  2. In the file's turn (`turn`), taken in list order: what stage 1 found
//     is judged against the outputs of the files before it. A source or
//     text that an earlier file makes or writes, or a source that could not
//     be had while earlier files still made theirs, is looked at again once
//     they are done, as one after the other would find it. Then the output
//     is made, refusing the source itself, every output an earlier file
//     made (`turn.Written()`), one that another run is writing, and an old
//     text whose room with the free room is too small for the new text
//     beside the room the earlier files still need; or, with
//     `choice.check`, the text is opened to be read (a text that is no
//     regular file never is). The turn ends.
//  3. The pump: the samples read, formatted (on up to `budget`'s
//     processors) and written job by job, or compared with the text; both
//     files closed. An output that is no disk file, or text for standard
//     output, is pumped where a break reaches it, and holds the turn until
//     it is done.
//
// The run tells `progress` the source's size once it is open, and how much
// of it has been read after each read. It polls the host's break before
// the lines of each write request (each line for a terminal), and once
// more when a step failed, so that a failure that a break caused ends as a
// break; a complete run does not poll at its end.
std::optional<FileResult> ConvertFile(std::string_view argument, const PathFacts* listed,
                                      const OutputChoice& choice, FileTurn& turn, Host& host,
                                      ReadProgress& progress, ProcessorBudget& budget);

}  // namespace qel
