// The portable kernel of the ordinate fields: plain C++, every host; the
// samples one by one, from the one-product link of the chain on.
#include "lines/ordinate_kernel_parts.h"
#include "number_format/decimal_digits.h"

namespace qel::kernels {

void PortableKernel(const unsigned char* samples, std::size_t count, char* fields) {
  FormatOrdinatesOneByOne<PortableDigits>(samples, count, fields);
}

}  // namespace qel::kernels
