// The libFuzzer entry point of one fuzzer: runs its check and aborts, with
// the description on standard error, when the check finds a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define QEL_FUZZ_ENTRY(check)                                                         \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    const std::string fault = check(data, size);                                      \
    if (!fault.empty()) {                                                             \
      std::fprintf(stderr, "%s\n", fault.c_str());                                    \
      std::abort();                                                                   \
    }                                                                                 \
    return 0;                                                                         \
  }
