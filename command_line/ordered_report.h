// The messages of a run's files in list order, whatever order they end in,
// and what they make of the run: the summary and the ending, through
// EndingOf and EndsTheRun alone. On the main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "command_line/run_ending.h"
#include "converter/file_outcome.h"
#include "platform/host.h"

namespace qel {

class OrderedReport {
 public:
  // `messages`: where the lines go; `files`: the files of the list;
  // `broken_pipe_ends_quietly`: the host ends a program whose reader of
  // standard output went away without a message.
  OrderedReport(Console& messages, std::size_t files, bool broken_pipe_ends_quietly)
      : messages_(messages), files_(files), broken_pipe_ends_quietly_(broken_pipe_ends_quietly) {}

  // The next file in list order ended so (nothing: it was not begun).
  void Next(const std::optional<FileResult>& result);
  // Whether a file reported so far ends the run.
  bool Ended() const { return ended_.has_value(); }
  // The files reported so far.
  std::size_t reported() const { return reported_; }
  // After the last file: the summary where files failed, and the run's
  // ending; `broken`: a break came between two files.
  RunEnding Finish(bool broken);

 private:
  Console& messages_;
  std::size_t files_;
  bool broken_pipe_ends_quietly_;
  std::size_t reported_ = 0;
  std::size_t failed_ = 0;
  std::optional<RunEnding> ended_;  // the first outcome that ends the run
};

}  // namespace qel
