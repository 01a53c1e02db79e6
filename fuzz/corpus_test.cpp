// Replays the committed fuzz corpus (and every crasher found so far) through
// the fuzzers' checks, in every build of the tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"

namespace qel::fuzz {
namespace {

using Check = std::string (*)(const std::uint8_t*, std::size_t);

void Replay(const char* directory, Check check) {
  const std::filesystem::path root = std::filesystem::path(QEL_FUZZ_CORPUS) / directory;
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  ASSERT_FALSE(inputs.empty()) << root;
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << path.filename();
  }
}

TEST(FuzzCorpus, FileNames) { Replay("file_names", CheckFileNames); }
TEST(FuzzCorpus, FormatScientific) { Replay("format_scientific", CheckFormatScientific); }
TEST(FuzzCorpus, Conversion) { Replay("conversion", CheckConversion); }

}  // namespace
}  // namespace qel::fuzz
