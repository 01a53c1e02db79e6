#include "command_line/progress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One character of a name as the line shows it.
struct Glyph {
  std::string_view text;
  std::size_t columns;
};

// Characters that East Asian scripts and emoji draw two columns wide.
bool IsWide(std::uint32_t code) {
  constexpr std::uint32_t kWide[][2] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
  };
  return std::any_of(std::begin(kWide), std::end(kWide),
                     [code](const auto& range) { return code >= range[0] && code <= range[1]; });
}

// The length of the well-formed UTF-8 sequence at the start of `text`, and
// its code point; 0 when it is not one.
std::size_t DecodeUtf8(std::string_view text, std::uint32_t& code) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte, narrower after some leads
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned next = byte(i);
    if (next < (i == 1 ? low : 0x80U) || next > (i == 1 ? high : 0xBFU)) return 0;
    code = (code << 6) | (next & 0x3FU);
  }
  return length;
}

// The characters of `name` as the line shows them. A control character
// (which would move the cursor or end the line) and a byte that begins no
// UTF-8 character show as "?", one column.
std::vector<Glyph> GlyphsOf(std::string_view name) {
  std::vector<Glyph> glyphs;
  std::size_t at = 0;
  while (at < name.size()) {
    const std::string_view rest = name.substr(at);
    std::uint32_t code = 0;
    const unsigned lead = static_cast<unsigned char>(rest.front());
    if (lead >= 0x20 && lead < 0x7F) {
      glyphs.push_back({rest.substr(0, 1), 1});
      ++at;
      continue;
    }
    const std::size_t length = lead >= 0x80 ? DecodeUtf8(rest, code) : 0;
    if (length == 0 || code < 0xA0) {  // C0 and C1 controls, DEL, broken bytes
      glyphs.push_back({"?", 1});
      at += std::max<std::size_t>(length, 1);
      continue;
    }
    glyphs.push_back({rest.substr(0, length), IsWide(code) ? 2U : 1U});
    at += length;
  }
  return glyphs;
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
