// Writes a seeded sample file for the benchmarks: a 464-byte header of
// pseudo-random bytes, then COUNT signed 32-bit little-endian samples.
//
//   qel2txt_make_recording PATH COUNT [SEED] [KIND]
//
// KIND "random" (the default) draws every sample uniformly from the whole
// 32-bit range, so the ordinates cover every exponent the run can meet and
// no branch of the formatter is predictable. KIND "signal" writes what a
// 24-bit converter records: a damped oscillation plus noise, within
// +-2^23. KIND "probe" writes the samples that probe the arithmetic first
// (both ends of the range, the run's rounding cases), then COUNT drawn from
// the whole range and, every second one, shifted down to a small magnitude,
// where the exponent of the field changes; then 3 trailing bytes that are no
// sample. The same SEED always gives the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/random.h"

namespace {

using qel_bench::Random;

void PutLe32(unsigned char* out, std::uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

// A damped oscillation restarted every 5000 samples, with noise, in integer
// arithmetic: a rotation by a fixed angle in Q30, decayed per step.
struct Signal {
  std::int64_t c = 0, s = 0;
  std::uint64_t step = 0;
  std::int32_t Next(Random& random) {
    constexpr std::int64_t kCos = 1073720141;  // cos(2*pi/1000) in Q30
    constexpr std::int64_t kSin = 6746518;     // sin(2*pi/1000) in Q30
    if (step++ % 5000 == 0) {
      c = 7000000LL << 20;
      s = 0;
    }
    const std::int64_t nc = ((c >> 15) * kCos - (s >> 15) * kSin) >> 15;
    const std::int64_t ns = ((c >> 15) * kSin + (s >> 15) * kCos) >> 15;
    c = nc - (nc >> 11);
    s = ns - (ns >> 11);
    const std::int64_t noise = static_cast<std::int64_t>(random.Next() % 20001) - 10000;
    std::int64_t v = (c >> 20) + noise;
    if (v > 8388607) v = 8388607;
    if (v < -8388608) v = -8388608;
    return static_cast<std::int32_t>(v);
  }
};

// The samples at the edges of the arithmetic: zero and the smallest, 8 times
// the scale exactly, ordinates rounded to single precision (1000, 3886,
// 13847), exactly 1 and -1, 2^24 and beyond, both ends of the range.
constexpr std::int32_t kProbeEdges[] = {0,
                                        1,
                                        -1,
                                        2,
                                        -2,
                                        7,
                                        8,
                                        1000,
                                        -1000,
                                        3886,
                                        13847,
                                        8000000,
                                        -8000000,
                                        16777216,
                                        16777217,
                                        INT32_MAX,
                                        INT32_MIN,
                                        INT32_MAX - 1,
                                        INT32_MIN + 1};

std::int32_t ProbeSample(Random& random, std::uint64_t index) {
  const auto drawn = static_cast<std::int32_t>(static_cast<std::uint32_t>(random.Next() >> 32));
  if (index % 2 == 0) return drawn;
  return drawn >> (random.Next() % 31);  // arithmetic shift: the sign stays
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PATH COUNT [SEED] [random|signal|probe]\n", argv[0]);
    return 2;
  }
  const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
  Random random{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261221};
  const std::string kind = argc > 4 ? argv[4] : "random";
  if (kind != "random" && kind != "signal" && kind != "probe") {
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> block(464);
  for (std::size_t i = 0; i < block.size(); i += 4) {
    PutLe32(&block[i], static_cast<std::uint32_t>(random.Next()));
  }
  bool ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
  if (kind == "probe") {
    for (const std::int32_t edge : kProbeEdges) {
      PutLe32(block.data(), static_cast<std::uint32_t>(edge));
      ok = ok && std::fwrite(block.data(), 1, 4, out) == 4;
    }
  }
  Signal signal;
  std::uint64_t index = 0;
  block.resize(4 * 65536);
  for (std::uint64_t done = 0; ok && done < count;) {
    const std::size_t n = count - done < 65536 ? static_cast<std::size_t>(count - done) : 65536;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t v = 0;
      if (kind == "random") {
        v = static_cast<std::uint32_t>(random.Next() >> 32);
      } else if (kind == "signal") {
        v = static_cast<std::uint32_t>(signal.Next(random));
      } else {
        v = static_cast<std::uint32_t>(ProbeSample(random, index));
      }
      ++index;
      PutLe32(&block[4 * i], v);
    }
    ok = std::fwrite(block.data(), 4, n, out) == n;
    done += n;
  }
  if (kind == "probe") {
    const unsigned char trailing[] = {0x7F, 0x00, 0x80};  // no whole sample
    ok = ok && std::fwrite(trailing, 1, sizeof trailing, out) == sizeof trailing;
  }
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
