// The processor's own 80-bit arithmetic as an oracle: now in
// tests/support/x87_oracle.h; this name stays for the files that still
// include it.
#pragma once

#include "tests/support/x87_oracle.h"
