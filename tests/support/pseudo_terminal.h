// A new pseudo-terminal for tests: `columns` wide, 24 rows, raw, so that
// its master side reads the bytes exactly as they were written (no line
// ends translated).
#pragma once

#include <pty.h>
#include <termios.h>

#include <gtest/gtest.h>

namespace qel::testing {

inline void OpenRawTerminal(unsigned short columns, int& master, int& slave) {
  termios raw{};
  cfmakeraw(&raw);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, &size), 0);
}

}  // namespace qel::testing
