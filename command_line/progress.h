// The progress line: while a file converts for longer than about a second,
// one line on the terminal of standard error, redrawn in place a few times
// a second, as `pv` and `dd status=progress` draw theirs:
//
//   ...ngs/2026-12-21/rec-0042.qel (3 of 40)  45%  212 MB/s  0:07 left
//
// the file's name (cut from the left to the terminal's width, so that its
// end shows), its place among several files, the share of the source read,
// the rate and the time left; for a stream, the bytes so far and the rate.
// The second's wait counts from the run's first file, so that a folder of
// files of under a second each shows its line too; once drawn, the line
// goes over from one file to the next. It is blanked when the last file
// ends, when a file fails or is broken off, and before any message. All of
// it is integer arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/read_progress.h"
#include "platform/terminal.h"

namespace qel {

// What the line tells of the file being converted.
struct ProgressFigures {
  std::string_view name;
  std::size_t number = 1;  // the file's place among `count` (shown when count > 1)
  std::size_t count = 1;
  bool stream = false;        // a source with no size: bytes and rate only
  std::uint64_t size = 0;     // the source's size in bytes
  std::uint64_t done = 0;     // bytes of the source read so far
  std::uint64_t elapsed = 0;  // milliseconds since the file began
};

struct ProgressText {
  std::string text;
  std::size_t columns = 0;  // the columns it takes on a terminal
};

// The line for `figures`, at most `limit` columns wide.
ProgressText ProgressTextOf(const ProgressFigures& figures, std::size_t limit);

// A byte count in decimal units: "999 B", "1.2 kB", "45.0 MB", "212 MB".
// Cut, never rounded up.
std::string ByteCountText(std::uint64_t bytes);

// Seconds as "m:ss" or, from an hour on, "h:mm:ss".
std::string DurationText(std::uint64_t seconds);

class ProgressLine final : public ReadProgress {
 public:
  // The first drawing comes this long after the run's first file began; the
  // line is then redrawn at most once per kRedraw, whichever file it shows.
  static constexpr std::uint64_t kFirstDraw = 1000;
  static constexpr std::uint64_t kRedraw = 200;
  // The width taken when the terminal does not tell its own.
  static constexpr std::size_t kDefaultColumns = 80;

  // The line keeps clear of the terminal's last column, where a terminal
  // may wrap, and asks for its width at each drawing.
  ProgressLine(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}

  // A file begins: its name as the user gave it, its place among `count`.
  // A line that shows stays until this file's first drawing covers it.
  void BeginFile(std::string_view name, std::size_t number, std::size_t count);
  // The source is open: its size, or a stream.
  void Measured(std::uint64_t size, bool stream) override;
  // `done` bytes of the source have been read; draws the line when it is
  // due. Cheap otherwise: one reading of the clock.
  void Read(std::uint64_t done) override;
  // Blanks the line where it shows, and leaves the cursor at the start of
  // the blank line. The file goes on: the line comes back when next due.
  void Clear();
  // The file has ended. With `next_follows` (it converted, and the run goes
  // on with the next file at once) the line stays for that file's drawing
  // to cover; otherwise it is blanked.
  void EndFile(bool next_follows);

 private:
  // The widest line the terminal takes now.
  std::size_t Limit();

  Terminal& terminal_;
  Clock& clock_;
  bool active_ = false;  // between BeginFile and EndFile
  std::string name_;
  ProgressFigures figures_;
  std::uint64_t start_ = 0;      // when this file began
  std::uint64_t run_start_ = 0;  // when the run's first file began
  bool run_begun_ = false;
  std::uint64_t last_draw_ = 0;
  bool drawn_ = false;       // drawn at least once in this run
  std::size_t showing_ = 0;  // columns of text on the screen, 0 when blank
};

}  // namespace qel
