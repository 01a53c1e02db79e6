// An extended value as its bits, for messages: "3FFF:8000000000000000".
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>

#include "x87/extended.h"

namespace qel::testing {

inline std::string Hex(Extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, x.sign_exponent, x.significand);
  return text;
}

}  // namespace qel::testing
