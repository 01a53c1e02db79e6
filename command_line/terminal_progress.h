// The progress line on the host: drawn on standard error when that is a
// terminal (a console on Windows), never with -q, never for a file whose
// text goes to that same terminal; blanked before every message and when
// the run ends, however it ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "command_line/progress.h"
#include "converter/read_progress.h"
#include "platform/host.h"
#include "platform/terminal.h"

namespace qel {

class TerminalProgress {
 public:
  // `messages`: where the run's messages go; messages() hands them on.
  // The line is drawn on `terminal`, timed by `clock`.
  TerminalProgress(bool quiet, Console& messages, Terminal& terminal, Clock& clock);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // A file begins. `text_to_standard_output`: its text goes to standard
  // output (-c, or standard input as the source).
  void BeginFile(std::string_view name, std::size_t number, std::size_t count,
                 bool text_to_standard_output);
  // The file has ended. With `next_follows` (it converted and another file
  // follows) the line stays for the next file's to cover; otherwise it is
  // blanked.
  void EndFile(bool next_follows);

  // What the run of the current file tells of its reading.
  ReadProgress& reading();
  // The messages, each after the line has been blanked.
  Console& messages() { return messages_; }

 private:
  class BlankingConsole final : public Console {
   public:
    BlankingConsole(Console& inner, std::optional<ProgressLine>& line)
        : inner_(inner), line_(line) {}
    void WriteLine(std::string_view text) override;
    bool IsTerminal() override { return inner_.IsTerminal(); }

   private:
    Console& inner_;
    std::optional<ProgressLine>& line_;
  };

  std::optional<ProgressLine> line_;  // none when nothing may be drawn
  bool shares_standard_output_ = false;
  bool showing_file_ = false;  // the current file has a line
  BlankingConsole messages_;
};

}  // namespace qel
