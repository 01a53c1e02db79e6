// The progress line: while a run converts for longer than about a second,
// one line on the terminal of standard error, redrawn in place a few times
// a second, as `pv` and `dd status=progress` draw theirs:
//
//   ...ngs/2026-12-21/rec-0042.qel (3 of 40)  45%  212 MB/s  0:07 left
//
// the name of the earliest file not yet done (cut from the left to the
// terminal's width, so that its end shows), its place among several files,
// the share of the run's bytes read, the rate and the time left; for a
// stream, its bytes so far and the rate. The second's wait counts from the
// run's first file, so that a folder of files of under a second each shows
// its line too. It is blanked when the run ends and before any message.
// All of it is integer arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace qel {

// What the line tells.
struct ProgressFigures {
  std::string_view name;   // the earliest file not yet done
  std::size_t number = 1;  // its place among `count` (shown when count > 1)
  std::size_t count = 1;
  bool stream = false;        // that file is a source with no size: bytes and rate only
  std::uint64_t size = 0;     // the bytes of the run's sources
  std::uint64_t done = 0;     // of them, read so far (of a stream: its own)
  std::uint64_t elapsed = 0;  // milliseconds since the run (or the stream) began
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

class ProgressLine {
 public:
  // The first drawing comes this long after the run's first file began; the
  // line is then redrawn at most once per kRedraw, whatever it shows.
  static constexpr std::uint64_t kFirstDraw = 1000;
  static constexpr std::uint64_t kRedraw = 200;
  // The width taken when the terminal does not tell its own.
  static constexpr std::size_t kDefaultColumns = 80;

  // The line keeps clear of the terminal's last column, where a terminal
  // may wrap, and asks for its width at each drawing.
  ProgressLine(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}

  // Milliseconds on the line's clock.
  std::uint64_t Now() { return clock_.Milliseconds(); }
  // The run's first file begins: the second's wait counts from here.
  void BeginRun() {
    if (!run_begun_) run_start_ = Now();
    run_begun_ = true;
  }
  std::uint64_t RunStart() const { return run_start_; }
  // Whether a drawing is due now: a second into the run, and kRedraw after
  // the last. Cheap: one reading of the clock.
  bool Due();
  // Draws `figures` over what the line showed (its elapsed time is the
  // caller's). Called when Due.
  void Draw(const ProgressFigures& figures);
  // Blanks the line where it shows, and leaves the cursor at the start of
  // the blank line. The line comes back when next drawn.
  void Clear();

 private:
  // The widest line the terminal takes now.
  std::size_t Limit();

  Terminal& terminal_;
  Clock& clock_;
  std::uint64_t run_start_ = 0;  // when the run's first file began
  bool run_begun_ = false;
  std::uint64_t last_draw_ = 0;
  bool drawn_ = false;       // drawn at least once in this run
  std::size_t showing_ = 0;  // columns of text on the screen, 0 when blank
};

}  // namespace qel
