// The scientific field of arbitrary 80-bit patterns against the oracle.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "number_format/format_scientific.h"
#include "tests/support/x87_oracle.h"

namespace qel::fuzz {

std::string CheckFormatScientific(const std::uint8_t* data, std::size_t size) {
  unsigned char bytes[10] = {};
  std::memcpy(bytes, data, size < 10 ? size : 10);
  // The x87 layout, little-endian: the significand's 8 bytes, then sign and
  // exponent; assembled byte by byte so that it means the same on any host.
  Extended value;
  for (int i = 0; i < 8; ++i) value.significand |= std::uint64_t{bytes[i]} << (8 * i);
  value.sign_exponent = static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8);

  // Unnormals (exponent field neither 0 nor all ones, integer bit clear):
  // the run never makes them and the field sets no text for them.
  const int exponent = value.sign_exponent & 0x7FFF;
  if (exponent != 0 && exponent != 0x7FFF && (value.significand >> 63) == 0) return {};

  char field[kFieldWidth + 8];
  std::memset(field, '\0', sizeof field);
  FormatScientific(value, field);
  char text[96];
  std::snprintf(text, sizeof text, " for %04X:%016" PRIX64, value.sign_exponent, value.significand);
  for (std::size_t i = 0; i < kFieldWidth; ++i) {
    // Appended piece by piece: "literal" + std::string&& trips a false
    // -Wrestrict of GCC 12 on 32-bit hosts.
    if (field[i] == '\0') {
      return std::string("position ")
          .append(std::to_string(i + 1))
          .append(" not written")
          .append(text);
    }
  }
  for (std::size_t i = kFieldWidth; i < sizeof field; ++i) {
    if (field[i] != '\0') return "written beyond 23 characters" + std::string(text);
  }
  if (!kHaveX87Oracle) return {};
  char expected[kFieldWidth];
  OracleFormatScientific(OracleFromExtended(value), expected);
  if (std::memcmp(field, expected, kFieldWidth) != 0) {
    return "field \"" + std::string(field, kFieldWidth) + "\", oracle \"" +
           std::string(expected, kFieldWidth) + "\"" + text;
  }
  return {};
}

}  // namespace qel::fuzz
