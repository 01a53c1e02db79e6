/*
 * Keeps one progress line for a run whose files may be read side by side. Readers store their byte
 * counts in a slot per file, and a slot allowed to draw then asks for a redraw, which sums the
 * ended and begun files or, when the earliest open file is a stream, shows that file alone.
 * Messages pass through a wrapper that blanks the line first.
 */
#include "command_line/terminal_progress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

void TerminalProgress::BlankingConsole::WriteLine(std::string_view text) {
  if (line_) line_->Clear();
  inner_.WriteLine(text);
}

void TerminalProgress::FileReading::Measured(std::uint64_t /*size*/, bool is_stream) {
  stream.store(is_stream);
}

void TerminalProgress::FileReading::Read(std::uint64_t bytes) {
  done.store(bytes, std::memory_order_relaxed);
  // Draw reads fields that are not atomic, such as begun_ and ended_bytes_, so only a reading on
  // the thread that calls Began and Ended may have draws set.
  if (draws.load(std::memory_order_relaxed)) owner->Draw();
}

TerminalProgress::TerminalProgress(bool quiet, Console& messages, Terminal& terminal, Clock& clock,
                                   std::vector<ProgressFile> files)
    : files_(std::move(files)),
      readings_(std::make_unique<FileReading[]>(files_.size())),
      ended_(files_.size(), false),
      messages_(messages, line_) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    readings_[i].owner = this;
    total_ += files_[i].size;
  }
  // Leaves line_ empty, which turns all drawing off.
  if (quiet || !terminal.IsTerminal()) return;
  line_.emplace(terminal, clock);
  shares_standard_output_ = terminal.SharesStandardOutput();
}

TerminalProgress::~TerminalProgress() {
  if (line_) line_->Clear();
}

void TerminalProgress::Began(std::size_t index) {
  begun_.push_back(index);
  if (line_) {
    line_->BeginRun();
    readings_[index].began = line_->Now();
  }
}

void TerminalProgress::Ended(std::size_t index) {
  readings_[index].draws.store(false);
  ended_[index] = true;
  // The full listed size counts, however much was read; leaving begun_ keeps it from counting
  // twice.
  ended_bytes_ += files_[index].size;
  begun_.erase(std::remove(begun_.begin(), begun_.end(), index), begun_.end());
  while (first_open_ < ended_.size() && ended_[first_open_]) ++first_open_;
}

ReadProgress& TerminalProgress::Reading(std::size_t index, bool draws) {
  readings_[index].draws.store(draws && line_.has_value());
  return readings_[index];
}

ProgressFigures TerminalProgress::Figures() {
  const std::size_t first = first_open_;
  const FileReading& reading = readings_[first];
  ProgressFigures figures;
  figures.name = files_[first].name;
  figures.number = first + 1;
  figures.count = files_.size();
  const std::uint64_t now = line_->Now();
  if (reading.stream.load()) {
    // A stream has no size to count: its own bytes and rate.
    figures.stream = true;
    figures.done = reading.done.load();
    figures.elapsed = now - reading.began;
    return figures;
  }
  std::uint64_t done = ended_bytes_;
  for (const std::size_t index : begun_) {
    // Capped at the listed size: with 100 bytes ended, a file listed at 50 that has read 70 gives
    // 150.
    done += std::min(readings_[index].done.load(std::memory_order_relaxed), files_[index].size);
  }
  figures.size = total_;
  figures.done = done;
  figures.elapsed = now - line_->RunStart();
  return figures;
}

void TerminalProgress::Draw() {
  // Once all files have ended, Figures would index past the end.
  if (!line_ || first_open_ >= files_.size() || !line_->Due()) return;
  // The earliest file's text goes to this terminal itself: the line leaves
  // it to the text.
  if (files_[first_open_].text_to_standard_output && shares_standard_output_) {
    line_->Clear();
    return;
  }
  line_->Draw(Figures());
}

}  // namespace qel
