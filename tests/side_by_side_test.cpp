// Files side by side are indistinguishable from one after the other: over
// layouts where files alias (one output named twice, by two spellings, by a
// link or a hard link, through an output folder that is a link; a source
// that is, or links to, an earlier file's output; failing files among
// them), plain, with -u and with --check, a run with -j 4 and -j 15 gives
// the messages, the status and every file's bytes that -j 1 gives.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_launcher.h"
#include "tests/support/recording.h"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// A sanitizer's or an emulator's run is many times slower: fewer runs
// there, still side by side.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#if defined(QEL2TXT_EMULATED_TESTS)
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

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
  // Three jobs; two under a sanitizer or an emulator.
  const std::string big = Recording(EdgesThenRandom(kSanitized || kEmulated ? 20000 : 40000, 11));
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
      // Under a sanitizer or an emulator: the plain run and the check.
      if ((kSanitized || kEmulated) && !mode.options.empty() && mode.options[0] == "-u") continue;
      SCOPED_TRACE(mode.name);
      std::vector<std::string> arguments = mode.options;
      arguments.insert(arguments.end(), layout.arguments.begin(), layout.arguments.end());
      const Seen alone = Run(layout.make, mode.prepare, arguments, 1);
      for (const int jobs : {4, 15}) {
        if ((kSanitized || kEmulated) && jobs != 4) continue;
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

// A folder of recordings, most small, a few of several jobs, with an old
// text beside some.
void MakeFolder(const fs::path& folder, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = "r" + std::to_string(10 + i);
    const std::size_t samples = i % 9 == 4 ? 40000 : 300 * static_cast<std::size_t>(i);
    WriteFile(folder / (name + ".qel"),
              Recording(EdgesThenRandom(samples, static_cast<std::uint32_t>(i))));
    if (i % 4 == 0) WriteFile(folder / (name + ".txt"), "an old text\r\n");
  }
}

// Too few file handles, or threads: a run side by side converts what one
// after the other converts, and fails what it fails, with its messages.
TEST_F(SideBySideTest, FewHandlesOrThreadsAsOneAfterTheOther) {
  if (kEmulated) GTEST_SKIP() << "the limits fall on the emulator";
  const auto folder = [](const fs::path& f) { MakeFolder(f, 30); };
  struct Limit {
    rlim_t handles;
    rlim_t processes;  // of the unprivileged user the run is
    const char* reason;
  } const limits[] = {
      {4, RLIM_INFINITY, "no handle for an output"},
      {5, RLIM_INFINITY, "one for each"},
      {8, RLIM_INFINITY, "a few"},
      {16, RLIM_INFINITY, "a few more"},
      {RLIM_INFINITY, 1, "no thread beside the main one"},
      {RLIM_INFINITY, 3, "two threads beside it"},
  };
  for (const Limit& limit : limits) {
    // The sanitizers' runtime opens a pipe of its own for its checks: under
    // a limit of handles it finds none and reports what it could not check.
    if (kSanitized && limit.handles != RLIM_INFINITY) continue;
    SCOPED_TRACE(limit.reason);
    const auto run = [&](int jobs) {
      const fs::path f = dir_ / ("limited" + std::to_string(++runs_));
      fs::create_directories(f);
      fs::permissions(f, fs::perms::all);
      folder(f);
      Launch launch = In({"-j", std::to_string(jobs), "."});
      launch.directory = f;
      launch.open_files_limit = limit.handles;
      launch.process_limit = limit.processes;
      launch.unprivileged = limit.processes != RLIM_INFINITY;
      const Result result = RunProgram(launch);
      EXPECT_FALSE(result.hung);
      Seen seen{result.status, result.out, result.err, Snapshot(f)};
      fs::remove_all(f);
      return seen;
    };
    const Seen alone = run(1);
    for (const int jobs : {8, 15}) {
      if ((kSanitized || kEmulated) && jobs != 8) continue;
      SCOPED_TRACE("-j " + std::to_string(jobs));
      const Seen side_by_side = run(jobs);
      EXPECT_EQ(side_by_side.status, alone.status);
      EXPECT_EQ(side_by_side.out, alone.out);
      EXPECT_TRUE(side_by_side.files == alone.files);
    }
  }
}

// Tight address space: a run that cannot have the memory of a file says so
// and leaves its old text whole; one that can converts it. Nothing ends
// without a message where the program can still print its usage. A folder
// side by side converts every file under limits that hold one after the
// other.
TEST_F(SideBySideTest, TightMemoryLosesNothing) {
  if (kEmulated || kSanitized)
    GTEST_SKIP() << "the emulator or the sanitizer maps memory of its own";
  const std::vector<std::int32_t> samples = EdgesThenRandom(100000, 21);
  const std::string text_of = [&] {
    WriteFile(dir_ / "big.qel", Recording(samples));
    const Result made = RunProgram(In({"big"}));
    EXPECT_EQ(made.status, 0);
    return ReadFile(dir_ / "big.txt");
  }();
  for (rlim_t limit = 5 << 20; limit <= 10 << 20; limit += 256 << 10) {
    SCOPED_TRACE("address space " + std::to_string(limit));
    Launch launch = In({"big"});
    launch.address_space_limit = limit;
    const Result result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    // 127: the dynamic loader could not map the program's libraries.
    ASSERT_TRUE(result.status == 0 || result.status == 1 || result.status == 127) << result;
    EXPECT_TRUE(ReadFile(dir_ / "big.txt") == text_of) << "the old text whole, or made anew";
    if (result.status == 1 && result.out.empty()) {
      Launch usage = In({});
      usage.address_space_limit = limit;
      EXPECT_NE(RunProgram(usage).status, 0) << "no message where the usage prints";
    } else if (result.status == 1) {
      EXPECT_EQ(result.out, "Not enough memory for file big.qel\r\n");
    }
  }
  fs::create_directories(dir_ / "many");
  for (int i = 0; i < 20; ++i) {
    WriteFile(dir_ / "many" / ("r" + std::to_string(10 + i) + ".qel"), Recording(samples));
  }
  for (const rlim_t limit : {rlim_t{20} << 20, rlim_t{100} << 20, rlim_t{400} << 20}) {
    SCOPED_TRACE("address space " + std::to_string(limit));
    Launch launch = In({"-j", "15", "many"});
    launch.address_space_limit = limit;
    const Result result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result;
    for (int i = 0; i < 20; ++i) {
      const fs::path text = dir_ / "many" / ("r" + std::to_string(10 + i) + ".txt");
      EXPECT_TRUE(ReadFile(text) == text_of) << text;
      fs::remove(text);
    }
  }
}

