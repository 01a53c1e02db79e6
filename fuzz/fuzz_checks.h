// The checks that the fuzzers run on each input. Each returns an empty
// string when the input passes and a description of the fault otherwise.
// The fuzzers (built with clang and libFuzzer) abort on a fault; the corpus
// test replays the committed inputs through the same checks in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel::fuzz {

// The bytes as a file-name argument: in both path styles its parts and
// both paths keep their rules; as the program's arguments (divided at NUL
// bytes) on an empty file system, the run prints the usage text or the open
// message for the first argument and creates nothing; as a Windows command
// tail, its arguments written again in quotes divide back into themselves.
std::string CheckFileNames(const std::uint8_t* data, std::size_t size);

// The first 10 bytes (zeros behind a shorter input) as an 80-bit pattern:
// the field has 23 characters and is the text of the oracle.
std::string CheckFormatScientific(const std::uint8_t* data, std::size_t size);

// The bytes as a whole sample file, converted into memory: refused when
// shorter than the header, otherwise every line is the oracle's line. The
// header, which the run never reads, may make the output a device and may
// choose one fault of the file system (see conversion_check.cpp); then the
// run ends complete or with the failed step's message and a prefix.
std::string CheckConversion(const std::uint8_t* data, std::size_t size);

}  // namespace qel::fuzz
