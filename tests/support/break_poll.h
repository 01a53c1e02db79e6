// A break for tests of the run: none, or one requested from the nth poll on;
// the polls are counted.
#pragma once

#include <atomic>

#include "converter/convert_file.h"

namespace qel::testing {

class CountingBreak final : public BreakPoll {
 public:
  // Requests the break from poll number `from` on (counted from 1); never
  // when `from` is 0.
  explicit CountingBreak(int from = 0) : from_(from) {}
  bool Requested() override {
    const int poll = ++polls_;
    return from_ > 0 && poll >= from_;
  }
  int polls() const { return polls_; }

 private:
  int from_;
  std::atomic<int> polls_{0};  // files side by side poll from their threads
};

}  // namespace qel::testing
