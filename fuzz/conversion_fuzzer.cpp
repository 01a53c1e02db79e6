/*
 * Feeds each libFuzzer input to CheckConversion and aborts on a non-empty result.
 */
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_entry.h"

QEL_FUZZ_ENTRY(qel::fuzz::CheckConversion)
