#include "lines/sample_lines.h"

#include <algorithm>

#include "lines/ordinate_kernels.h"

namespace qel {

namespace {

// The lines go through both passes in blocks of this many, about 16 KB of
// text, which stay in the processor's first-level cache from one pass to the
// other. A multiple of the groups of five lines and of the eight samples of
// the vector kernels' rounds.
constexpr std::size_t kBlockLines = 320;
static_assert(kBlockLines % 5 == 0 && kBlockLines % 8 == 0);

}  // namespace

void FormatSampleLines(LineCursor& cursor, const unsigned char* samples, std::size_t count,
                       char* text) {
#if defined(__x86_64__) && defined(__GNUC__)
  // With AVX2 the abscissas go first, each line's 24 bytes and 8 more in one
  // store, and the ordinate fields then take their place over those 8.
  const bool abscissas_first = ChosenKernelNeedsAvx2();
#endif
  for (std::size_t done = 0; done < count; done += kBlockLines) {
    const std::size_t lines = std::min(kBlockLines, count - done);
    const unsigned char* block_samples = samples + done * kSampleSize;
    char* block = text + done * kLineSize;
#if defined(__x86_64__) && defined(__GNUC__)
    if (abscissas_first) {
      FormatAbscissasAndCommasAndMore(cursor, lines, block);
      FormatOrdinateFields(block_samples, lines, block + kAbscissaAndCommaSize);
      continue;
    }
#endif
    FormatOrdinateFields(block_samples, lines, block + kAbscissaAndCommaSize);
    FormatAbscissasAndCommas(cursor, lines, block);
  }
}

}  // namespace qel
