// The converter as a user would write it by hand with stdio: fread of the
// samples, fprintf("%23.14LE") of long double. It is the speed reference of
// the whole-run benchmark only. Its text differs from qel2txt's (two
// exponent digits instead of four, the C library's correctly rounded digits
// instead of the 18-digit procedure), so its output is never compared.
//
//   qel2txt_stdio_peer SOURCE OUTPUT
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr || std::fseek(in, 464, SEEK_SET) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const float scale = 1.25E-7f;
  std::int32_t samples[4096];
  std::int64_t counter = 0;
  std::size_t got;
  while ((got = std::fread(samples, sizeof samples[0], 4096, in)) > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      const long double x = static_cast<long double>(counter) / 1000.0L;
      const float y = static_cast<float>(static_cast<long double>(samples[i]) * scale);
      std::fprintf(out, "%23.14LE,%23.14LE\r\n", x, static_cast<long double>(y));
      counter += 20;
    }
  }
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
