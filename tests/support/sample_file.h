// Sample files for tests: a header of 464 bytes that the program never
// reads, then the samples, 4 bytes each, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::testing {

inline constexpr std::size_t kHeader = 464;
inline constexpr std::size_t kSampleBytes = 4;

// Where sample `index` starts in a sample file.
inline constexpr std::uint64_t SampleOffset(std::uint64_t index) {
  return kHeader + kSampleBytes * index;
}

// A sample file: a header of non-zero bytes (never read as samples), the
// samples, then `trailing` bytes that are no whole sample.
inline std::string Recording(const std::vector<std::int32_t>& samples, std::size_t trailing = 0) {
  std::string bytes(kHeader, '\xA5');
  for (const std::int32_t s : samples) {
    const auto u = static_cast<std::uint32_t>(s);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((u >> shift) & 0xFF);
  }
  bytes.append(trailing, '\x7F');
  return bytes;
}

}  // namespace qel::testing
