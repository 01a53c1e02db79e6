// Collects the mismatches of a long comparison: counts them, reports the
// first ten with their inputs, and fails at the end when there was any.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qel::testing {

class Mismatches {
 public:
  void Compare(const std::string& got, const std::string& want, const std::string& input) {
    ++count_;
    if (got != want && ++failures_ <= 10) {
      ADD_FAILURE() << input << ": got \"" << got << "\", want \"" << want << "\"";
    }
  }
  void ExpectNone() const { EXPECT_EQ(failures_, 0) << "of " << count_ << " compared"; }

 private:
  int count_ = 0;
  int failures_ = 0;
};

}  // namespace qel::testing
