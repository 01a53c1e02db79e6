// The complete output text of a sample file, computed line by line with the
// processor's own 80-bit arithmetic (tests/support/x87_oracle.h), never with the
// program's code, where the processor has the x87 format; elsewhere by the
// general procedure alone (tests/support/reference_line.h), whose fields
// the x87 hosts check against the processor. The run, fault, process and
// fuzz checks all compare against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/reference_line.h"
#include "tests/support/sample_file.h"
#include "tests/support/x87_oracle.h"

namespace qel::testing {

inline constexpr std::size_t kOracleLineSize = 49;

// The field of the abscissa of line `line` (SampleCounter 20 * line).
inline std::string OracleAbscissaField(std::int64_t line) {
  std::string field(23, '?');
  OracleFormatScientific(OracleAbscissa(20 * line), field.data());
  return field;
}

// The field of the ordinate of `sample`.
inline std::string OracleOrdinateField(std::int32_t sample) {
  std::string field(23, '?');
  const float ordinate = OracleSingleFromBits(OracleOrdinateBits(sample));
  OracleFormatScientific(static_cast<long double>(ordinate), field.data());
  return field;
}

// Line `line` of the output, for its sample: 49 bytes.
inline std::string OracleLine(std::int64_t line, std::int32_t sample) {
  if constexpr (!kHaveX87Oracle)
    return ReferenceLine(20 * static_cast<std::uint64_t>(line), sample);
  return OracleAbscissaField(line) + "," + OracleOrdinateField(sample) + "\r\n";
}

inline std::int32_t OracleSample(std::string_view source, std::size_t index) {
  const auto at = static_cast<std::size_t>(SampleOffset(index));
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(source[at + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(bits);
}

inline std::size_t OracleSampleCount(std::string_view source) {
  return source.size() < kHeader ? 0 : (source.size() - kHeader) / kSampleBytes;
}

// The whole output text of the sample file `source` (its header included).
inline std::string OracleOutput(std::string_view source) {
  const std::size_t count = OracleSampleCount(source);
  std::string text;
  text.reserve(count * kOracleLineSize);
  for (std::size_t k = 0; k < count; ++k) {
    text += OracleLine(static_cast<std::int64_t>(k), OracleSample(source, k));
  }
  return text;
}

// Whether `text` is a prefix of the output of `source`, checked line by line
// against the oracle without building the whole output. On a mismatch,
// `where` tells the first byte that differs.
inline bool IsOraclePrefix(std::string_view text, std::string_view source,
                           std::size_t* where = nullptr) {
  const std::size_t count = OracleSampleCount(source);
  for (std::size_t at = 0, k = 0; at < text.size(); at += kOracleLineSize, ++k) {
    if (k >= count) {
      if (where != nullptr) *where = at;
      return false;
    }
    const std::string line = OracleLine(static_cast<std::int64_t>(k), OracleSample(source, k));
    const std::string_view piece = text.substr(at, kOracleLineSize);
    if (piece != std::string_view(line).substr(0, piece.size())) {
      if (where != nullptr) {
        std::size_t i = 0;
        while (piece[i] == line[i]) ++i;
        *where = at + i;
      }
      return false;
    }
  }
  return true;
}

}  // namespace qel::testing
