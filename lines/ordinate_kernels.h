// The ordinate fields of many lines at once, by the fastest kernel the
// processor runs.
#pragma once

#include <cstddef>
#include <vector>

namespace qel {

// Writes the ordinate field and CR LF of `count` consecutive lines: for the
// sample at samples + 4 * i (little-endian, two's complement) the 25 bytes
// at fields + 49 * i, as FormatOrdinateAndLineEnd writes them.
void FormatOrdinateFields(const unsigned char* samples, std::size_t count, char* fields);

// The kernels, which all write the same bytes (lines/ordinate_kernels.cpp).
enum class OrdinateKernel { kPortable, kX86_64, kAvx2, kLanes };

// Whether this build has the kernel, and whether this processor runs it.
bool OrdinateKernelBuilt(OrdinateKernel kernel);
bool ProcessorRuns(OrdinateKernel kernel);

// The kernel FormatOrdinateFields takes: the fastest that the processor
// runs, chosen once.
OrdinateKernel ChosenOrdinateKernel();

// Whether the chosen kernel is one of those that need AVX2 (kAvx2, kLanes),
// so that the processor also runs code compiled for AVX2 elsewhere in the
// line path.
bool ChosenKernelNeedsAvx2();

// The kernels this build has and the processor runs, the fastest first,
// and a kernel's name, for tests and benchmarks that compare them.
std::vector<OrdinateKernel> KernelsTheProcessorRuns();
const char* OrdinateKernelName(OrdinateKernel kernel);

// FormatOrdinateFields with the given kernel, which the processor must run;
// for tests and benchmarks that compare the kernels.
void FormatOrdinateFieldsWith(OrdinateKernel kernel, const unsigned char* samples,
                              std::size_t count, char* fields);

}  // namespace qel
