// The one place that picks the kernel of the ordinate fields for the
// processor at hand.
//
// Every kernel writes the same bytes through the ordinate's chain
// (lines/ordinate_chain.h); they differ in the instructions they may use,
// each in a file of its own:
//  - kPortable: plain C++, every host (ordinate_kernel_portable.cpp);
//  - kX86_64: the digits with SSE2, which every x86-64 processor has
//    (ordinate_kernel_x86_64.cpp);
//  - kAvx2: eight samples a round, in two halves of four side by side, each
//    in 256-bit integer vectors (ordinate_kernel_avx2.cpp);
//  - kLanes: eight samples side by side in 512-bit integer vectors, AVX-512
//    F, BW, DQ, VL, CD and IFMA (ordinate_kernel_lanes.cpp).
// Which kernels are built is decided at compile time
// (lines/ordinate_kernel_parts.h: the x86-64 kernels need a GCC-compatible
// compiler, and QEL2TXT_FASTEST_KERNEL can leave the faster ones out); which
// one runs, once at the first call, from what the processor and its
// operating system report.
#include "lines/ordinate_kernels.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "lines/ordinate_kernel_parts.h"

namespace qel {

namespace {

// The kernels from the fastest down.
constexpr OrdinateKernel kFastestFirst[] = {OrdinateKernel::kLanes, OrdinateKernel::kAvx2,
                                            OrdinateKernel::kX86_64, OrdinateKernel::kPortable};

// A kernel's name, as tests and benchmarks show it; in lower case, its name
// in the build's list (lines/CMakeLists.txt).
constexpr const char* KernelName(OrdinateKernel kernel) {
  switch (kernel) {
    case OrdinateKernel::kPortable:
      return "portable";
    case OrdinateKernel::kX86_64:
      return "x86-64";
    case OrdinateKernel::kAvx2:
      return "AVX2";
    case OrdinateKernel::kLanes:
      return "lanes";
  }
  return "?";
}

#if defined(QEL2TXT_KERNELS)
// The build's list, "portable,x86-64,...", names the kernels slowest first,
// each at the place of its value in OrdinateKernel: the number that
// QEL2TXT_FASTEST_KERNEL gives.
constexpr bool TheBuildListsTheKernelsInOrder() {
  std::string_view list = QEL2TXT_KERNELS;
  constexpr std::size_t kCount = std::size(kFastestFirst);
  for (std::size_t place = 0; place < kCount; ++place) {
    const OrdinateKernel kernel = kFastestFirst[kCount - 1 - place];
    if (static_cast<std::size_t>(kernel) != place) return false;
    for (const char* name = KernelName(kernel); *name != '\0'; ++name) {
      const char lower =
          *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name - 'A' + 'a') : *name;
      if (list.empty() || list.front() != lower) return false;
      list.remove_prefix(1);
    }
    if (place + 1 < kCount) {
      if (list.empty() || list.front() != ',') return false;
      list.remove_prefix(1);
    }
  }
  return list.empty();
}
static_assert(TheBuildListsTheKernelsInOrder());
#endif

#if defined(QEL2TXT_X86_64_KERNEL)
constexpr bool kX86_64Built = true;
#else
constexpr bool kX86_64Built = false;
#endif
#if defined(QEL2TXT_AVX2_KERNEL)
constexpr bool kAvx2Built = true;
#else
constexpr bool kAvx2Built = false;
#endif
#if defined(QEL2TXT_LANES_KERNEL)
constexpr bool kLanesBuilt = true;
#else
constexpr bool kLanesBuilt = false;
#endif

// The kernels ordinate_kernel_parts.h builds: those of the x86-64 kind where
// the compiler has them, up to the place QEL2TXT_FASTEST_KERNEL gives.
#if defined(__x86_64__) && defined(__GNUC__)
constexpr bool BuiltByPlace(OrdinateKernel kernel) {
  return QEL2TXT_FASTEST_KERNEL >= static_cast<int>(kernel);
}
static_assert(kX86_64Built == BuiltByPlace(OrdinateKernel::kX86_64) &&
              kAvx2Built == BuiltByPlace(OrdinateKernel::kAvx2) &&
              kLanesBuilt == BuiltByPlace(OrdinateKernel::kLanes));
#endif

}  // namespace

bool OrdinateKernelBuilt(OrdinateKernel kernel) {
  return kernel == OrdinateKernel::kPortable ||
         (kernel == OrdinateKernel::kX86_64 && kX86_64Built) ||
         (kernel == OrdinateKernel::kAvx2 && kAvx2Built) ||
         (kernel == OrdinateKernel::kLanes && kLanesBuilt);
}

bool ProcessorRuns(OrdinateKernel kernel) {
  if (!OrdinateKernelBuilt(kernel)) return false;
#if defined(QEL2TXT_X86_64_KERNEL)
  // The processor's features as the compiler's run-time library reads them,
  // the registers' state saved by the operating system included.
  __builtin_cpu_init();
  if (kernel == OrdinateKernel::kAvx2) return __builtin_cpu_supports("avx2");
  if (kernel == OrdinateKernel::kLanes) {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512ifma");
  }
#endif
  return true;  // within what every processor of the build's kind has
}

OrdinateKernel ChosenOrdinateKernel() {
  static const OrdinateKernel chosen = [] {
    for (const OrdinateKernel kernel : kFastestFirst) {
      if (ProcessorRuns(kernel)) return kernel;
    }
    return OrdinateKernel::kPortable;
  }();
  return chosen;
}

bool ChosenKernelNeedsAvx2() {
  static const bool needs = [] {
    const OrdinateKernel chosen = ChosenOrdinateKernel();
    return (chosen == OrdinateKernel::kAvx2 || chosen == OrdinateKernel::kLanes) &&
           ProcessorRuns(OrdinateKernel::kAvx2);
  }();
  return needs;
}

std::vector<OrdinateKernel> KernelsTheProcessorRuns() {
  std::vector<OrdinateKernel> kernels;
  for (const OrdinateKernel kernel : kFastestFirst) {
    if (ProcessorRuns(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

const char* OrdinateKernelName(OrdinateKernel kernel) { return KernelName(kernel); }

void FormatOrdinateFieldsWith(OrdinateKernel kernel, const unsigned char* samples,
                              std::size_t count, char* fields) {
  switch (kernel) {
#if defined(QEL2TXT_LANES_KERNEL)
    case OrdinateKernel::kLanes:
      kernels::LanesKernel(samples, count, fields);
      return;
#endif
#if defined(QEL2TXT_AVX2_KERNEL)
    case OrdinateKernel::kAvx2:
      kernels::Avx2Kernel(samples, count, fields);
      return;
#endif
#if defined(QEL2TXT_X86_64_KERNEL)
    case OrdinateKernel::kX86_64:
      kernels::X86_64Kernel(samples, count, fields);
      return;
#endif
    default:
      kernels::PortableKernel(samples, count, fields);
      return;
  }
}

void FormatOrdinateFields(const unsigned char* samples, std::size_t count, char* fields) {
  FormatOrdinateFieldsWith(ChosenOrdinateKernel(), samples, count, fields);
}

}  // namespace qel
