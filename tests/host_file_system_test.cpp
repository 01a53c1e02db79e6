// The host's file services when descriptors or memory run short: each
// opening call tells so by the file system's own code (a shortage, which
// others' giving back may end), changes nothing, leaves nothing open and
// never throws; once there is enough again, the same call succeeds.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "converter/output_file.h"
#include "platform/file_system.h"
#include "tests/support/failing_allocation.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using testing::FailingAllocations;

// A folder of its own with two recordings' names in it and an old text.
class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / (std::string("qel2txt_host_") + info->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const char* name : {"a.qel", "b.qel", "a.txt"}) {
      std::ofstream(folder_ / name, std::ios::binary) << name;
    }
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// Each opening call of the file services on a file or folder of the
// folder (`path`, the folder's own for FilesInFolder): its result, and
// whatever it opened closed again. Allocates nothing of its own.
struct OpeningCall {
  const char* name;
  const char* path;
  FileError (*call)(FileSystem& files, const std::string& path);
};

FileError CloseOpened(FileSystem& files, FileError error, FileHandle file) {
  if (error == 0) static_cast<void>(files.Close(file));
  return error;
}

// The output's making and claiming: opened or made, locked and cut.
FileError MakeText(FileSystem& files, const std::string& path) {
  MadeOutput made;
  FileError error = MakeOutputFile(files, path, FileHandle{}, nullptr, {}, false, made);
  if (error == 0) error = ClaimOutputFile(files, made, 0);  // closes what it refuses
  return error == 0 ? CloseOpened(files, error, made.file) : error;
}

const OpeningCall kOpeningCalls[] = {
    {"Open", "a.qel",
     [](FileSystem& files, const std::string& path) {
       FileHandle file;
       FileExtent extent;
       return CloseOpened(files, files.Open(path, file, extent), file);
     }},
    {"OpenShared", "a.qel",
     [](FileSystem& files, const std::string& path) {
       FileHandle file;
       return CloseOpened(files, files.OpenShared(path, file), file);
     }},
    {"MakeOutputFile of an old text", "a.txt", MakeText},
    {"MakeOutputFile of a new text", "b.txt", MakeText},
    {"FilesInFolder", "",
     [](FileSystem& files, const std::string& path) {
       std::vector<FolderEntry> entries;
       const FileError error = files.FilesInFolder(path, ".qel", entries);
       return error == 0 && entries.size() != 2 ? FileError{-100} : error;  // -100: not all found
     }},
};

#if !defined(_WIN32)
// What the folder holds, name by name with the bytes of each.
std::vector<std::string> Contents(const fs::path& folder) {
  std::vector<std::string> contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    contents.push_back(entry.path().filename().string() + "=" + bytes);
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

// The lowest descriptor free: the same before and after a call that leaves
// nothing open.
int LowestFreeDescriptor() {
  const int fd = dup(STDERR_FILENO);
  close(fd);
  return fd;
}

// With every descriptor the process may have in use, each opening call
// fails with kErrorNoDescriptor and changes nothing; with descriptors given
// back, it succeeds.
TEST_F(HostFolder, NoDescriptorLeftIsAShortage) {
#if defined(QEL2TXT_EMULATED_TESTS)
  GTEST_SKIP() << "the emulator stands between the program and its descriptors";
#endif
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // Each call made once while descriptors are free, on a folder that is
  // not there: UndefinedBehaviorSanitizer checks an object's type at its
  // first calls with a pipe of its own.
  for (const OpeningCall& opening : kOpeningCalls) {
    EXPECT_NE(opening.call(HostFileSystem(), (folder_ / "none" / opening.path).string()), 0);
  }
  for (const OpeningCall& opening : kOpeningCalls) {
    SCOPED_TRACE(opening.name);
    const std::vector<std::string> contents = Contents(folder_);
    // The limit just above the descriptors in use, and the rest taken.
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor() + 4);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> taken;
    taken.reserve(8);
    for (int fd = dup(STDERR_FILENO); fd != -1; fd = dup(STDERR_FILENO)) taken.push_back(fd);
    const std::string path = (folder_ / opening.path).string();
    const FileError error = opening.call(HostFileSystem(), path);
    for (const int fd : taken) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(error, kErrorNoDescriptor);
    EXPECT_TRUE(IsShortage(error));
    EXPECT_EQ(Contents(folder_), contents);
    EXPECT_EQ(opening.call(HostFileSystem(), path), 0);
  }
}
#endif

// Each allocation of an opening call failing in turn (the services' own
// memory: a path's host form, a listing's names): the call tells
// kErrorNoMemory or succeeds, never throws, and leaves nothing open.
TEST_F(HostFolder, NoMemoryForTheCallIsAShortage) {
  for (const OpeningCall& opening : kOpeningCalls) {
    SCOPED_TRACE(opening.name);
    const std::string path = (folder_ / opening.path).string();
    bool done = false;
    for (std::uint64_t nth = 1; nth <= 100 && !done; ++nth) {
#if !defined(_WIN32)
      const int lowest_free = LowestFreeDescriptor();
#endif
      FileError error = 0;
      bool thrown = false;
      bool failed = false;
      {
        const FailingAllocations failing({.nth = nth});
        try {
          error = opening.call(HostFileSystem(), path);
        } catch (...) {
          thrown = true;
        }
        failed = failing.failed();
      }
      EXPECT_FALSE(thrown) << "allocation " << nth;
      EXPECT_TRUE(error == 0 || (failed && error == kErrorNoMemory))
          << "allocation " << nth << ": " << error;
#if !defined(_WIN32)
      EXPECT_EQ(LowestFreeDescriptor(), lowest_free) << "allocation " << nth;
#endif
      done = !failed;
    }
    EXPECT_TRUE(done);
  }
}

// A source is measured as it opens and read from any offset with no call
// that positions it: up to its end, and nothing from beyond it.
TEST_F(HostFolder, ASourceIsMeasuredAsItOpensAndReadFromAnyOffset) {
  std::ofstream(folder_ / "c.qel", std::ios::binary) << "0123456789";
  FileSystem& files = HostFileSystem();
  FileHandle file;
  FileExtent extent;
  ASSERT_EQ(files.Open((folder_ / "c.qel").string(), file, extent), 0);
  EXPECT_FALSE(extent.stream);
  EXPECT_EQ(extent.size, 10U);
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    const char* expected;
  };
  for (const Case& c : {Case{6, 8, "6789"}, Case{2, 3, "234"}, Case{10, 8, ""}, Case{99, 8, ""}}) {
    char bytes[8] = {};
    std::size_t got = 99;
    EXPECT_EQ(files.ReadAt(file, c.offset, bytes, c.size, got), 0) << c.offset;
    EXPECT_EQ(std::string(bytes, got), c.expected) << c.offset;
  }
  EXPECT_EQ(files.Close(file), 0);
}

}  // namespace
}  // namespace qel
