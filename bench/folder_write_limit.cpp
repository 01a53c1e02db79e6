// The write limit of a folder run: THREADS threads write COUNT new files of
// SIZE bytes each into FOLDER, from memory, in the run's requests of 802,816
// bytes (16384 lines); each file created, written and closed, the files
// taken in turn by whichever thread is free. No conversion of a folder of
// recordings into texts of that size can end sooner with that many
// processors. It times its own writes, from the first creation to the last
// close, and prints the seconds.
//
//   qel2txt_folder_write_limit THREADS SIZE COUNT FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s THREADS SIZE COUNT FOLDER\n", argv[0]);
    return 2;
  }
  const unsigned threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const std::size_t size = std::strtoull(argv[2], nullptr, 10);
  const std::size_t count = std::strtoull(argv[3], nullptr, 10);
  const std::string folder = argv[4];
  constexpr std::size_t kRequest = 49 * 16384;
  // A text of lines, as the run writes them; what the bytes are does not
  // matter to the file system.
  std::vector<char> text(size);
  for (std::size_t i = 0; i < size; ++i) text[i] = i % 49 == 47 ? '\r' : i % 49 == 48 ? '\n' : '1';
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> writers;
  for (unsigned t = 0; t < threads; ++t) {
    writers.emplace_back([&] {
      for (std::size_t file = next++; file < count && !failed; file = next++) {
        const std::string path = folder + "/limit-" + std::to_string(file) + ".txt";
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        bool ok = out >= 0;
        for (std::size_t offset = 0; ok && offset < size; offset += kRequest) {
          const std::size_t piece = size - offset < kRequest ? size - offset : kRequest;
          ok = write(out, text.data() + offset, piece) == static_cast<ssize_t>(piece);
        }
        if (out >= 0 && close(out) != 0) ok = false;
        if (!ok) {
          std::perror(path.c_str());
          failed = true;
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  if (failed) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f\n", seconds);
  return 0;
}
