// The ordinate fields of many lines at once.
#pragma once

#include <cstddef>

namespace qel {

// Writes the ordinate field and CR LF of `count` consecutive lines: for the
// sample at samples + 4 * i (little-endian, two's complement) the 25 bytes
// at fields + 49 * i, as FormatOrdinateAndLineEnd writes them. Processors
// with the 512-bit integer vector instructions take eight samples at a
// time; the others, and the samples the vector path leaves, go one by one.
void FormatOrdinateFields(const unsigned char* samples, std::size_t count, char* fields);

// The same, one sample at a time on every processor.
void FormatOrdinateFieldsOneByOne(const unsigned char* samples, std::size_t count, char* fields);

// Whether FormatOrdinateFields takes the vector path on this processor.
bool OrdinateFieldsUseVectors();

}  // namespace qel
