// The processors a run may take: those in the process's CPU affinity mask,
// and no more than its control group's CPU quota allows. A container limited
// by a quota (docker run --cpus=2, a Kubernetes CPU limit) still shows every
// processor of its machine in its affinity mask; a run that started a
// worker for each of them would be throttled, its threads waiting for the
// quota's next period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// A CPU quota: `quota` microseconds of processor time in every `period`
// microseconds, so quota / period processors (1.5 for 150000 in 100000).
struct CpuQuota {
  std::uint64_t quota = 0;
  std::uint64_t period = 0;
};

// What decides the processors of a run on this host.
struct ProcessorLimits {
  unsigned affinity = 0;          // processors in the affinity mask; 0: not known
  std::optional<CpuQuota> quota;  // the control group's, where one is set
};

// The smaller of the affinity mask and the quota rounded up, at least 1.
unsigned ProcessorsWithin(const ProcessorLimits& limits);

// The quota of the process's control group and of each group above it, the
// smallest of them, read from the cgroup file system mounted at
// `cgroup_root` (on Linux /sys/fs/cgroup). `self_cgroup` is what
// /proc/self/cgroup says of the process: for cgroup v1 a line such as
// "4:cpu,cpuacct:/a/b" (the group below the controller's folder,
// cgroup_root/cpu,cpuacct or cgroup_root/cpu), read from cpu.cfs_quota_us
// (-1: none) and cpu.cfs_period_us; otherwise cgroup v2's "0::/a/b", read
// from cpu.max ("150000 100000", or "max 100000" for none). Where the
// group's folder is not there, as inside a container that sees its own
// group at the root, the root's files count. Nothing when no group on the
// way sets a quota, or none can be read.
std::optional<CpuQuota> CgroupCpuQuota(const std::string& cgroup_root,
                                       std::string_view self_cgroup);

// This host's: the affinity mask of the process (on Linux; elsewhere the
// processors online) and, on Linux, the quota that CgroupCpuQuota reads from
// /sys/fs/cgroup for /proc/self/cgroup. On Windows the process's affinity
// mask alone: a job object's CPU rate limit is not read.
ProcessorLimits HostProcessorLimits();

}  // namespace qel
