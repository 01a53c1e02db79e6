/*
 * Parses the argument list into a Settings and lays out the help, printing nothing itself.
 * ParseCommandLine goes through the arguments once: FindOption looks each up in the constant
 * table, the value comes from behind "=" or from the next argument, and Apply stores it. The first
 * error ends the reading, so a Settings with an error holds only what came before it. A new option
 * needs a row in the table and a case in Apply; the help picks it up from the row.
 */
#include "command_line/options.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

namespace {

// A non-empty value name is the only mark that an option takes a value. Such a row needs its
// missing-value text as well, since the error message is built from it.
constexpr Option kOptions[] = {
    {OptionId::kOutputFolder, "-d", "--output-dir", "DIR",
     "write each .txt file into DIR, which must exist", "Missing folder after "},
    {OptionId::kStandardOutput, "-c", "--stdout", "",
     "text to standard output, messages to standard error", ""},
    {OptionId::kUpdate, "-u", "--update", "",
     "convert only where the .txt is missing, older or cut", ""},
    {OptionId::kCheck, "", "--check", "", "compare each .txt with its source; write nothing", ""},
    {OptionId::kQuiet, "-q", "--quiet", "", "no progress line on the terminal", ""},
    {OptionId::kJobs, "-j", "--jobs", "N", "at most N processors, files converted side by side",
     "Missing number after "},
    {OptionId::kHelp, "-h", "--help", "", "print this help and end", ""},
    {OptionId::kVersion, "", "--version", "", "print the version and the processors a run takes",
     ""},
};

constexpr std::string_view kUsageLines[] = {
    "Usage: qel2txt srcfile[.qel]",
    "Converts .qel file to ascii .txt file",
};

// Windows users ask a program for help with /? as well.
#if defined(_WIN32)
constexpr std::string_view kWindowsHelp = "/?";
#endif

bool IsBlank(const std::string& argument) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
  // negative and pass for blanks. An empty argument counts as blank, since all_of holds for no
  // characters.
  return std::all_of(argument.begin(), argument.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// The option that `argument` spells, with the value behind "=" of a long
// spelling in `inline_value`; nullptr when it spells none.
const Option* FindOption(std::string_view argument, std::string_view& inline_value,
                         bool& has_inline_value) {
  has_inline_value = false;
  for (const Option& option : kOptions) {
#if defined(_WIN32)
    if (argument == kWindowsHelp && option.id == OptionId::kHelp) return &option;
#endif
    // Without the check for an empty short spelling, an empty argument would match the first
    // option that has none.
    if (argument == option.long_spelling ||
        (!option.short_spelling.empty() && argument == option.short_spelling)) {
      return &option;
    }
    // For "--jobs=4" the long spelling is 6 characters, argument[6] is '=' and the value is "4".
    // The size is compared before that character is read. "--quiet=1" and "-j=4" match nothing
    // here, so the parser takes them for files.
    if (!option.value_name.empty() && argument.starts_with(option.long_spelling) &&
        argument.size() > option.long_spelling.size() &&
        argument[option.long_spelling.size()] == '=') {
      // A view into the argument's own characters, valid only while the caller's string lives.
      inline_value = argument.substr(option.long_spelling.size() + 1);
      has_inline_value = true;
      return &option;
    }
  }
  return nullptr;
}

// The whole number from 1 to kMostJobs that `value` spells in decimal
// digits, 0 when it spells none.
unsigned ProcessorsOf(std::string_view value) {
  unsigned number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the number is at most 4096 before the next multiplication and
    // cannot overflow, however long the value. "4097" goes 4, 40, 409, 4097 and is refused.
    if (number > kMostJobs) return 0;
  }
  return number;
}

// Sets what `option` (with its `value`) asks for; an error when the value
// is not one the option takes.
void Apply(const Option& option, std::string_view value, Settings& settings) {
  switch (option.id) {
    case OptionId::kHelp:
      settings.help = true;
      break;
    case OptionId::kVersion:
      settings.version = true;
      break;
    case OptionId::kOutputFolder:
      settings.output.folder = std::string(value);
      break;
    case OptionId::kStandardOutput:
      settings.output.standard_output = true;
      break;
    case OptionId::kUpdate:
      settings.output.update = true;
      break;
    case OptionId::kCheck:
      settings.output.check = true;
      break;
    case OptionId::kQuiet:
      settings.quiet = true;
      break;
    case OptionId::kJobs:
      // In Settings a 0 means the host's processors, so "-j 0" has to become an error here rather
      // than pass for that default. When -j is repeated, the last value stands.
      settings.jobs = ProcessorsOf(value);
      if (settings.jobs == 0) settings.error = "Not a number of processors: " + std::string(value);
      break;
  }
}

}  // namespace

