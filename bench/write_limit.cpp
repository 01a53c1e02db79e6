// The write limit of the whole-run benchmark: the bytes of a finished
// output, held in memory, written to a new file in the run's requests of
// 802,816 bytes (16384 lines), and nothing else. No conversion of that text
// can end sooner on one file. It times its own writes, from the creation of
// the file to its close, and prints the seconds.
//
//   qel2txt_write_limit TEXT OUTPUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEXT OUTPUT\n", argv[0]);
    return 2;
  }
  constexpr std::size_t kRequest = 49 * 16384;
  std::vector<char> text;
  {
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
      std::perror(argv[1]);
      return 1;
    }
    std::vector<char> block(kRequest);
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), in)) > 0) {
      text.insert(text.end(), block.data(), block.data() + got);
    }
    std::fclose(in);
  }
  const auto start = std::chrono::steady_clock::now();
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) {
    std::perror(argv[2]);
    return 1;
  }
  for (std::size_t offset = 0; offset < text.size(); offset += kRequest) {
    const std::size_t size = text.size() - offset < kRequest ? text.size() - offset : kRequest;
    if (write(out, text.data() + offset, size) != static_cast<ssize_t>(size)) {
      std::perror(argv[2]);
      return 1;
    }
  }
  if (close(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f\n", seconds);
  return 0;
}
