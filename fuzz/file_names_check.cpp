// The file-name resolution, the arguments and the division of a Windows
// command line, for arbitrary bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/run_program.h"
#include "converter/convert_file.h"
#include "converter/file_names.h"
#include "fuzz/fuzz_checks.h"
#include "platform/windows_text.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_program.h"
#include "tests/support/messages.h"

namespace qel::fuzz {

namespace {

bool IsSeparator(char c, PathStyle style) {
  if (style == PathStyle::kPosix) return c == '/';
  return c == '/' || c == '\\' || c == ':';
}
bool IsArgumentCharacter(char c) { return static_cast<unsigned char>(c) > 32; }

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

std::string CheckParts(std::string_view argument, PathStyle style) {
  const FileNameParts parts = SplitFileName(argument, style);
  const std::string source = SourcePath(argument, parts);
  const std::string output = OutputPath(parts);
  const std::string where = std::string(" for the argument ") + Quoted(argument) +
                            (style == PathStyle::kPosix ? " (POSIX)" : " (Windows)");

  // The three parts are the argument, whole: nothing is cut.
  if (parts.DirPart + parts.NamePart + parts.ExtPart != argument) {
    return "the parts " + Quoted(parts.DirPart) + " " + Quoted(parts.NamePart) + " " +
           Quoted(parts.ExtPart) + " are not the argument" + where;
  }
  // The directory part is empty or ends at a separator; none follows it.
  if (!parts.DirPart.empty() && !IsSeparator(parts.DirPart.back(), style)) {
    return "DirPart " + Quoted(parts.DirPart) + where;
  }
  const std::string name = parts.NamePart + parts.ExtPart;
  if (std::any_of(name.begin(), name.end(), [style](char c) { return IsSeparator(c, style); })) {
    return "DirPart " + Quoted(parts.DirPart) + " leaves a separator" + where;
  }
  // The extension is the last dot and what follows it, unless that dot
  // begins the name.
  const std::size_t last_dot = name.rfind('.');
  const bool has_extension = last_dot != std::string::npos && last_dot != 0;
  if (parts.ExtPart != (has_extension ? name.substr(last_dot) : std::string())) {
    return "ExtPart " + Quoted(parts.ExtPart) + where;
  }

  if (output != parts.DirPart + parts.NamePart + ".txt") {
    return "OutputPath " + Quoted(output) + where;
  }
  // The source is the argument whole, with ".qel" when it has no extension.
  const std::string expected_source = std::string(argument) + (has_extension ? "" : ".qel");
  if (source != expected_source) return "SourcePath " + Quoted(source) + where;
  return {};
}

// `arguments` written as one command tail that the C runtime divides back
// into them: each in double quotes, a double quote inside written as `\"`
// or, with `pairs`, as `""`; backslashes doubled where a double quote
// follows them.
std::wstring QuotedCommandTail(const std::vector<std::wstring>& arguments, bool pairs) {
  std::wstring tail;
  for (const std::wstring& argument : arguments) {
    tail += L" \"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      if (c == L'"') {
        tail.append(2 * backslashes, L'\\');
        tail += pairs ? L"\"\"" : L"\\\"";
      } else {
        tail.append(backslashes, L'\\');
        tail += c;
      }
      backslashes = 0;
    }
    tail.append(2 * backslashes, L'\\');
    tail += L'"';
  }
  return tail;
}

// The bytes, one character each, as a Windows command tail: whatever the
// division gives, written again in quotes (both ways of writing a quote),
// divides into the same arguments.
std::string CheckCommandTailDivision(std::string_view bytes) {
  std::wstring tail;
  for (const char c : bytes) tail += static_cast<wchar_t>(static_cast<unsigned char>(c));
  const std::vector<std::wstring> arguments = DivideCommandTail(tail);
  const std::string where = " for the command tail " + Quoted(bytes);
  for (const bool pairs : {false, true}) {
    if (DivideCommandTail(QuotedCommandTail(arguments, pairs)) != arguments) {
      return std::string("the arguments written again in quotes") +
             (pairs ? " (quotes as pairs)" : "") + " divide otherwise" + where;
    }
  }
  if (bytes.find('"') == std::string_view::npos && bytes.find('\\') == std::string_view::npos) {
    // Without quotes and backslashes: the runs between blanks and tabs.
    std::vector<std::wstring> runs;
    std::wstring run;
    for (const wchar_t c : tail + L' ') {
      if (c == L' ' || c == L'\t') {
        if (!run.empty()) runs.push_back(run);
        run.clear();
      } else {
        run += c;
      }
    }
    if (runs != arguments) return "not the runs between blanks" + where;
  }
  return {};
}

// The bytes as the program's arguments, divided at NUL bytes, on a file
// system that holds nothing: the usage text when every argument is blank,
// else the open message for each argument, whole, and, after several, the
// count of those that failed. An argument that the command line reads
// otherwise (an option, "--", "-" for standard input) leaves only the
// checks that nothing was created or left open.
std::string CheckArguments(std::string_view bytes) {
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
  const testing::ProgramOutcome outcome = testing::RunInMemory(arguments, files, {.processors = 1});
  const std::string& console = outcome.out;
  const int status = outcome.status;
  const std::string where = " for the arguments " + Quoted(bytes);
  if (files.calls(testing::FileOp::kOpenToWrite) != 0 || files.open_handles() != 0) {
    return "a file was created or left open" + where;
  }
  if (!plain) return {};
  std::string expected;
  int expected_status = kExitComplete;
  if (operands.empty()) {
    expected = testing::kUsage;
  } else {
    for (const std::string_view operand : operands) {
      const std::string message =
          "Can not open file " + SourcePath(operand, SplitFileName(operand));
      expected += message + "\r\n";
    }
    if (operands.size() > 1) {
      expected += std::to_string(operands.size()) + " of " + std::to_string(operands.size()) +
                  " files failed\r\n";
    }
    expected_status = kExitFailure;
  }
  if (console != expected) return "console " + Quoted(console) + where;
  if (status != expected_status) return "status " + std::to_string(status) + where;
  return {};
}

}  // namespace

std::string CheckFileNames(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string fault = CheckParts(bytes, PathStyle::kPosix);
  if (fault.empty()) fault = CheckParts(bytes, PathStyle::kWindows);
  if (fault.empty()) fault = CheckArguments(bytes);
  if (fault.empty()) fault = CheckCommandTailDivision(bytes);
  return fault;
}

}  // namespace qel::fuzz
