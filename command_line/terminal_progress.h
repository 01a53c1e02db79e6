// The progress line of a run on the host: drawn on standard error when that
// is a terminal (a console on Windows), never with -q, never while the
// earliest file not yet done writes its text to that same terminal;
// blanked before every message and when the run ends, however it ends.
// It counts the whole run: the bytes of all the files' sources, their sizes
// taken when the list was made, read by the files side by side.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/progress.h"
#include "converter/read_progress.h"
#include "platform/host.h"
#include "platform/terminal.h"

namespace qel {

// One file of the run as the line counts it.
struct ProgressFile {
  std::string name;
  std::uint64_t size = 0;  // its source's size when the list was made (0: unknown)
  bool text_to_standard_output = false;
};

class TerminalProgress {
 public:
  // `messages`: where the run's messages go; messages() hands them on.
  // The line is drawn on `terminal`, timed by `clock`.
  TerminalProgress(bool quiet, Console& messages, Terminal& terminal, Clock& clock,
                   std::vector<ProgressFile> files);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // File `index` begins, and ends (converted, skipped or failed): on the
  // thread that writes the messages.
  void Began(std::size_t index);
  void Ended(std::size_t index);
  // What the run of file `index` tells of its reading, from the thread
  // that reads it. With `draws` (the thread that writes the messages reads
  // it), each read draws the line when due.
  ReadProgress& Reading(std::size_t index, bool draws);
  // Draws the line when due: on the thread that writes the messages.
  void Draw();

  // The messages, each after the line has been blanked.
  Console& messages() { return messages_; }

 private:
  // The reading of one file, told from the thread that reads it.
  class FileReading final : public ReadProgress {
   public:
    void Measured(std::uint64_t size, bool stream) override;
    void Read(std::uint64_t bytes) override;
    TerminalProgress* owner = nullptr;
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stream{false};
    std::atomic<bool> draws{false};
    std::uint64_t began = 0;  // when the file began, on the line's clock
  };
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

  // The figures of the run now.
  ProgressFigures Figures();

  std::optional<ProgressLine> line_;  // none when nothing may be drawn
  bool shares_standard_output_ = false;
  std::vector<ProgressFile> files_;
  std::unique_ptr<FileReading[]> readings_;
  std::vector<std::size_t> begun_;  // files begun and not ended, in list order
  std::vector<bool> ended_;
  std::size_t first_open_ = 0;     // the earliest file not ended
  std::uint64_t total_ = 0;        // the sizes of all the files
  std::uint64_t ended_bytes_ = 0;  // the sizes of the files ended
  BlankingConsole messages_;
};

}  // namespace qel
