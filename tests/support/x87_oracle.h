// The processor's own 80-bit arithmetic as an oracle for tests, fuzzers and
// sweeps. On x86 Linux, 64-bit and 32-bit, and on x86 Windows built with
// mingw-w64 (whose start-up code sets the x87 to a 64-bit significand),
// `long double` is the x87 extended format, computed with a 64-bit
// significand and rounding to nearest, ties to even (32-bit x86 computes
// float expressions in it too, so the rounding to single precision goes
// through a volatile float); there the functions below perform the field's
// procedure and the run's two values with the processor's arithmetic.
// Elsewhere kHaveX87Oracle is false and the results mean nothing.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "x87/extended.h"

namespace qel {

inline constexpr bool kHaveX87Oracle =
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__linux__) || defined(__MINGW32__))
    std::numeric_limits<long double>::digits == 64 && sizeof(long double) >= 10;
#else
    false;
#endif

// The 80-bit pattern in memory: the significand's 8 bytes, then sign and
// exponent, little-endian.
inline long double OracleFromExtended(Extended x) {
  long double value = 0;
  if constexpr (sizeof(long double) >= 10) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &x.significand, 8);
    std::memcpy(bytes + 8, &x.sign_exponent, 2);
    std::memcpy(&value, bytes, sizeof(long double));
  }
  return value;
}

inline Extended OracleToExtended(long double value) {
  Extended x;
  if constexpr (sizeof(long double) >= 10) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof(long double));
    std::memcpy(&x.significand, bytes, 8);
    std::memcpy(&x.sign_exponent, bytes + 8, 2);
  }
  return x;
}

inline float OracleSingleFromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

inline std::uint32_t OracleSingleBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// The abscissa of the line whose counter is `counter`: counter / 1000 in
// extended precision.
inline long double OracleAbscissa(std::int64_t counter) {
  volatile long double quotient = static_cast<long double>(counter) / 1000.0L;
  return quotient;
}

// The ordinate of `sample` as single-precision bits: the exact product with
// the scale 0x340637BD, rounded once to single precision.
inline std::uint32_t OracleOrdinateBits(std::int32_t sample) {
  const float scale = OracleSingleFromBits(0x340637BDU);
  volatile long double product = static_cast<long double>(sample) * static_cast<long double>(scale);
  volatile float rounded = static_cast<float>(product);
  return OracleSingleBits(rounded);
}

// The 23-character field of `value`, computed step by step with the
// processor's arithmetic. `volatile` forces each intermediate result through
// memory, so each is rounded to the 80-bit format exactly once.
inline void OracleFormatScientific(long double value, char* field) {
  const Extended bits = OracleToExtended(value);
  const bool negative = (bits.sign_exponent & 0x8000U) != 0;
  const int exponent_field = bits.sign_exponent & 0x7FFF;
  auto right_justify = [field](const char* text) {
    const std::size_t length = std::strlen(text);
    std::memset(field, ' ', 23 - length);
    std::memcpy(field + 23 - length, text, length);
  };
  if (exponent_field == 0x7FFF) {
    if (bits.significand != 0x8000000000000000U) {
      right_justify("NAN");
    } else {
      right_justify(negative ? "-INF" : "INF");
    }
    return;
  }

  char digits[19] = {};  // the digit string, at most 18 digits
  int length = 0;
  int k = 0;
  if (exponent_field != 0) {
    // 1. and 2.: floor division of e * 19728 by 65536.
    const int e = exponent_field - 16383;
    const int product = e * 19728;
    k = product >= 0 ? product / 65536 : -((-product + 65535) / 65536);

    // 3. Scaling by 10^(17 - k).
#if LDBL_MAX_10_EXP >= 4096
    static const long double kPowers[10] = {1e8L,   1e16L,  1e32L,   1e64L,   1e128L,
                                            1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
#else
    // A long double without the range (32-bit ARM's is double): no oracle.
    static const long double kPowers[10] = {};
#endif
    static const long double kSmall[8] = {1.0L,     10.0L,     100.0L,     1000.0L,
                                          10000.0L, 100000.0L, 1000000.0L, 10000000.0L};
    volatile long double y = std::fabs(value);
    int m = 17 - k;
    if (m > 4096) {
      y = y * kPowers[9];
      m -= 4096;
    } else if (m < -4096) {
      y = y / kPowers[9];
      m += 4096;
    }
    if (m != 0) {
      const int count = std::abs(m);
      volatile long double power = kSmall[count % 8];
      for (int j = 0; j < 10; ++j) {
        if (((count / 8) >> j) & 1) {
          power = power * kPowers[j];
        }
      }
      if (m > 0) {
        y = y * power;
      } else {
        y = y / power;
      }
    }
    // 4. and 5.
    y = std::nearbyint(y);
    if (y >= 1e18L) {
      y = y / 10.0L;
      y = std::nearbyint(y);
      k = k + 1;
    }
    // 6. The 18 digits of y, most significant first.
    auto integer = static_cast<unsigned long long>(y);
    for (int i = 17; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + integer % 10);
      integer /= 10;
    }
    length = 18;
    // 7. Rounding to 15 digits, looking at digit 16 only.
    const char taken = digits[15];
    length = 15;
    if (taken >= '5') {
      int position = 14;
      while (true) {
        if (digits[position] == '9') {
          length = position;  // reaches 10: removed from the end
          if (position == 0) {
            digits[0] = '1';
            length = 1;
            k = k + 1;
            break;
          }
          position = position - 1;
        } else {
          digits[position] = static_cast<char>(digits[position] + 1);
          break;
        }
      }
    }
  }
  // 8. The field; reading past the end of the string yields 0.
  auto digit = [&](int index) { return index < length ? digits[index] : '0'; };
  field[0] = negative ? '-' : ' ';
  field[1] = digit(0);
  field[2] = '.';
  for (int i = 1; i < 15; ++i) {
    field[2 + i] = digit(i);
  }
  field[17] = 'E';
  field[18] = k < 0 ? '-' : '+';
  const int magnitude = k < 0 ? -k : k;
  field[19] = static_cast<char>('0' + magnitude / 1000);
  field[20] = static_cast<char>('0' + magnitude / 100 % 10);
  field[21] = static_cast<char>('0' + magnitude / 10 % 10);
  field[22] = static_cast<char>('0' + magnitude % 10);
}

}  // namespace qel
