/*
 * Gathers the reasons for the processor count into one string, -j before the affinity mask and its
 * quota, and sets it in brackets behind a count that the caller passes in and nothing here checks
 * against the limits.
 */
#include "command_line/version_text.h"

#include <cstdint>
#include <string>
#include <vector>

#ifndef QEL2TXT_VERSION
#error "QEL2TXT_VERSION: the project's version, set by the build"
#endif

namespace qel {

namespace {

// quota / period processors in decimal, rounded to millionths (exact for
// the periods that divide 1 s, as the kernel's 100 ms default), without
// trailing zeros: "1.5", "2", "0.33333".
std::string Processors(const CpuQuota& quota) {
  constexpr std::uint64_t kMillion = 1'000'000;
  const std::uint64_t millionths = (quota.quota * kMillion + quota.period / 2) / quota.period;
  std::string text = std::to_string(millionths / kMillion);
  // The added million keeps the leading zeros: 50000 millionths become "1050000", then "050000",
  // and end as "05".
  std::string fraction = std::to_string(millionths % kMillion + kMillion).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

}  // namespace

std::vector<std::string> VersionLines(unsigned processors, const ProcessorLimits& limits,
                                      unsigned jobs) {
  std::string why;
  if (jobs != 0) why = "-j " + std::to_string(jobs);
  if (limits.affinity != 0) {
    if (!why.empty()) why += "; ";
    why += std::to_string(limits.affinity) + " in the affinity mask";
    // Processors divides by the period, so a zero period must not reach it. A quota is told only
    // beside a known affinity.
    if (limits.quota && limits.quota->period != 0) {
      why += ", a CPU quota of " + Processors(*limits.quota);
    }
  }
  std::string line = "processors: " + std::to_string(jobs != 0 ? jobs : processors);
  if (!why.empty()) line += " (" + why + ")";
  return {"qel2txt " QEL2TXT_VERSION, line};
}

}  // namespace qel
