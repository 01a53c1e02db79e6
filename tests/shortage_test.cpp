// A run that runs short of file handles or memory with files side by side
// loses nothing and ends as one after the other would: a file that lacks
// them waits until the files before it are done and those after it let go,
// then tries again; one that still lacks them is reported, saying which,
// with its old text whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "command_line/run_ending.h"
#include "command_line/run_program.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_program.h"
#include "tests/support/recording.h"

namespace qel::testing {
namespace {

// A folder of recordings: two of three jobs and small ones, some with an
// old text beside them.
struct Folder {
  std::vector<std::string> names;
  std::map<std::string, std::string> texts;  // each text as the run makes it
  std::map<std::string, std::string> old;    // the old texts
};

Folder MakeFolder(MemoryFileSystem& files, std::size_t count) {
  Folder folder;
  files.Add("d", "", FileKind::kDirectory);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "d/r" + std::to_string(10 + i);
    const std::vector<std::int32_t> samples =
        EdgesThenRandom(i % 5 == 1 ? 40000 : 50 * i, static_cast<std::uint32_t>(i));
    files.Add(name + ".qel", Recording(samples));
    folder.names.push_back(name);
    folder.texts[name + ".txt"] = ExpectedText(samples);
    if (i % 3 == 0) {
      folder.old[name + ".txt"] = "an old text " + std::to_string(i);
      files.Add(name + ".txt", folder.old[name + ".txt"]);
    }
  }
  return folder;
}

// What a run left: its status and messages, and every text.
struct Seen {
  int status = -1;
  std::string out;
  std::map<std::string, std::string> texts;
  int open_handles = -1;
};

Seen RunFolder(std::size_t count, unsigned jobs,
               const std::function<void(MemoryFileSystem&)>& limit) {
  MemoryFileSystem files;
  const Folder folder = MakeFolder(files, count);
  limit(files);
  const ProgramOutcome outcome = RunInMemory({"-j", std::to_string(jobs), "d"}, files);
  Seen seen{outcome.status, outcome.out, {}, files.open_handles()};
  for (const auto& [text, bytes] : folder.texts) {
    if (files.Exists(text)) seen.texts[text] = files.File(text).bytes;
  }
  return seen;
}

// Few handles: side by side, every file is converted where one after the
// other converts it, and a file that lacks a handle even alone says so.
TEST(ShortageTest, FewHandlesAsOneAfterTheOther) {
  for (const int handles : {1, 2, 3, 4, 6, 9}) {
    SCOPED_TRACE(std::to_string(handles) + " handles");
    const auto limit = [handles](MemoryFileSystem& files) { files.handle_limit = handles; };
    const Seen alone = RunFolder(12, 1, limit);
    for (const unsigned jobs : {4U, 8U}) {
      SCOPED_TRACE("-j " + std::to_string(jobs));
      const Seen side_by_side = RunFolder(12, jobs, limit);
      EXPECT_EQ(side_by_side.status, alone.status);
      EXPECT_EQ(side_by_side.out, alone.out);
      EXPECT_TRUE(side_by_side.texts == alone.texts);
      EXPECT_EQ(side_by_side.open_handles, 0);
    }
    if (handles >= 2) {
      EXPECT_EQ(alone.status, 0) << alone.out;
    } else {
      EXPECT_NE(alone.out.find("No free file handle for file d/r10.txt"), std::string::npos)
          << alone.out;
    }
  }
}

// The Nth allocation of a run fails, N = 1, 2, … until a run makes no
// allocation that fails: every run ends with its messages and status, or
// converts; nothing is left open; each text is new and whole, or (where its
// file was reported) its old text whole or a prefix of its new text in
// whole requests' blocks.
TEST(ShortageTest, AnAllocationThatFailsLosesNothing) {
  for (const unsigned jobs : {1U, 4U}) {
    SCOPED_TRACE("-j " + std::to_string(jobs));
    bool completed = false;
    for (std::uint64_t n = 1; n < 20000 && !completed; ++n) {
      MemoryFileSystem files;
      const Folder folder = MakeFolder(files, 6);
      // The fakes take what they need before the failures begin.
      FakeHost fake(files, 0, 4);
      fake.out.text.reserve(1 << 16);
      const std::vector<std::string> arguments = {"-j", std::to_string(jobs), "d"};
      ProgramOutcome outcome;
      {
        const FailingAllocations failing({.nth = n});
        outcome.status = ExitStatus(RunProgram(arguments, fake.host));
        completed = !failing.failed();
      }
      outcome.out = fake.out.text;
      SCOPED_TRACE("allocation " + std::to_string(n) + " failed: " + outcome.out);
      ASSERT_EQ(files.open_handles(), 0);
      ASSERT_TRUE(outcome.status == 0 || outcome.status == 1);
      for (const std::string& name : folder.names) {
        const std::string text = name + ".txt";
        const std::string& expected = folder.texts.at(text);
        // A run that lacked memory of its own (its list, say) tells so once.
        const bool reported = outcome.out.find(name) != std::string::npos ||
                              outcome.out.starts_with("Not enough memory\r\n");
        if (!files.Exists(text)) {
          ASSERT_TRUE(reported && folder.old.count(text) == 0) << text;
          continue;
        }
        const std::string& bytes = files.File(text).bytes;
        if (!reported) {
          ASSERT_TRUE(bytes == expected) << text;
          continue;
        }
        const auto old = folder.old.find(text);
        const bool as_it_was = old != folder.old.end() && bytes == old->second;
        const bool prefix = bytes.size() % 128 == 0 && bytes.size() <= expected.size() &&
                            expected.compare(0, bytes.size(), bytes) == 0;
        ASSERT_TRUE(as_it_was || prefix || bytes == expected) << text;
      }
    }
    EXPECT_TRUE(completed) << "a run whose allocations all succeed";
  }
}

}  // namespace
}  // namespace qel::testing