std::span<const Option> Options() { return kOptions; }

std::string_view ShortName(OptionId id) {
  for (const Option& option : kOptions) {
    if (option.id == id) {
      return option.short_spelling.empty() ? option.long_spelling : option.short_spelling;
    }
  }
  // Reached only for an id that has no row in the table.
  return {};
}

std::span<const std::string_view> UsageLines() { return kUsageLines; }

Settings ParseCommandLine(const std::vector<std::string>& arguments) {
  Settings settings;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (IsBlank(argument)) continue;
    std::string_view value;
    bool has_inline_value = false;
    const Option* option = nullptr;
    if (!options_ended) {
      if (argument == kEndOfOptions) {
        options_ended = true;
        settings.options_given = true;
        continue;
      }
      // Once "--" has been seen this lookup is skipped and option stays null, so a later "-q" or
      // second "--" becomes an operand.
      option = FindOption(argument, value, has_inline_value);
    }
    if (option == nullptr) {
      settings.operands.push_back(argument);
      continue;
    }
    settings.options_given = true;
    // The spelling for error messages: "--jobs=" is reported as "--jobs", without its "=", while a
    // separate "-j" is named as typed.
    const std::string spelling = has_inline_value ? std::string(option->long_spelling) : argument;
    if (!option->value_name.empty() && !has_inline_value) {
      if (i + 1 == arguments.size()) {
        settings.error = std::string(option->missing_value) + spelling;
        return settings;
      }
      // The next argument is the value whatever it looks like: "-d -q" names the folder "-q".
      // Advancing i keeps it from being read again as an option.
      value = arguments[++i];
    }
    // Catches both "--output-dir=" and an empty argument behind "-d".
    if (!option->value_name.empty() && value.empty()) {
      settings.error = std::string(option->missing_value) + spelling;
      return settings;
    }
    Apply(*option, value, settings);
    if (!settings.error.empty()) return settings;
  }
  return settings;
}

std::vector<std::string> HelpLines() {
  // Each option's spellings, then its help in a column of its own.
  std::vector<std::string> spellings;
  std::size_t width = 0;
  for (const Option& option : kOptions) {
    // Four blanks take the place of "-d, ", so that the long spellings line up.
    std::string text =
        option.short_spelling.empty() ? "    " : std::string(option.short_spelling) + ", ";
    text.append(option.long_spelling);
    if (!option.value_name.empty()) {
      text += ' ';
      text.append(option.value_name);
    }
    width = std::max(width, text.size());
    spellings.push_back(std::move(text));
  }
  std::vector<std::string> lines = {
      "Usage: qel2txt [OPTION]... [--] FILE|FOLDER...",
      "Converts each FILE (.qel is added to a name without an extension) to a",
      ".txt file beside it; a FOLDER stands for the .qel files in it, by name.",
      "A failed file is reported and the run goes on; the status is 1 when any",
      "file failed. The FILE - is standard input, its text goes to standard output.",
  };
#if defined(_WIN32)
  lines.emplace_back("A name with * or ? stands for the files that match it.");
#endif
  lines.emplace_back("");
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    std::string line = "  " + spellings[i];
    // The widest spelling, "-d, --output-dir DIR", has 20 characters, so "-h, --help" with 10 gets
    // 12 blanks and every help text starts after 24 characters. The subtraction cannot wrap, as
    // width is the maximum of these sizes.
    line.append(width - spellings[i].size() + 2, ' ');
    line.append(kOptions[i].help);
    lines.push_back(std::move(line));
  }
  std::string end = "  " + std::string(kEndOfOptions);
  end.append(width - kEndOfOptions.size() + 2, ' ');
  end += "end of the options: every argument behind it is a file";
  lines.push_back(std::move(end));
  return lines;
}

}  // namespace qel
