// The options of the command line: one table, each option once with its
// spellings and its line of help. The parser and --help both read it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/convert_file.h"

namespace qel {

enum class OptionId {
  kHelp,
  kVersion,
  kOutputFolder,
  kStandardOutput,
  kUpdate,
  kCheck,
  kQuiet,
  kJobs,
};

// The most processors -j takes.
inline constexpr unsigned kMostJobs = 4096;

struct Option {
  OptionId id;
  std::string_view short_spelling;  // "-d"; empty when there is none
  std::string_view long_spelling;   // "--output-dir"
  std::string_view value_name;      // "DIR" for an option that takes a value; else empty
  std::string_view help;            // its line of help
  // For an option that takes a value: the message when none follows, before
  // the option's spelling ("Missing folder after ").
  std::string_view missing_value;
};

// Every option, in the order --help lists them.
std::span<const Option> Options();

// The option's shortest spelling, as messages name it: "-u" for --update,
// "--check" for the option that has no short one.
std::string_view ShortName(OptionId id);

// The spelling that ends the options: every argument behind it is a file.
inline constexpr std::string_view kEndOfOptions = "--";

// What the command line asks for, read whole before anything is done.
struct Settings {
  bool help = false;
  bool version = false;
  OutputChoice output;
  // No progress line on the terminal.
  bool quiet = false;
  // The processors the run may use, files and helpers together (-j); 0:
  // the host's.
  unsigned jobs = 0;
  // The files and folders to convert, in the order given; arguments that are
  // empty or hold only blanks and control characters are none.
  std::vector<std::string> operands;
  // An option or "--" was given: a command line that names no file then
  // is a mistake (a missing file name, a value taken for a folder).
  bool options_given = false;
  // Not empty: the command line cannot be followed; the message says why.
  std::string error;
};

// Reads `arguments` (whole, without the program's name). Each option is an
// argument of its own, anywhere before "--"; an option that takes a value
// takes the next argument, or the part behind "=" of its long spelling.
// Every other argument is a file or a folder, also one that begins with
// '-' (no bundling: "-qc" names a file).
Settings ParseCommandLine(const std::vector<std::string>& arguments);

// The two usage lines that a run without any file prints.
std::span<const std::string_view> UsageLines();

// The lines of --help: the usage line of the options, how several files,
// folders and the options work, then the options.
std::vector<std::string> HelpLines();

}  // namespace qel
