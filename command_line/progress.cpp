#include "command_line/progress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/terminal_text.h"
#include "x87/uint128.h"

namespace qel {

namespace {

// a * b / c (c > 0) for any 64-bit a and b, cut or, with `up`, rounded up;
// a quotient beyond 64 bits gives 2^64 - 1.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool up = false) {
  const Uint128 product = Uint128(a) * Uint128(b);
  Uint128 quotient = product / Uint128(c);
  if (up && quotient * Uint128(c) != product) quotient += Uint128(1);
  return quotient > Uint128(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(quotient);
}

}  // namespace

std::string ByteCountText(std::uint64_t bytes) {
  constexpr std::string_view kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  std::uint64_t scale = 1;  // 1000^unit
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1000) {
    scale *= 1000;
    ++unit;
  }
  if (unit == 0) return std::to_string(bytes) + " B";
  // Tenths of the unit, shown below 100 units.
  const std::uint64_t tenths = bytes / (scale / 10);
  std::string text = tenths < 1000 ? std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)
                                   : std::to_string(bytes / scale);
  return text + " " + std::string(kUnits[unit]);
}

std::string DurationText(std::uint64_t seconds) {
  const auto two_digits = [](std::uint64_t value) {
    return std::string(value < 10 ? "0" : "") + std::to_string(value);
  };
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  if (hours == 0) return std::to_string(minutes) + ":" + two_digits(seconds % 60);
  return std::to_string(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds % 60);
}

ProgressText ProgressTextOf(const ProgressFigures& figures, std::size_t limit) {
  // Step 1: the figures behind the name, all of them ASCII.
  std::string place;
  if (figures.count > 1) {
    place = " (" + std::to_string(figures.number) + " of " + std::to_string(figures.count) + ")";
  }
  std::string tail;
  const std::uint64_t rate = figures.elapsed > 0 ? MulDiv(figures.done, 1000, figures.elapsed) : 0;
  if (figures.stream) {
    tail = "  " + ByteCountText(figures.done);
    if (figures.elapsed > 0) tail += "  " + ByteCountText(rate) + "/s";
  } else {
    const std::uint64_t done = std::min(figures.done, figures.size);
    const std::uint64_t percent = figures.size == 0 ? 100 : MulDiv(done, 100, figures.size);
    tail = "  " + std::to_string(percent) + "%";
    if (figures.elapsed > 0 && done > 0) {
      // The rest at the rate so far, in whole seconds rounded up: what is
      // not done never shows as 0:00.
      const std::uint64_t left = MulDiv(figures.size - done, figures.elapsed, done, true);
      tail +=
          "  " + ByteCountText(rate) + "/s  " + DurationText(MulDiv(left, 1, 1000, true)) + " left";
    }
  }

  // Step 2: the name, whole when it fits, otherwise its end behind "...".
  const std::vector<Glyph> glyphs = GlyphsOf(figures.name);
  std::size_t name_columns = 0;
  for (const Glyph& glyph : glyphs) name_columns += glyph.columns;
  const std::size_t fixed = place.size() + tail.size();
  ProgressText line;
  std::size_t first = 0;  // the first glyph shown
  if (name_columns + fixed > limit) {
    constexpr std::string_view kCut = "...";
    if (limit < fixed + kCut.size() + 1) {
      // Step 3: a terminal too narrow for any of the name gets the figures,
      // as many as fit.
      std::string figures_only = (place.empty() ? tail.substr(2) : place.substr(1) + tail);
      figures_only.resize(std::min(figures_only.size(), limit));
      line.columns = figures_only.size();
      line.text = std::move(figures_only);
      return line;
    }
    const std::size_t room = limit - fixed - kCut.size();
    first = glyphs.size();
    std::size_t kept = 0;
    while (first > 0 && kept + glyphs[first - 1].columns <= room) kept += glyphs[--first].columns;
    line.text = kCut;
    name_columns = kept + kCut.size();
  }
  for (std::size_t i = first; i < glyphs.size(); ++i) line.text.append(glyphs[i].text);
  line.text += place;
  line.text += tail;
  line.columns = name_columns + fixed;
  return line;
}

void ProgressLine::BeginFile(std::string_view name, std::size_t number, std::size_t count) {
  active_ = true;
  name_ = name;
  figures_ = ProgressFigures{};
  figures_.number = number;
  figures_.count = count;
  start_ = clock_.Milliseconds();
  if (!run_begun_) {
    run_begun_ = true;
    run_start_ = start_;
  }
}

void ProgressLine::Measured(std::uint64_t size, bool stream) {
  figures_.size = size;
  figures_.stream = stream;
}

void ProgressLine::Read(std::uint64_t done) {
  figures_.done = done;
  if (!active_) return;
  const std::uint64_t now = clock_.Milliseconds();
  if (now - run_start_ < kFirstDraw || (drawn_ && now - last_draw_ < kRedraw)) return;
  drawn_ = true;
  last_draw_ = now;
  const std::size_t limit = Limit();
  if (limit == 0) return;
  figures_.name = name_;
  figures_.elapsed = now - start_;
  const ProgressText line = ProgressTextOf(figures_, limit);
  // Over the line before, from its first column; blanks where that one was
  // longer, as far as the terminal is wide now.
  std::string drawing = "\r" + line.text;
  const std::size_t covered = std::min(showing_, limit);
  if (covered > line.columns) drawing.append(covered - line.columns, ' ');
  if (terminal_.Write(drawing)) showing_ = line.columns;
}

void ProgressLine::Clear() {
  if (showing_ == 0) return;
  std::string blank = "\r";
  blank.append(std::min(showing_, Limit()), ' ');
  blank += '\r';
  terminal_.Write(blank);
  showing_ = 0;
}

std::size_t ProgressLine::Limit() {
  const std::size_t columns = terminal_.Columns();
  return (columns == 0 ? kDefaultColumns : columns) - 1;
}

void ProgressLine::EndFile(bool next_follows) {
  if (!next_follows) Clear();
  active_ = false;
}

}  // namespace qel
