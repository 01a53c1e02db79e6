// Writing the 23 characters of the field from its parts: the sign, the 15
// digits and the decimal exponent; or the short texts of infinity and NaN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "number_format/decimal_digits.h"
#include "number_format/decimal_exponent.h"
#include "number_format/powers_of_ten.h"

namespace qel {

inline constexpr std::size_t kFieldWidth = 23;

// Writes the finite field: the sign position, the 15 digits of `digits`
// (below 10^15, leading zeros kept) as d.dddddddddddddd, "E", the sign of k
// and |k| in four digits; with kLineEnd, CR LF behind it (25 bytes in all).
// `Digits::Sixteen` writes the 16 digits of a number below 10^16.
template <typename Digits = PortableDigits, bool kLineEnd = false>
inline void WriteField(bool negative, std::uint64_t digits, int k, char* field) {
  // field[1..16] = "0" and the 15 digits; then the first digit moves one
  // place to the left, over the "0", and the point takes its place.
  Digits::Sixteen(digits, field + 1);
  field[0] = negative ? '-' : ' ';
  field[1] = field[2];
  field[2] = '.';
  if (k >= kExponentTextMin && k <= kExponentTextMax) [[likely]] {
    std::memcpy(field + 17, kExponentTexts.text[k - kExponentTextMin],
                kLineEnd ? 8 : kExponentTextSize);
  } else {
    WriteExponentText(k, field + 17);
    if constexpr (kLineEnd) {
      field[23] = '\r';
      field[24] = '\n';
    }
  }
}

// WriteField for 15 digits rounded half up from more, which reach 10^15
// when the carry passed fifteen 9s: then the digits read 1 and the exponent
// grows by one.
template <typename Digits = PortableDigits, bool kLineEnd = false>
inline void WriteRoundedField(bool negative, std::uint64_t digits, int k, char* field) {
  if (digits == kTenTo15) [[unlikely]] {
    digits = kTenTo14;
    k += 1;
  }
  WriteField<Digits, kLineEnd>(negative, digits, k, field);
}

// Writes `text` right-justified into the 23 positions (INF, -INF, NAN).
inline void WriteShortText(const char* text, std::size_t length, char* field) {
  const std::size_t blanks = kFieldWidth - length;
  std::memset(field, ' ', blanks);
  std::memcpy(field + blanks, text, length);
}

}  // namespace qel
