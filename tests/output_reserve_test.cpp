// The output's disk room: the run sets aside the room of the text ahead of
// its writes, never more than 64 MiB beyond what the file holds, and gives
// back what it did not fill when it ends early; the host's file services do
// both without changing the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/convert_file.h"
#include "converter/output_file.h"
#include "lines/sample_lines.h"
#include "platform/file_system.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_run.h"
#include "tests/support/recording.h"

namespace qel {
namespace {

using testing::FileKind;
using testing::MemoryFileSystem;

constexpr std::uint64_t kAheadLimit = std::uint64_t{64} << 20;

// A memory file system that records the hints it is given: the room set
// aside must follow on from the room before it and stay within the limit
// beyond what the output holds at that moment.
class HintedFileSystem : public MemoryFileSystem {
 public:
  bool Reserve(FileHandle, std::uint64_t offset, std::uint64_t length) override {
    EXPECT_EQ(offset, reserved) << "room set aside with a gap or twice";
    EXPECT_LE(offset + length, File("s.txt").bytes.size() + kAheadLimit);
    reserved = offset + length;
    ++reserve_calls;
    return true;
  }
  void ReleaseReserve(FileHandle) override { ++releases; }
  std::uint64_t reserved = 0;
  int reserve_calls = 0;
  int releases = 0;
};

TEST(OutputRoom, TheRunReservesTheWholeTextAndGivesBackWhatAnEarlyEndLeaves) {
  struct Case {
    FileKind output;
    std::size_t samples;
    bool read_error;
    std::size_t capacity;
    int break_after;  // polls before a break; -1 for none
    int status;
    int releases;
    const char* reason;
  } const cases[] = {
      {FileKind::kRegular, 3000, false, SIZE_MAX, -1, kExitComplete, 0, "complete: all room used"},
      {FileKind::kRegular, 40000, false, SIZE_MAX, 1, kExitBreak, 1, "break: room given back"},
      {FileKind::kRegular, 40000, true, SIZE_MAX, -1, kExitFailure, 1,
       "read error behind the first job: given back"},
      {FileKind::kRegular, 3000, false, 4096, -1, kExitFailure, 1, "disk full: given back"},
      {FileKind::kRegular, 3000, false, 140000, -1, kExitFailure, 1,
       "disk full in the last piece, at the end of the run: given back"},
      {FileKind::kPipe, 3000, false, SIZE_MAX, -1, kExitComplete, 0, "a pipe gets no room"},
      {FileKind::kRegular, 2000000, false, SIZE_MAX, -1, kExitComplete, 0,
       "98 MB of text: the room follows the writes, at most 64 MiB ahead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    HintedFileSystem files;
    testing::MemoryFile& source =
        files.Add("s.qel", testing::Recording(testing::LongSamples(c.samples), 3));
    if (c.read_error) source.read_error_at = testing::SampleOffset(20000);
    testing::MemoryFile& output = files.Add("s.txt", "", c.output);
    output.capacity = c.capacity;
    testing::MemoryRun run;
    run.break_from_poll = c.break_after < 0 ? 0 : c.break_after + 1;
    EXPECT_EQ(testing::ConvertInMemory(files, run).status, c.status);
    if (c.output == FileKind::kRegular && c.status == kExitComplete) {
      EXPECT_EQ(files.reserved, c.samples * kLineSize) << "the whole text, and no more";
    }
    if (c.output != FileKind::kRegular) {
      EXPECT_EQ(files.reserve_calls, 0);
    }
    if (c.samples * kLineSize > kAheadLimit) {
      EXPECT_GT(files.reserve_calls, 1);
    }
    EXPECT_EQ(files.releases, c.releases);
  }
}

// Blocks of 512 bytes the file takes on disk.
std::uint64_t DiskBlocks(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) : 0;
}

TEST(OutputRoom, TheHostSetsRoomAsideAndGivesItBackWithoutChangingTheFile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qel2txt_room_" + std::to_string(getpid())))
          .string();
  FileSystem& files = HostFileSystem();
  MadeOutput made;
  ASSERT_EQ(MakeOutputFile(files, path, FileHandle{}, nullptr, {}, false, made), 0);
  ASSERT_EQ(ClaimOutputFile(files, made, 0), 0);
  EXPECT_FALSE(made.facts.line_device);
  const FileHandle file = made.file;
  constexpr std::uint64_t kRoom = 8 << 20;
  files.Reserve(file, 0, kRoom);
  const bool reserved = DiskBlocks(path) * 512 >= kRoom;
  std::size_t written = 0;
  EXPECT_EQ(files.Write(file, "0123456789", 10, written), 0);
  files.ReleaseReserve(file);
  EXPECT_LT(DiskBlocks(path) * 512, std::uint64_t{1} << 20) << "room beyond the end kept";
  EXPECT_EQ(files.Close(file), 0);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "0123456789");
  std::filesystem::remove(path);
  if (!reserved) GTEST_SKIP() << "this file system sets no room aside; only the file was checked";
}

}  // namespace
}  // namespace qel
