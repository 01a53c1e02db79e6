// The file-name resolution and the command line, for arbitrary bytes.
#include <string>
#include <string_view>
#include <vector>

#include "converter/convert_file.h"
#include "converter/file_names.h"
#include "fuzz/fuzz_checks.h"
#include "tests/memory_file_system.h"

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

std::string CheckParts(std::string_view argument) {
  const FileNameParts parts = SplitFileName(argument);
  const std::string source = SourcePath(argument, parts);
  const std::string output = OutputPath(parts);
  const std::string where = " for the argument " + Quoted(argument);

  // The directory part is everything up to the last separator, whole.
  std::size_t name_start = argument.size();
  while (name_start > 0 && !IsSeparator(argument[name_start - 1])) --name_start;
  if (parts.DirPart != argument.substr(0, name_start))
    return "DirPart " + Quoted(parts.DirPart) + where;
  // The name runs to the first dot behind it, cut to 8; the extension from
  // that dot, cut to 4.
  const std::string_view rest = argument.substr(name_start);
  const std::size_t dot = rest.find('.');
  if (parts.NamePart != rest.substr(0, dot).substr(0, 8)) {
    return "NamePart " + Quoted(parts.NamePart) + where;
  }
  const std::string_view ext = dot == std::string_view::npos ? "" : rest.substr(dot, 4);
  if (parts.ExtPart != ext) return "ExtPart " + Quoted(parts.ExtPart) + where;

  if (!StartsWith(output, parts.DirPart) || output.size() < 4 ||
      output.substr(output.size() - 4) != ".txt" ||
      output != parts.DirPart + parts.NamePart + ".txt") {
    return "OutputPath " + Quoted(output) + where;
  }
  const std::string expected_source =
      parts.ExtPart.empty() ? std::string(argument) + ".qel" : std::string(argument);
  if (source != expected_source) return "SourcePath " + Quoted(source) + where;
  return {};
}

// The bytes as the pieces of a command tail, divided at NUL bytes, on a file
// system that holds nothing: the usage text when no character above code 32
// comes, else the open message for the first argument.
std::string CheckCommandTail(std::string_view bytes) {
  std::vector<std::string> tail;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      tail.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view first;
  for (const std::string& piece : tail) {
    std::size_t begin = 0;
    while (begin < piece.size() && !IsArgumentCharacter(piece[begin])) ++begin;
    if (begin == piece.size()) continue;
    std::size_t end = begin;
    while (end < piece.size() && IsArgumentCharacter(piece[end])) ++end;
    first = std::string_view(piece).substr(begin, end - begin);
    break;
  }

  testing::MemoryFileSystem files;
  testing::MemoryConsole console;
  const int status = RunProgram(tail, files, console, [] { return false; });
  const std::string where = " for the command tail " + Quoted(bytes);
  std::string expected;
  int expected_status = kExitComplete;
  if (first.empty()) {
    expected = "Usage: qel2txt srcfile[.qel]\r\nConverts .qel file to ascii .txt file\r\n";
  } else {
    const FileNameParts parts = SplitFileName(first);
    expected = ("Can not open file " + SourcePath(first, parts)).substr(0, 255) + "\r\n";
    expected_status = kExitFailure;
    if (files.Exists(OutputPath(parts))) return "an output was created" + where;
  }
  if (console.text != expected) return "console " + Quoted(console.text) + where;
  if (status != expected_status) return "status " + std::to_string(status) + where;
  if (files.calls(testing::FileCall::kCreate) != 0 || files.open_handles() != 0) {
    return "a file was created or left open" + where;
  }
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
