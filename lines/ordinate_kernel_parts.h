// What the kernels of the ordinate fields share (lines/ordinate_kernels.cpp
// picks among them): which of them this build has, the entry of each, and
// the pieces of the chain that the vector kernels take from the one-by-one
// path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/ordinate.h"
#include "lines/ordinate_chain.h"
#include "number_format/decimal_exponent.h"
#include "number_format/exact_power_path.h"
#include "number_format/powers_of_ten.h"
#include "number_format/single_product_path.h"

// QEL2TXT_FASTEST_KERNEL (set by the build) limits the kernels compiled: the
// place of the fastest in the build's list (lines/CMakeLists.txt), which is
// its value in OrdinateKernel (checked in lines/ordinate_kernels.cpp). The
// x86-64 kernels need a GCC-compatible compiler for x86-64.
#if !defined(QEL2TXT_FASTEST_KERNEL)
#define QEL2TXT_FASTEST_KERNEL 3
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#if QEL2TXT_FASTEST_KERNEL >= 1
#define QEL2TXT_X86_64_KERNEL 1
#endif
#if QEL2TXT_FASTEST_KERNEL >= 2
#define QEL2TXT_AVX2_KERNEL 1
#endif
#if QEL2TXT_FASTEST_KERNEL >= 3
#define QEL2TXT_LANES_KERNEL 1
#endif
#endif

namespace qel {

namespace kernels {

// Each writes the fields of `count` samples as FormatOrdinateFields does.
void PortableKernel(const unsigned char* samples, std::size_t count, char* fields);
#if defined(QEL2TXT_X86_64_KERNEL)
void X86_64Kernel(const unsigned char* samples, std::size_t count, char* fields);
#endif
#if defined(QEL2TXT_AVX2_KERNEL)
void Avx2Kernel(const unsigned char* samples, std::size_t count, char* fields);
#endif
#if defined(QEL2TXT_LANES_KERNEL)
void LanesKernel(const unsigned char* samples, std::size_t count, char* fields);
#endif

inline std::int32_t LoadSample(const unsigned char* bytes) {
  const std::uint32_t bits =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(bits);  // two's complement
}

// The samples one by one, from the one-product link of the chain on, with
// the digits written by `Digits`: the loop of the scalar kernels.
template <typename Digits>
inline void FormatOrdinatesOneByOne(const unsigned char* samples, std::size_t count, char* fields) {
  for (std::size_t i = 0; i < count; ++i) {
    FormatOrdinateAndLineEnd<Digits>(LoadSample(samples + kSampleSize * i), fields + i * kLineSize);
  }
}

// The binades of the ordinates: magnitudes from 0x8637BD * 2^-46 (sample 1)
// to 2^31 * 0x8637BD * 2^-46 (sample -2^31) lie in [2^-23, 2^9), so the
// binade exponent e runs from -23 to 8, and b = e + 23 from 0 to 31.
inline constexpr int kBinadeMin = -23;
inline constexpr int kBinades = 32;

inline constexpr const single_product::BinadeConstants& BinadeOfIndex(int b) {
  return single_product::kBinades.entry[b + kBinadeMin - kExactPowerExponentMin];
}

// What the vector kernels rely on, for every binade of the ordinates.
constexpr bool BinadesFitTheVectorKernels() {
  for (int b = 0; b < kBinades; ++b) {
    const auto& scale = BinadeOfIndex(b);
    // Exact constants, so a fraction of 0 is always an exact integer Z.
    if (!scale.exact) return false;
    // The estimate k from the binade's exponent, and its exponent text (k + 1
    // too) among the 16 texts of k = -8 to 7.
    const int e = b + kBinadeMin;
    if (scale.k != DecimalExponentEstimate(e) || scale.k < -8 || scale.k + 1 > 7) return false;
    if (scale.near_from + scale.near_count != scale.too_low_from) return false;
    // The switches below 2^25, where the vector kernels compare them as
    // signed.
    if (scale.too_low_from > (1U << 24)) return false;
  }
  return true;
}
static_assert(BinadesFitTheVectorKernels());
static_assert(kBinadeMin >= kExactPowerExponentMin &&
              kBinadeMin + kBinades - 1 <= kExactPowerExponentMax);

// The 16 exponent texts of k = -8 to 7, which the lanes kernel takes.
inline constexpr int kFirstVectorText = -8 - kExponentTextMin;
static_assert(kFirstVectorText >= 0 &&
              kFirstVectorText + 16 <= kExponentTextMax - kExponentTextMin + 1);

// A sample a vector kernel declined: the field of a zero, or the exact-power
// link on with the ordinate the kernel computed for it.
inline void FormatDeclinedSample(std::int32_t sample, std::uint32_t significand, int exponent,
                                 char* field) {
  if (sample == 0) {
    WriteZeroOrdinateAndLineEnd(field);
  } else {
    FormatOrdinateStepByStep(sample < 0, Ordinate{significand, exponent}, field);
  }
}

}  // namespace kernels

}  // namespace qel
