// The conversion run of one file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "converter/file_outcome.h"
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

// The output files that a run of several files has opened for writing, each
// with its path: none of them is opened again while its path still leads
// to it.
using WrittenOutputs = std::vector<WrittenOutput>;

// The run of one file in its three stages, for a caller that converts
// several side by side: Open and MakeOutput on the thread that opens the
// files in list order (identities exist only once a file is open), Pump on
// a thread of its own. Each stage is what ConvertFile does, in the same
// order with the same calls; a stage that fails has closed what it opened.
class FileRun {
 public:
  // Opens the source of `argument` and positions it behind its header;
  // with `choice.update`, a text that is up to date ends the run here, as
  // converted. `progress` hears of the source's reading from here on, from
  // whichever thread reads it. `host` and `progress` must outlive the run.
  static std::variant<FileRun, FileResult> Open(std::string_view argument,
                                                const OutputChoice& choice, Host& host,
                                                ReadProgress& progress);
  FileRun(FileRun&&) noexcept;
  FileRun& operator=(FileRun&&) noexcept;
  ~FileRun();

  // The identity of the open source (known for a disk file only).
  FileIdentity SourceIdentity() const;
  // Whether the text goes to standard output.
  bool ToStandardOutput() const;

  // Reads the first samples, then makes the output where `choice` (the
  // one Open had) tells (refusing those in `written`, and adding the one it
  // makes), or with `choice.check` opens the text to compare. Nothing when
  // the run can pump; its failure otherwise.
  // An old text is cut only where its new text fits beside the
  // `room_in_flight` that the files in flight still need.
  std::optional<FileResult> MakeOutput(const OutputChoice& choice, WrittenOutputs& written,
                                       std::uint64_t room_in_flight = 0);
  // The path of the output it makes as `choice` tells (empty for standard
  // output).
  std::string OutputPath(const OutputChoice& choice) const;
  // The disk room the text still needs beyond what it has written or set
  // aside, from any thread.
  std::uint64_t RoomNeeded() const;
  // The identity of the output file made (known for a disk file only).
  FileIdentity OutputIdentity() const;
  // Whether the rest of the run may wait without end: a stream source (its
  // writer decides when it ends) or an output that is no disk file (a
  // pipe's reader decides when it takes more).
  bool MayWait() const;

  // Reads, formats and writes the rest, closes both files and tells how
  // the run ended. The run's own thread holds one of `budget`'s
  // processors; the helpers that format beside it take more while free.
  FileResult Pump(ProcessorBudget& budget);

 private:
  struct State;
  explicit FileRun(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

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
