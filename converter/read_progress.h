// What a run tells of its reading, for a display of its progress.
#pragma once

#include <cstdint>

namespace qel {

class ReadProgress {
 public:
  virtual ~ReadProgress() = default;
  // The source is open: its size in bytes, or a stream (`size` 0).
  virtual void Measured(std::uint64_t size, bool stream) = 0;
  // `bytes` of the source have been read so far, the header included.
  // Told after each read of samples, so it must be cheap.
  virtual void Read(std::uint64_t bytes) = 0;
};

// Tells nobody.
inline ReadProgress& NoReadProgress() {
  class Nobody final : public ReadProgress {
   public:
    void Measured(std::uint64_t /*size*/, bool /*stream*/) override {}
    void Read(std::uint64_t /*bytes*/) override {}
  };
  static Nobody nobody;
  return nobody;
}

}  // namespace qel
