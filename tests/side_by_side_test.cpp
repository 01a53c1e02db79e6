// Files side by side are indistinguishable from one after the other: over
// layouts where files alias (one output named twice, by two spellings, by a
// link or a hard link, through an output folder that is a link; a source
// that is, or links to, an earlier file's output; failing files among
// them), plain, with -u and with --check, a run with -j 4 and -j 15 gives
// the messages, the status and every file's bytes that -j 1 gives.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_launcher.h"
#include "tests/support/recording.h"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry under `folder` as it stands: a link by its target, a file by
// its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = ReadFile(entry.path());
    }
  }
  return entries;
}

// What a run left: its status, its messages and every file.
struct Seen {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
};

class SideBySideTest : public ProgramDirectoryTest {
 protected:
  // Lays out `layout` in a folder of its own, runs the program there once
  // with -j 1 and `prepare` (none when empty), then with `-j jobs` and
  // `arguments`.
  Seen Run(const std::function<void(const fs::path&)>& layout,
           const std::vector<std::string>& prepare, const std::vector<std::string>& arguments,
           int jobs) {
    const fs::path folder = dir_ / ("run" + std::to_string(++runs_));
    fs::create_directories(folder);
    layout(folder);
    Launch launch = In({});
    launch.directory = folder;
    if (!prepare.empty()) {
      launch.arguments = {"-j", "1"};
      launch.arguments.insert(launch.arguments.end(), prepare.begin(), prepare.end());
      const Result prepared = RunProgram(launch);
      EXPECT_FALSE(prepared.hung);
    }
    launch.arguments = {"-j", std::to_string(jobs)};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    const Result result = RunProgram(launch);
    EXPECT_FALSE(result.hung);
    Seen seen{result.status, result.out, result.err, Snapshot(folder)};
    fs::remove_all(folder);
    return seen;
  }

  int runs_ = 0;
};

TEST_F(SideBySideTest, AliasesAsOneAfterTheOther) {
  const std::string big = Recording(EdgesThenRandom(40000, 11));  // three jobs
  const std::string small = Recording(EdgesThenRandom(1000, 12));
  const std::string other = Recording(EdgesThenRandom(2000, 13));
  const auto link = [](const fs::path& folder, const char* target, const char* name) {
    fs::create_symlink(target, folder / name);
  };
  struct Layout {
    std::function<void(const fs::path&)> make;
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Layout layouts[] = {
      {[&](const fs::path& f) { WriteFile(f / "a.qel", big); }, {"a", "a"}, "one name twice"},
      {[&](const fs::path& f) { WriteFile(f / "a.qel", big); },
       {"a.qel", "./a.qel", "a"},
       "three spellings of one output"},
      {[&](const fs::path& f) {
         WriteFile(f / "a.qel", big);
         WriteFile(f / "a.dat", small);
       },
       {"a.qel", "a.dat"},
       "two sources of one output"},
      {[&](const fs::path& f) {
         WriteFile(f / "a.qel", big);
         WriteFile(f / "b.qel", small);
         link(f, "a.txt", "b.txt");
       },
       {"a", "b"},
       "a later output that is a link to an earlier one"},
      {[&](const fs::path& f) {
         WriteFile(f / "a.qel", big);
         WriteFile(f / "c.qel", small);
         WriteFile(f / "a.txt", "old");
         fs::create_hard_link(f / "a.txt", f / "c.txt");
       },
       {"a", "c"},
       "a later output that is a hard link to an earlier one"},
      {[&](const fs::path& f) {
         WriteFile(f / "a.qel", big);
         WriteFile(f / "sub/a.qel", small);
         link(f, ".", "here");
       },
       {"-d", "here", "a.qel", "sub/a.qel"},
       "an output folder that is a link to the sources' folder"},
      {[&](const fs::path& f) {
         WriteFile(f / "x.qel", big);
         link(f, "x.txt", "y.dat");
       },
       {"x.qel", "y.dat"},
       "a source that links to the output an earlier file makes"},
      {[&](const fs::path& f) {
         WriteFile(f / "a.qel", big);
         WriteFile(f / "b.qel", small);
         WriteFile(f / "a.txt", "old text\r\n");
         fs::create_hard_link(f / "a.txt", f / "x.qel");
       },
       {"a.qel", "b.qel", "x.qel"},
       "a source that is an earlier file's old text, by a hard link"},
      {[&](const fs::path& f) {
         WriteFile(f / "x.qel", big);
         fs::create_directories(f / "sub");
         link(f / "sub", "..", "up");
       },
       {"x.qel", "sub/up/x.txt"},
       "a source that is an earlier output, through a link up the tree"},
      {[&](const fs::path& f) {
         WriteFile(f / "t.qel", "too small");
         WriteFile(f / "t.dat", other);
         WriteFile(f / "t.txt", "old");
       },
       {"t.qel", "missing", "t.dat", "t"},
       "an earlier file that fails before it makes its output, and one missing"},
      {[&](const fs::path& f) {
         WriteFile(f / "a.qel", big);
         WriteFile(f / "a.dat", big);
       },
       {"a.qel", "a.dat", "b"},
       "a copy of the source under another name"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.reason);
    struct Mode {
      std::vector<std::string> prepare;
      std::vector<std::string> options;
      const char* name;
    } const modes[] = {
        {{}, {}, "plain"},
        {{}, {"-u"}, "-u"},
        {layout.arguments, {"-u"}, "-u after a conversion"},
        {layout.arguments, {"--check"}, "--check after a conversion"},
    };
    for (const Mode& mode : modes) {
      SCOPED_TRACE(mode.name);
      std::vector<std::string> arguments = mode.options;
      arguments.insert(arguments.end(), layout.arguments.begin(), layout.arguments.end());
      const Seen alone = Run(layout.make, mode.prepare, arguments, 1);
      for (const int jobs : {4, 15}) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        const Seen side_by_side = Run(layout.make, mode.prepare, arguments, jobs);
        EXPECT_EQ(side_by_side.status, alone.status);
        EXPECT_EQ(side_by_side.out, alone.out);
        EXPECT_EQ(side_by_side.err, alone.err);
        EXPECT_EQ(side_by_side.files.size(), alone.files.size());
        for (const auto& [name, bytes] : alone.files) {
          const auto found = side_by_side.files.find(name);
          ASSERT_NE(found, side_by_side.files.end()) << name;
          EXPECT_TRUE(found->second == bytes) << name << ": " << found->second.size() << " bytes, "
                                              << bytes.size() << " one after the other";
        }
      }
    }
  }
}

}  // namespace
}  // namespace qel::testing
