// Text as a terminal shows it: a name in a message or on the progress line
// must not move the cursor, erase a line, change colours or reorder what
// follows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace qel {

// One character of a text as a terminal shows it: its bytes, or "?".
struct Glyph {
  std::string_view text;
  std::size_t columns;
};

// The characters of `name` as a terminal shows them, in order. A control
// character (U+0000 to U+001F, U+007F, U+0080 to U+009F), a direction
// override or isolate (U+202A to U+202E, U+2066 to U+2069), U+FFFD and
// each byte that is not part of well-formed UTF-8 show as "?", one column;
// East Asian wide characters and emoji take two columns.
std::vector<Glyph> GlyphsOf(std::string_view name);

// `text` with each of its characters as GlyphsOf shows it.
std::string ShownOnTerminal(std::string_view text);

// Lines handed on to `inner`: through ShownOnTerminal where `inner` is a
// terminal, byte for byte otherwise (a file or a pipe gets a name exact,
// for scripts).
class TerminalSafeConsole final : public Console {
 public:
  explicit TerminalSafeConsole(Console& inner) : inner_(inner), terminal_(inner.IsTerminal()) {}
  void WriteLine(std::string_view text) override {
    if (terminal_) {
      inner_.WriteLine(ShownOnTerminal(text));
    } else {
      inner_.WriteLine(text);
    }
  }
  bool IsTerminal() override { return terminal_; }

 private:
  Console& inner_;
  bool terminal_;
};

}  // namespace qel
