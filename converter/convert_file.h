// The conversion run of one file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "converter/file_outcome.h"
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
  // with the text its source gives (CheckText's stage).
  bool check = false;
};

// The argument that stands for standard input; its text goes to standard
// output.
inline constexpr std::string_view kStandardInputArgument = "-";

// The output files that a run of several files has opened for writing: none
// of them is opened again.
using WrittenOutputs = std::vector<FileIdentity>;

// Converts the sample file named by `argument` (standard input for
// kStandardInputArgument) into its text, as `choice` tells where, through
// the host's file services, and returns how it ended. It writes no message:
// the caller tells the user (MessageOf). An output file that is in
// `written` is refused; one that is written is added to it. Every file it
// opens is closed before it returns; the standard handles stay open.
//
// The first samples are read before the output is made, so a source that
// fails its first read leaves an existing output as it was.
//
// With `choice.update`, a source of known size whose text (where the run
// would write it) is of the length its samples give and no older than the
// source is left as it is, once the source is open and measured: converted,
// read whole at once as `progress` is told, nothing written. With
// `choice.check`, nothing is written: the text is compared with the one the
// source gives (kDiffers and its first line that differs; kCannotOpen or
// kCannotRead naming the text where it cannot be opened, is being written
// by another run, or fails its read).
//
// The run formats on up to the host's processors; the file services see
// the same calls in the same order whatever their number.
//
// The run tells `progress` the source's size once it is open, and how much
// of it has been read after each read.
//
// The run polls the host's break before the lines of each write request
// (each line for a terminal), and once more when a step failed, so that a
// failure that a break caused ends as a break; a complete run does not poll
// at its end.
FileResult ConvertFile(std::string_view argument, const OutputChoice& choice,
                       WrittenOutputs& written, Host& host, ReadProgress& progress);

}  // namespace qel
