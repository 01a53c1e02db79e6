#include "command_line/terminal_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

namespace {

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

// Characters that would act on the terminal or on the text around them
// rather than show: the C1 controls (and DEL, and the C0 controls, which
// never come here), the direction overrides and isolates, which reorder
// the rest of a line, and U+FFFD, which stands for what could not be
// decoded (an unpaired surrogate of a Windows name among them).
bool ShownAsQuestionMark(std::uint32_t code) {
  return code < 0xA0 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
         code == 0xFFFD;
}

}  // namespace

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
    if (length == 0 || ShownAsQuestionMark(code)) {
      glyphs.push_back({"?", 1});
      at += std::max<std::size_t>(length, 1);
      continue;
    }
    glyphs.push_back({rest.substr(0, length), IsWide(code) ? 2U : 1U});
    at += length;
  }
  return glyphs;
}

std::string ShownOnTerminal(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const Glyph& glyph : GlyphsOf(text)) shown.append(glyph.text);
  return shown;
}

}  // namespace qel
