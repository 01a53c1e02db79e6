// What a terminal shows after the bytes a program wrote to it: a carriage
// return moves to the first column, a line feed to the next line, and every
// other byte takes the column under the cursor (the programs under test
// write no other control characters). Lines keep no trailing blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qel::testing {

class TerminalScreen {
 public:
  void Write(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        ++row_;
        if (row_ == lines_.size()) lines_.emplace_back();
      } else {
        std::string& line = lines_[row_];
        if (line.size() <= column_) line.resize(column_ + 1, ' ');
        line[column_++] = c;
      }
    }
  }

  // The lines from the first to the cursor's, without trailing blanks.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines = lines_;
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
  }

  std::size_t column() const { return column_; }

 private:
  std::vector<std::string> lines_ = {std::string()};
  std::size_t row_ = 0;
  std::size_t column_ = 0;
};

}  // namespace qel::testing
