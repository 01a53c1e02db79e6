// splitmix64: a small, fast, seeded generator, good enough to spread samples
// and values over their ranges; the same seed gives the same sequence.
#pragma once

#include <cstdint>

namespace qel_bench {

struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

}  // namespace qel_bench
