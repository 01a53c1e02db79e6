#include "command_line/terminal_progress.h"

namespace qel {

void TerminalProgress::BlankingConsole::WriteLine(std::string_view text) {
  if (line_) line_->Clear();
  inner_.WriteLine(text);
}

TerminalProgress::TerminalProgress(bool quiet, Console& messages, Terminal& terminal, Clock& clock)
    : messages_(messages, line_) {
  if (quiet || !terminal.IsTerminal()) return;
  line_.emplace(terminal, clock);
  shares_standard_output_ = terminal.SharesStandardOutput();
}

TerminalProgress::~TerminalProgress() {
  if (line_) line_->Clear();
}

void TerminalProgress::BeginFile(std::string_view name, std::size_t number, std::size_t count,
                                 bool text_to_standard_output) {
  showing_file_ = line_ && !(text_to_standard_output && shares_standard_output_);
  if (showing_file_) {
    line_->BeginFile(name, number, count);
  } else if (line_) {
    // This file's text goes to the terminal itself: the line of the file
    // before leaves it first.
    line_->Clear();
  }
}

void TerminalProgress::EndFile(bool next_follows) {
  if (showing_file_) line_->EndFile(next_follows);
  showing_file_ = false;
}

ReadProgress& TerminalProgress::reading() {
  return showing_file_ ? static_cast<ReadProgress&>(*line_) : NoReadProgress();
}

}  // namespace qel
