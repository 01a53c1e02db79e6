#include "command_line/run_program.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/file_list.h"
#include "command_line/file_workers.h"
#include "command_line/options.h"
#include "command_line/terminal_progress.h"
#include "command_line/terminal_text.h"
#include "command_line/version_text.h"
#include "converter/convert_file.h"
#include "converter/file_names.h"

namespace qel {

namespace {

// Whether text goes to standard output: the messages then keep out of it.
bool TextToStandardOutput(const Settings& settings) {
  return std::any_of(settings.operands.begin(), settings.operands.end(),
                     [&settings](const std::string& operand) {
                       return TextToStandardOutput(settings.output, operand);
                     }) ||
         settings.output.standard_output;
}

// The refusal of two options that make no sense together, by their short
// names.
std::string CannotUseWith(OptionId first, std::string_view second) {
  std::string refusal = "Can not use ";
  refusal += ShortName(first);
  refusal += " with ";
  refusal += second;
  return refusal;
}

// Why the options cannot be used together: -d, -u or --check with -c,
// --check with -u or with standard input. Empty when they can.
std::string RefusalOfCombination(const Settings& settings) {
  const OutputChoice& output = settings.output;
  const std::string_view stdout_name = ShortName(OptionId::kStandardOutput);
  if (!output.folder.empty() && output.standard_output) {
    return CannotUseWith(OptionId::kOutputFolder, stdout_name);
  }
  if (output.update && output.standard_output) return CannotUseWith(OptionId::kUpdate, stdout_name);
  if (!output.check) return {};
  if (output.standard_output) return CannotUseWith(OptionId::kCheck, stdout_name);
  if (output.update) return CannotUseWith(OptionId::kCheck, ShortName(OptionId::kUpdate));
  if (TextToStandardOutput(settings))
    return CannotUseWith(OptionId::kCheck, kStandardInputArgument);
  return {};
}

// Why the settings cannot be followed before any file is looked at: a
// combination that makes no sense, an output folder that is none (a check
// reads it, a conversion writes to it), text for a standard output that was
// closed. Empty when they can.
std::string RefusalOfSettings(const Settings& settings, Host& host) {
  const std::string& folder = settings.output.folder;
  std::string refusal = RefusalOfCombination(settings);
  if (!refusal.empty()) return refusal;
  if (!folder.empty() && !host.files.IsDirectory(folder)) {
    if (settings.output.check) return MessageOf(FileResult{FileOutcome::kCannotReadFolder, folder});
    return MessageOf(FileResult{FileOutcome::kCannotWriteFolder, folder});
  }
  if (TextToStandardOutput(settings) && host.standard_output_missing) {
    return MessageOf(FileResult{FileOutcome::kStandardOutputFailed, {}});
  }
  return {};
}

// Whether `path` (or standard input, for "-") leads to the file `target`.
bool LeadsTo(FileSystem& files, const std::string& path, const FileIdentity& target) {
  PathFacts facts;
  const FileError error = path == kStandardInputArgument
                              ? files.Identify(files.StandardInput(), facts.identity)
                              : files.Describe(path, facts);
  return error == 0 && facts.identity == target;
}

// Where text goes to standard output and that is a disk file: the first
// file of `list`, in order, that it also is: a source the run reads, or the
// output of a file whose text goes to a file. Appending to it would damage
// a source or mix two texts. Empty when there is none.
std::string StandardOutputAmongFiles(const std::vector<ListedFile>& list, const Settings& settings,
                                     FileSystem& files) {
  FileIdentity standard_output;
  if (!TextToStandardOutput(settings) ||
      files.Identify(files.StandardOutput(), standard_output) != 0 || !standard_output.known) {
    return {};
  }
  for (const ListedFile& file : list) {
    if (file.kind != ListedFile::Kind::kFile) continue;
    const FileNameParts parts = SplitFileName(file.name);
    const bool from_standard_input = file.name == kStandardInputArgument;
    std::string source = from_standard_input ? file.name : SourcePath(file.name, parts);
    if (LeadsTo(files, source, standard_output)) return source;
    if (TextToStandardOutput(settings.output, file.name)) continue;
    std::string output = OutputPathIn(settings.output.folder, parts);
    if (LeadsTo(files, output, standard_output)) return output;
  }
  return {};
}

// What each source's path leads to, where the listing did not learn it:
// described once, now, for the progress line and the run.
void DescribeSources(std::vector<ListedFile>& list, FileSystem& files) {
  for (ListedFile& file : list) {
    if (file.kind != ListedFile::Kind::kFile || file.source ||
        file.name == kStandardInputArgument) {
      continue;
    }
    PathFacts facts;
    if (files.Describe(SourcePath(file.name, SplitFileName(file.name)), facts) == 0) {
      file.source = facts;
    }
  }
}

// The files of the run as the progress line counts them: each source's
// size as the list found it (a stream's, or a missing file's, as 0).
std::vector<ProgressFile> ProgressFiles(const std::vector<ListedFile>& list,
                                        const Settings& settings) {
  std::vector<ProgressFile> progress;
  progress.reserve(list.size());
  for (const ListedFile& file : list) {
    ProgressFile counted{file.name, 0, TextToStandardOutput(settings.output, file.name)};
    if (file.source && file.source->stamp.regular) {
      counted.size = file.source->stamp.size;
    }
    progress.push_back(std::move(counted));
  }
  return progress;
}

// The run could not have the memory it needs beyond its files': said, where
// even that can be said.
RunEnding NoMemoryForTheRun(Console& messages) {
  try {
    messages.WriteLine("Not enough memory");
  } catch (const std::bad_alloc&) {
  }
  return RunEnding::kFailed;
}

RunEnding RunSettings(const Settings& settings, Console& messages, Host& host);

}  // namespace

RunEnding RunProgram(const std::vector<std::string>& arguments, Host& host) {
  std::optional<Settings> parsed;
  try {
    parsed.emplace(ParseCommandLine(arguments));
  } catch (const std::bad_alloc&) {
    return NoMemoryForTheRun(host.out);
  }
  const Settings& settings = *parsed;
  if (settings.help) {
    for (const std::string& line : HelpLines()) host.out.WriteLine(line);
    return RunEnding::kNoFile;
  }
  if (settings.version) {
    for (const std::string& line :
         VersionLines(host.processors, host.processor_limits, settings.jobs))
      host.out.WriteLine(line);
    return RunEnding::kNoFile;
  }
  TerminalSafeConsole messages(TextToStandardOutput(settings) ? host.err : host.out);
  try {
    return RunSettings(settings, messages, host);
  } catch (const std::bad_alloc&) {
    // Memory that the run as a whole needs (its list of files, say): the
    // files' own lack is theirs to report.
    return NoMemoryForTheRun(messages);
  }
}

namespace {

RunEnding RunSettings(const Settings& settings, Console& messages, Host& host) {
  if (!settings.error.empty()) {
    messages.WriteLine(settings.error);
    return RunEnding::kFailed;
  }
  // No file: the usage text. After an option, a file name is missing (or an
  // option took it as its value): a mistake that a script must see.
  if (settings.operands.empty()) {
    Console& usage = settings.options_given ? static_cast<Console&>(messages) : host.out;
    for (const std::string_view line : UsageLines()) usage.WriteLine(line);
    return settings.options_given ? RunEnding::kFailed : RunEnding::kNoFile;
  }
  std::string refusal = RefusalOfSettings(settings, host);
  if (!refusal.empty()) {
    messages.WriteLine(refusal);
    return RunEnding::kFailed;
  }
  std::vector<ListedFile> list = FilesToConvert(settings.operands, host.files);
  refusal = StandardOutputAmongFiles(list, settings, host.files);
  if (!refusal.empty()) {
    messages.WriteLine(MessageOf(FileResult{FileOutcome::kCannotWrite, refusal}));
    return RunEnding::kFailed;
  }
  DescribeSources(list, host.files);
  TerminalProgress progress(settings.quiet, messages, host.terminal, host.clock,
                            ProgressFiles(list, settings));
  return ConvertFiles(list, settings.output, settings.jobs != 0 ? settings.jobs : host.processors,
                      host, progress);
}

}  // namespace

}  // namespace qel
