#include "platform/processor_limits.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

namespace {

// The kernel's bounds of a quota's period: 1 ms to 1 s.
constexpr std::uint64_t kLongestPeriod = 1'000'000;
// A quota of more processors than a run ever takes (-j's most) limits
// nothing; below it, quota × period stays far inside 64 bits.
constexpr std::uint64_t kMostProcessors = 4096;

// The first bytes of a small file (the cgroup files hold one line), or
// nothing when it cannot be opened.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  char buffer[128];
  const std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
  static_cast<void>(std::fclose(file));
  return std::string(buffer, length);
}

// The text up to the first blank or line end.
std::string_view FirstWord(std::string_view text, std::size_t from = 0) {
  if (from > text.size()) return {};
  text.remove_prefix(from);
  const std::size_t end = text.find_first_of(" \t\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// A whole number of decimal digits, at most 18 of them.
std::optional<std::uint64_t> WholeNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return value;
}

// A quota that limits something: a period the kernel allows and a quota of
// fewer processors than a run ever takes.
std::optional<CpuQuota> Limiting(std::optional<std::uint64_t> quota,
                                 std::optional<std::uint64_t> period) {
  if (!quota || !period || *quota == 0 || *period == 0 || *period > kLongestPeriod) {
    return std::nullopt;
  }
  if (*quota >= kMostProcessors * *period) return std::nullopt;
  return CpuQuota{*quota, *period};
}

// cgroup v2: cpu.max holds "QUOTA PERIOD", QUOTA "max" for none.
std::optional<CpuQuota> QuotaV2(const std::string& folder) {
  const std::optional<std::string> text = ReadSmallFile(folder + "/cpu.max");
  if (!text) return std::nullopt;
  const std::string_view quota = FirstWord(*text);
  if (quota == "max") return std::nullopt;
  return Limiting(WholeNumber(quota), WholeNumber(FirstWord(*text, quota.size() + 1)));
}

// cgroup v1: cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us.
std::optional<CpuQuota> QuotaV1(const std::string& folder) {
  const std::optional<std::string> quota = ReadSmallFile(folder + "/cpu.cfs_quota_us");
  if (!quota) return std::nullopt;
  const std::optional<std::string> period = ReadSmallFile(folder + "/cpu.cfs_period_us");
  if (!period) return std::nullopt;
  return Limiting(WholeNumber(FirstWord(*quota)), WholeNumber(FirstWord(*period)));
}

// Whether quota `a` allows fewer processors than `b`.
bool Smaller(const CpuQuota& a, const CpuQuota& b) {
  return a.quota * b.period < b.quota * a.period;
}

// The smallest quota of the group `path` below `mount` and of each group
// above it, up to `mount` itself; levels whose folder or files are missing
// count for nothing.
std::optional<CpuQuota> SmallestOnTheWay(const std::string& mount, std::string_view path,
                                         std::optional<CpuQuota> (*quota_in)(const std::string&)) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::optional<CpuQuota> smallest;
  for (std::size_t depth = parts.size() + 1; depth-- > 0;) {
    std::string folder = mount;
    for (std::size_t i = 0; i < depth; ++i) {
      folder += '/';
      folder += parts[i];
    }
    const std::optional<CpuQuota> quota = quota_in(folder);
    if (quota && (!smallest || Smaller(*quota, *smallest))) smallest = quota;
  }
  return smallest;
}

// Whether the comma-separated `controllers` name the cpu controller.
bool NamesCpu(std::string_view controllers) {
  while (true) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "cpu") return true;
    if (comma == std::string_view::npos) return false;
    controllers.remove_prefix(comma + 1);
  }
}

}  // namespace

unsigned ProcessorsWithin(const ProcessorLimits& limits) {
  std::uint64_t processors = limits.affinity < 1 ? 1 : limits.affinity;
  if (limits.quota && limits.quota->period != 0) {
    const std::uint64_t rounded_up =
        (limits.quota->quota + limits.quota->period - 1) / limits.quota->period;
    if (rounded_up < processors) processors = rounded_up;
  }
  return processors < 1 ? 1U : static_cast<unsigned>(processors);
}

std::optional<CpuQuota> CgroupCpuQuota(const std::string& cgroup_root,
                                       std::string_view self_cgroup) {
  // Each line: hierarchy id, controllers, the group's path.
  std::optional<std::string_view> v2_path;
  while (!self_cgroup.empty()) {
    const std::size_t end = self_cgroup.find('\n');
    const std::string_view line = self_cgroup.substr(0, end);
    self_cgroup.remove_prefix(end == std::string_view::npos ? self_cgroup.size() : end + 1);
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (NamesCpu(controllers)) {
      // The cpu controller on a cgroup v1 hierarchy, mounted under the
      // names of its controllers (cpu,cpuacct), or as cpu.
      const std::string named = cgroup_root + "/" + std::string(controllers);
      if (std::optional<CpuQuota> quota = SmallestOnTheWay(named, path, QuotaV1)) return quota;
      return SmallestOnTheWay(cgroup_root + "/cpu", path, QuotaV1);
    }
    if (id == "0" && controllers.empty()) v2_path = path;
  }
  return SmallestOnTheWay(cgroup_root, v2_path.value_or("/"), QuotaV2);
}

}  // namespace qel