// A small file system (a tmpfs the test mounts, as root) as the output
// folder: side by side, the same files fail with the same messages as one
// after the other, and an old text that one after the other keeps is kept.
TEST_F(SideBySideTest, AFullDiskAsOneAfterTheOther) {
  if (kEmulated) GTEST_SKIP() << "the emulator stands between the run and the file system";
  struct Disk {
    std::string size;                              // of the tmpfs
    std::vector<std::size_t> samples;              // of each recording r1, r2, …
    std::vector<std::pair<int, std::size_t>> old;  // an old text of so many bytes for rK
    int jobs;
    std::string reason;
  };
  std::vector<Disk> disks = {
      {"3m", {25000, 15000, 25000, 8000, 25000}, {{4, 1200000}}, 14, "an old text after big ones"},
      {"1m", {30000, 100}, {}, 2, "a new text behind one that fills the disk"},
      {"1m", {3000, 30000, 100, 2000}, {{3, 5000}, {4, 400000}}, 4, "old texts behind it"},
  };
  std::mt19937 random(17);
  for (int layout = 0; layout < (kSanitized ? 4 : 16); ++layout) {
    Disk disk{"2m", {}, {}, 8, "random layout " + std::to_string(layout)};
    const int files = 3 + static_cast<int>(random() % 6);
    for (int k = 1; k <= files; ++k) {
      disk.samples.push_back(random() % 3 == 0 ? random() % 40000 : random() % 8000);
      if (random() % 2 == 0) disk.old.emplace_back(k, random() % 1500000);
    }
    disks.push_back(disk);
  }
  const fs::path sources = dir_ / "sources";
  const fs::path small = dir_ / "small";
  fs::create_directories(sources);
  fs::create_directories(small);
  for (const Disk& disk : disks) {
    std::string layout = disk.reason + ": " + disk.size + ", samples";
    for (const std::size_t samples : disk.samples) layout += " " + std::to_string(samples);
    for (const auto& [k, bytes] : disk.old) {
      layout += ", r" + std::to_string(k) + ".txt of " + std::to_string(bytes);
    }
    SCOPED_TRACE(layout);
    std::vector<std::string> arguments = {"-d", small.string()};
    for (std::size_t k = 0; k < disk.samples.size(); ++k) {
      const std::string name = "r" + std::to_string(k + 1);
      WriteFile(sources / (name + ".qel"),
                Recording(EdgesThenRandom(disk.samples[k], static_cast<std::uint32_t>(k))));
      arguments.push_back((sources / name).string());
    }
    const auto run = [&](int jobs) {
      if (mount("tmpfs", small.c_str(), "tmpfs", 0, ("size=" + disk.size).c_str()) != 0) {
        return Seen{};
      }
      for (const auto& [k, bytes] : disk.old) {
        WriteFile(small / ("r" + std::to_string(k) + ".txt"), std::string(bytes, 'o'));
      }
      std::vector<std::string> with_jobs = {"-j", std::to_string(jobs)};
      with_jobs.insert(with_jobs.end(), arguments.begin(), arguments.end());
      const Result result = RunProgram(In(with_jobs));
      EXPECT_FALSE(result.hung);
      Seen seen{result.status, result.out, result.err, Snapshot(small)};
      umount2(small.c_str(), MNT_DETACH);
      return seen;
    };
    const Seen alone = run(1);
    if (alone.status == -1) GTEST_SKIP() << "a tmpfs can not be mounted here: the test needs root";
    const Seen side_by_side = run(disk.jobs);
    EXPECT_EQ(side_by_side.status, alone.status);
    EXPECT_EQ(side_by_side.out, alone.out);
    EXPECT_EQ(side_by_side.files.size(), alone.files.size());
    for (const auto& [name, bytes] : alone.files) {
      const auto found = side_by_side.files.find(name);
      ASSERT_NE(found, side_by_side.files.end()) << name;
      EXPECT_TRUE(found->second == bytes)
          << name << ": " << found->second.size() << " bytes, " << bytes.size() << " alone";
    }
    fs::remove_all(sources);
    fs::create_directories(sources);
  }
}

// A check never opens a text that is no regular file: a named pipe would
// hold it until a writer came.
TEST_F(SideBySideTest, ACheckNeverOpensAPipe) {
  WriteFile(dir_ / "h.qel", Recording(EdgesThenRandom(100, 3)));
  ASSERT_EQ(mkfifo((dir_ / "h.txt").c_str(), 0666), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check", "h.qel"}, std::vector<std::string>{"--check", "."}}) {
    Launch launch = In(arguments);
    launch.deadline = std::chrono::milliseconds(10000);
    const Result result = RunProgram(launch);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Can not open file " + std::string(arguments[1] == "." ? "./" : "") + "h.txt\r\n");
  }
}

}  // namespace
}  // namespace qel::testing
