// The x86-64 kernel of the ordinate fields: the samples one by one, from
// the one-product link of the chain on, with the digits in SSE2, which every x86-64
// processor has (the same loop compiled for AVX2 and BMI2 measured 2%
// faster, too little for a kernel of its own). The vector kernels leave
// their last samples to it.
#include "lines/ordinate_kernel_parts.h"

#if defined(QEL2TXT_X86_64_KERNEL)

#include "lines/x86_digits.h"

namespace qel::kernels {

void X86_64Kernel(const unsigned char* samples, std::size_t count, char* fields) {
  FormatOrdinatesOneByOne<Sse2Digits>(samples, count, fields);
}

}  // namespace qel::kernels

#endif
