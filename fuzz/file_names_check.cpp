// The file-name resolution and the command line, for arbitrary bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/run_program.h"
#include "converter/convert_file.h"
#include "converter/file_names.h"
#include "fuzz/fuzz_checks.h"
#include "tests/support/break_poll.h"
#include "tests/support/memory_file_system.h"

namespace qel::fuzz {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == ':' || c == '/'; }
bool IsArgumentCharacter(char c) { return static_cast<unsigned char>(c) > 32; }

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127 && c != '"' && c != '\\') {
      quoted += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    }
  }
  return quoted + "\"";
}

// Where the characters of `text` end, decoded here by the code point's
// value rather than by the ranges of the program's own cut: a lead byte
// 110xxxxx, 1110xxxx or 11110xxx with the continuation bytes (10xxxxxx) it
// announces is one character when its code point needs that many bytes, is
// no surrogate and is at most U+10FFFF; any other byte is one by itself.
std::vector<std::size_t> CharacterEnds(std::string_view text) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t lead = static_cast<unsigned char>(text[i]);
    std::size_t announced = 0;
    if ((lead & 0xE0U) == 0xC0U) announced = 2;
    if ((lead & 0xF0U) == 0xE0U) announced = 3;
    if ((lead & 0xF8U) == 0xF0U) announced = 4;
    std::size_t length = 1;
    if (announced != 0 && announced <= text.size() - i) {
      std::uint32_t code = lead & (0x7FU >> announced);
      bool continued = true;
      for (std::size_t k = 1; k < announced; ++k) {
        const std::uint32_t next = static_cast<unsigned char>(text[i + k]);
        continued = continued && (next & 0xC0U) == 0x80U;
        code = (code << 6U) | (next & 0x3FU);
      }
      const std::uint32_t smallest = announced == 2 ? 0x80U : announced == 3 ? 0x800U : 0x10000U;
      if (continued && code >= smallest && code <= 0x10FFFFU &&
          (code < 0xD800U || code > 0xDFFFU)) {
        length = announced;
      }
    }
    i += length;
    ends.push_back(i);
  }
  return ends;
}

// The first `count` characters of `text`, all of it when it holds fewer.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  const std::vector<std::size_t> ends = CharacterEnds(text);
  if (count >= ends.size()) return text;
  return text.substr(0, count == 0 ? 0 : ends[count - 1]);
}

std::string CheckParts(std::string_view argument) {
  const FileNameParts parts = SplitFileName(argument);
  const std::string source = SourcePath(argument, parts);
  const std::string output = OutputPath(parts);
  const std::string where = " for the argument " + Quoted(argument);

  // The directory part begins the argument, whole, and is empty or ends at
  // a separator; no separator follows it.
  if (!StartsWith(argument, parts.DirPart) ||
      (!parts.DirPart.empty() && !IsSeparator(parts.DirPart.back()))) {
    return "DirPart " + Quoted(parts.DirPart) + where;
  }
  const std::string_view rest = argument.substr(parts.DirPart.size());
  if (std::any_of(rest.begin(), rest.end(), IsSeparator)) {
    return "DirPart " + Quoted(parts.DirPart) + " leaves a separator" + where;
  }
  // The name is what runs to the first dot behind it, cut to its first 8
  // characters; the extension is what runs from that dot, cut to 4. A cut
  // ends where a character ends.
  const std::size_t dot = rest.find('.');
  if (parts.NamePart != FirstCharacters(rest.substr(0, dot), 8)) {
    return "NamePart " + Quoted(parts.NamePart) + where;
  }
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : FirstCharacters(rest.substr(dot), 4);
  if (parts.ExtPart != ext) return "ExtPart " + Quoted(parts.ExtPart) + where;

  if (output != parts.DirPart + parts.NamePart + ".txt") {
    return "OutputPath " + Quoted(output) + where;
  }
  // The source is the argument whole, with ".qel" when it has no extension.
  const std::string expected_source = std::string(argument) + (parts.ExtPart.empty() ? ".qel" : "");
  if (source != expected_source) return "SourcePath " + Quoted(source) + where;
  return {};
}

// The bytes as the arguments of a command line, divided at NUL bytes, on a
// file system that holds nothing: the usage text when every argument is
// blank, else the open message for each argument and, after several, the
// count of those that failed. An argument that the command line reads
// otherwise (an option, "--", "-" for standard input) leaves only the
// checks that nothing was created or left open.
std::string CheckCommandTail(std::string_view bytes) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      arguments.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  bool plain = true;
  std::vector<std::string_view> operands;
  for (const std::string& argument : arguments) {
    if (std::none_of(argument.begin(), argument.end(), IsArgumentCharacter)) continue;
    if (argument.starts_with('-') || argument == "/?") plain = false;
    operands.emplace_back(argument);
  }

  testing::MemoryFileSystem files;
  testing::MemoryConsole console;
  testing::CountingBreak no_break;
  const int status = RunProgram(arguments, files, console, no_break);
  const std::string where = " for the command line " + Quoted(bytes);
  if (files.calls(testing::FileCall::kCreate) != 0 || files.open_handles() != 0) {
    return "a file was created or left open" + where;
  }
  if (!plain) return {};
  std::string expected;
  int expected_status = kExitComplete;
  if (operands.empty()) {
    expected = "Usage: qel2txt srcfile[.qel]\r\nConverts .qel file to ascii .txt file\r\n";
  } else {
    for (const std::string_view operand : operands) {
      const std::string message = "Can not open file " + SourcePath(operand, SplitFileName(operand));
      expected += std::string(FirstCharacters(message, 255)) + "\r\n";
    }
    if (operands.size() > 1) {
      expected += std::to_string(operands.size()) + " of " + std::to_string(operands.size()) +
                  " files failed\r\n";
    }
    expected_status = kExitFailure;
  }
  if (console.text != expected) return "console " + Quoted(console.text) + where;
  if (status != expected_status) return "status " + std::to_string(status) + where;
  return {};
}

}  // namespace

std::string CheckFileNames(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string fault = CheckParts(bytes);
  if (fault.empty()) fault = CheckCommandTail(bytes);
  return fault;
}

}  // namespace qel::fuzz
