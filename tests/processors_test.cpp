// The processors a run takes: the CPU quota read from folders laid out as
// /sys/fs/cgroup is (cgroup v2 and v1), the affinity mask within the quota
// rounded up, and --version's line that says what decided them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "command_line/run_program.h"
#include "command_line/version_text.h"
#include "platform/processor_limits.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_file_system.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A folder that stands for /sys/fs/cgroup, removed at the end of the test.
class CgroupFolder {
 public:
  // The random number in the name keeps test processes that run at the same time out of each
  // other's folders. The folder is made at once, so a case without files still hands the reader a
  // root that exists and is empty.
  CgroupFolder() {
    std::random_device seed;
    root_ = fs::temp_directory_path() / ("qel2txt_cgroup_" + std::to_string(seed()));
    fs::create_directories(root_);
  }
  // The overload that takes an error code reports a failed removal there instead of throwing; an
  // exception leaving a destructor would end the whole test program.
  ~CgroupFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Each object owns its folder on disk: a copy would remove the folder at its own end while the
  // first object still used it.
  CgroupFolder(const CgroupFolder&) = delete;
  CgroupFolder& operator=(const CgroupFolder&) = delete;

  // Writes `text` to the file at `path` below the root, its folders made.
  void Write(const std::string& path, const std::string& text) const {
    // `path` must be relative: joined to an absolute one, the root would be dropped and the file
    // would land outside the test's folder.
    const fs::path file = root_ / path;
    // Folders that are already there are no error, so the quota and the period file of one group
    // can be written one after the other.
    fs::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the quota is read. Binary mode keeps the line feeds as given.
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

// One file of a made-up cgroup tree; an aggregate, so that the tables below can list files as
// plain brace pairs.
struct File {
  std::string path;  // below the root
  std::string text;
};

// The quota as "QUOTA/PERIOD", or "none".
std::string Shown(const std::optional<CpuQuota>& quota) {
  // Quota and period are shown unreduced, so a comparison also tells which file decided:
  // 50000/20000 and 250000/100000 are both 2.5 processors but differ as text. "none" has no slash
  // and can not be mistaken for a quota.
  if (!quota) return "none";
  return std::to_string(quota->quota) + "/" + std::to_string(quota->period);
}

// The cgroup files hold what the kernel writes there, ending in a line feed.
TEST(CgroupCpuQuota, ReadsTheQuotaOfTheProcesssGroupAndOfTheGroupsAboveIt) {
  // `self` is handed over as text, so the cgroup of the test process itself plays no part. Where
  // several groups set a quota, the ratios are compared: 300000/100000 is 3 processors and
  // 50000/20000 is 2.5, so the second is expected. The refused quota of 409600000/100000 is
  // exactly 4096 processors, the edge of what counts as no limit.
  struct Case {
    std::vector<File> files;
    std::string self;  // /proc/self/cgroup
    std::string quota;
    const char* reason;
  } const cases[] = {
      // cgroup v2.
      {{{"cpu.max", "150000 100000\n"}},
       "0::/\n",
       "150000/100000",
       "v2, a container's own group at the root (docker run --cpus=1.5)"},
      {{{"cpu.max", "max 100000\n"}}, "0::/\n", "none", "v2, max: no limit"},
      {{}, "0::/\n", "none", "v2, the true root: no cpu.max"},
      {{{"kubepods/pod1/cpu.max", "200000 100000\n"}},
       "0::/kubepods/pod1\n",
       "200000/100000",
       "v2, the process's group below the root"},
      {{{"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
       "0::/a/b\n",
       "100000/100000",
       "v2, a parent's quota limits its children"},
      {{{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "50000 20000\n"}},
       "0::/a/b\n",
       "50000/20000",
       "v2, the smallest quota on the way decides, whatever its period"},
      {{{"cpu.max", "150000 100000\n"}},
       "0::/system.slice/docker-1.scope\n",
       "150000/100000",
       "v2, the group's folder is not there: the root's file counts"},
      {{{"cpu.max", "150000 100000\n"}},
       "",
       "150000/100000",
       "no /proc/self/cgroup: the root's file"},
      // cgroup v1.
      {{{"cpu,cpuacct/cpu.cfs_quota_us", "150000\n"},
        {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       "3:cpu,cpuacct:/\n",
       "150000/100000",
       "v1, cpu,cpuacct mounted together"},
      {{{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       "3:cpu,cpuacct:/\n",
       "none",
       "v1, -1: no limit"},
      {{{"cpu/docker/c1/cpu.cfs_quota_us", "250000\n"},
        {"cpu/docker/c1/cpu.cfs_period_us", "100000\n"},
        {"cpu/cpu.cfs_quota_us", "-1\n"},
        {"cpu/cpu.cfs_period_us", "100000\n"}},
       "5:memory:/docker/c1\n4:cpu:/docker/c1\n0::/\n",
       "250000/100000",
       "v1, the cpu controller's own line, below the mount"},
      {{{"cpu/cpu.cfs_quota_us", "150000\n"},
        {"cpu/cpu.cfs_period_us", "100000\n"},
        {"cpu.max", "400000 100000\n"}},
       "1:cpu:/\n0::/\n",
       "150000/100000",
       "hybrid: the cpu controller on v1 decides, not the v2 tree"},
      {{{"cpu.max", "400000 100000\n"}},
       "4:memory:/x\n0::/\n",
       "400000/100000",
       "v1 without the cpu controller: v2 has it"},
      // What is not a limit.
      {{{"cpu.max", "150000 0\n"}}, "0::/\n", "none", "a period of 0"},
      {{{"cpu.max", "150000 2000000\n"}}, "0::/\n", "none", "a period beyond the kernel's 1 s"},
      {{{"cpu.max", "409600000 100000\n"}}, "0::/\n", "none", "a quota of 4096 processors or more"},
      {{{"cpu.max", "1.5 100000\n"}}, "0::/\n", "none", "no whole number"},
      {{{"a/cpu.max", "150000 100000\n"}}, "0::/a/../a\n", "none", "a path that climbs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // A folder for each case: a cpu.max left from the case before would give a limit to a case
    // that expects none.
    const CgroupFolder folder;
    for (const File& file : c.files) folder.Write(file.path, file.text);
    EXPECT_EQ(Shown(CgroupCpuQuota(folder.root(), c.self)), c.quota);
  }
}

TEST(ProcessorsWithin, TheAffinityMaskWithinTheQuotaRoundedUp) {
  // The quota is divided by its period, rounded up, held to the affinity count and never below 1.
  // So 200001/100000 is 2.00001 and gives 3, 1000/100000 is 0.01 and gives 1, and 400000/100000 is
  // 4 but gives 1 where the mask has a single processor.
  struct Case {
    ProcessorLimits limits;
    unsigned processors;
    const char* reason;
  } const cases[] = {
      {{15, CpuQuota{150000, 100000}}, 2, "1.5 processors' quota: 2"},
      {{15, std::nullopt}, 15, "no quota: the affinity mask"},
      {{1, CpuQuota{400000, 100000}}, 1, "the affinity mask below the quota"},
      {{8, CpuQuota{200000, 100000}}, 2, "a whole quota"},
      {{8, CpuQuota{200001, 100000}}, 3, "a hair above a whole quota rounds up"},
      {{8, CpuQuota{1000, 100000}}, 1, "a hundredth of a processor: still 1"},
      {{0, std::nullopt}, 1, "no affinity known: at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(ProcessorsWithin(c.limits), c.processors);
  }
}

// The count from the folders, end to end: 2 for a quota of 1.5 in v1 and in
// v2, the affinity mask where there is none.
TEST(ProcessorsWithin, FromTheCgroupFolders) {
  // The last case names a v1 cpu controller whose files do not exist: that counts as no quota, and
  // the 15 of the mask stay.
  struct Case {
    std::vector<File> files;
    std::string self;
    unsigned processors;
  } const cases[] = {
      {{{"cpu.max", "150000 100000\n"}}, "0::/\n", 2},
      {{{"cpu,cpuacct/cpu.cfs_quota_us", "150000\n"},
        {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       "2:cpu,cpuacct:/\n",
       2},
      {{{"cpu.max", "max 100000\n"}}, "0::/\n", 15},
      {{}, "1:cpu:/\n0::/\n", 15},
  };
  for (const Case& c : cases) {
    // Two cases share the text "0::/\n"; the expected count in the failure, 2 or 15, tells them
    // apart.
    SCOPED_TRACE(c.self);
    const CgroupFolder folder;
    for (const File& file : c.files) folder.Write(file.path, file.text);
    // 15 stands for the affinity count, well above the quota's 2, so the result shows which of the
    // two decided.
    EXPECT_EQ(ProcessorsWithin({15, CgroupCpuQuota(folder.root(), c.self)}), c.processors);
  }
}

TEST(VersionLines, SayWhatARunTakesAndWhy) {
  // `processors` is given, not worked out from `limits`, so only the wording is tested here. A
  // `jobs` of 0 means no -j; any other count replaces the processors in the line, even above the
  // quota, as 6 does over 1.5. The quota is shown with at most six digits here: 1000/3000 becomes
  // 0.333333, and 200000/100000 a plain 2. Empty limits leave the part in parentheses out.
  struct Case {
    unsigned processors;
    ProcessorLimits limits;
    unsigned jobs;
    const char* line;
  } const cases[] = {
      {2,
       {15, CpuQuota{150000, 100000}},
       0,
       "processors: 2 (15 in the affinity mask, a CPU quota of 1.5)"},
      {15, {15, std::nullopt}, 0, "processors: 15 (15 in the affinity mask)"},
      {1,
       {4, CpuQuota{33333, 100000}},
       0,
       "processors: 1 (4 in the affinity mask, a CPU quota of 0.33333)"},
      {2,
       {4, CpuQuota{200000, 100000}},
       0,
       "processors: 2 (4 in the affinity mask, a CPU quota of 2)"},
      {1,
       {4, CpuQuota{1000, 3000}},
       0,
       "processors: 1 (4 in the affinity mask, a CPU quota of 0.333333)"},
      {3,
       {4, CpuQuota{250000, 100000}},
       0,
       "processors: 3 (4 in the affinity mask, a CPU quota of 2.5)"},
      {2,
       {15, CpuQuota{150000, 100000}},
       6,
       "processors: 6 (-j 6; 15 in the affinity mask, a CPU quota of 1.5)"},
      {4, {}, 0, "processors: 4"},
      {4, {}, 3, "processors: 3 (-j 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Whole vectors are compared, so a missing or an additional line fails as well as a wrong one.
    EXPECT_EQ(VersionLines(c.processors, c.limits, c.jobs),
              (std::vector<std::string>{"qel2txt " QEL2TXT_VERSION, c.line}));
  }
}

// --version prints what the host says of its processors, and -j over it.
TEST(VersionLines, ComeFromTheHost) {
  testing::MemoryFileSystem files;
  testing::FakeHost fake(files, 0, 2);
  // Set before the run, which takes the limits from the host.
  fake.host.processor_limits = {15, CpuQuota{150000, 100000}};
  EXPECT_EQ(RunProgram({"--version"}, fake.host), RunEnding::kNoFile);
  EXPECT_EQ(fake.out.text, "qel2txt " QEL2TXT_VERSION
                           "\r\nprocessors: 2 (15 in the affinity mask, a CPU quota of 1.5)\r\n");
  // A host of its own, so that its output holds the text of the second run alone.
  testing::FakeHost with_jobs(files, 0, 2);
  with_jobs.host.processor_limits = {15, std::nullopt};
  EXPECT_EQ(RunProgram({"-j", "4", "--version"}, with_jobs.host), RunEnding::kNoFile);
  EXPECT_EQ(with_jobs.out.text,
            "qel2txt " QEL2TXT_VERSION "\r\nprocessors: 4 (-j 4; 15 in the affinity mask)\r\n");
}

}  // namespace
}  // namespace qel
