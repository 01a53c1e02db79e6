// What --version prints: the program's name and version, then the
// processors a run would take on this host and what decided them.
#pragma once

#include <string>
#include <vector>

#include "platform/processor_limits.h"

namespace qel {

// "qel2txt 2.1.0", then, for a run that would take `processors`:
//   processors: 2 (15 in the affinity mask, a CPU quota of 1.5)
//   processors: 15 (15 in the affinity mask)
//   processors: 3 (-j 3; 15 in the affinity mask)        (jobs 3, from -j)
// and "processors: N" alone where `limits` does not tell (an affinity of 0).
// The quota shows as processors, to six decimals at most.
std::vector<std::string> VersionLines(unsigned processors, const ProcessorLimits& limits,
                                      unsigned jobs);

}  // namespace qel
