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

// The samples' bytes as a sample file holds them behind its header.
inline std::vector<unsigned char> SampleBytes(const std::vector<std::int32_t>& samples) {
  std::vector<unsigned char> bytes(4 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      bytes[4 * i + static_cast<std::size_t>(b)] =
          static_cast<unsigned char>(static_cast<std::uint32_t>(samples[i]) >> (8 * b));
    }
  }
  return bytes;
}

}  // namespace qel::testing
