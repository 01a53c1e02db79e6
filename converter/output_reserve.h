// The disk room of an output whose size is known: set aside ahead of the
// writes, which makes them cheaper for the file system, and given back by a
// run that ends early.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/file_system.h"

namespace qel {

// Room is set aside never more than kAhead beyond the text handed over, so
// that a run killed outright (or a power loss) leaves at most that much
// behind the end of the file. It is topped up once the text comes within
// kAhead - kStep of its end.
class OutputReserve {
 public:
  static constexpr std::uint64_t kAhead = std::uint64_t{64} << 20;
  static constexpr std::uint64_t kStep = std::uint64_t{32} << 20;

  // Sets the first room aside for a text of `text_size` bytes in `output`.
  void Start(FileSystem& files, FileHandle output, std::uint64_t text_size) {
    files_ = &files;
    output_ = output;
    text_size_ = text_size;
    Top();
  }
  // Counts the room a text of `text_size` bytes needs, setting none aside.
  void Count(std::uint64_t text_size) { text_size_ = text_size; }

  // The output has taken `count` more bytes.
  void HandedOver(std::uint64_t count) {
    handed_over_ += count;
    if (files_ != nullptr) Top();
  }

  // The bytes of the text that are neither written nor have their room set
  // aside.
  std::uint64_t Uncovered() const {
    return text_size_ - std::min(text_size_, std::max(reserved_end_, handed_over_));
  }

  // Gives back the room the text did not fill, while the output is open;
  // once only.
  void GiveBack() {
    if (files_ != nullptr) files_->ReleaseReserve(output_);
    files_ = nullptr;
  }
  // The text is complete: nothing to give back, and no room set aside any
  // more.
  void Complete() { files_ = nullptr; }

 private:
  // Sets more room aside where the text comes near the end of what is set
  // aside; once the host sets none, the writes take their room as they go,
  // and the room they still need stays counted (Uncovered).
  void Top() {
    if (refused_ || reserved_end_ >= text_size_ || reserved_end_ >= handed_over_ + kAhead - kStep) {
      return;
    }
    const std::uint64_t end = std::min(text_size_, handed_over_ + kAhead);
    if (!files_->Reserve(output_, reserved_end_, end - reserved_end_)) {
      refused_ = true;
      return;
    }
    reserved_end_ = end;
  }

  FileSystem* files_ = nullptr;  // set while room is set aside
  FileHandle output_;
  std::uint64_t text_size_ = 0;    // the size of the complete text
  std::uint64_t handed_over_ = 0;  // bytes the output has taken
  std::uint64_t reserved_end_ = 0;
  bool refused_ = false;  // the host set no room aside
};

}  // namespace qel
