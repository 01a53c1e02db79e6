// One conversion over the in-memory file system, and all that it left: the
// outcome and the status and message it makes, the output's and the
// source's bytes, the output's write requests, the handles left open, the
// break's polls and every file call in order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "command_line/run_ending.h"
#include "command_line/run_order.h"
#include "converter/convert_file.h"
#include "converter/file_names.h"
#include "converter/line_jobs.h"
#include "platform/file_system.h"
#include "platform/host.h"
#include "tests/support/fake_host.h"
#include "tests/support/file_ops.h"
#include "tests/support/memory_file_system.h"

namespace qel::testing {

struct RunOutcome {
  FileOutcome outcome = FileOutcome::kConverted;
  int status = -1;      // the status of a program that converted this file alone
  std::string console;  // its message, if any
  bool output_exists = false;
  std::string output;                    // the output's bytes, when it exists
  std::vector<std::size_t> write_sizes;  // the output's write requests
  std::string source;                    // the source's bytes after the run
  int open_handles = 0;
  int polls = 0;  // polls of the break
  std::vector<FileOp> calls;
};

struct MemoryRun {
  std::string argument = "s";
  std::string source = "s.qel";  // the paths the argument leads to
  std::string output = "s.txt";
  OutputChoice choice;      // beside the source unless told
  int break_from_poll = 0;  // the break is requested from this poll on; 0: never
  unsigned processors = kFakeProcessors;
  // The file system the run is given, when not the memory itself: one
  // wrapped around it.
  FileSystem* through = nullptr;
};

// Converts `run.argument` over `files` (through `run.through` when given),
// as `run.choice` tells, telling `progress` of its reading.
inline RunOutcome ConvertInMemory(MemoryFileSystem& files, const MemoryRun& run,
                                  ReadProgress& progress = NoReadProgress()) {
  FakeHost fake(files, run.break_from_poll, run.processors, run.through);
  // As the program runs a list of this one file: its source described
  // first, then the file's run in its turn.
  std::optional<PathFacts> listed;
  PathFacts facts;
  if (run.argument != kStandardInputArgument &&
      fake.host.files.Describe(SourcePath(run.argument, SplitFileName(run.argument)), facts) == 0) {
    listed = facts;
  }
  RunOrder order(1, false);
  ProcessorBudget budget(fake.host.processors);
  static_cast<void>(budget.TryTake());  // the run's own thread
  const FileResult result = ConvertFile(run.argument, listed ? &*listed : nullptr, run.choice,
                                        order.TurnOf(0), fake.host, progress, budget)
                                .value_or(FileResult{FileOutcome::kBreak, {}});
  order.Done(0, result);
  RunOutcome outcome;
  outcome.outcome = result.outcome;
  outcome.status = ExitStatus(EndingOf(result.outcome));
  const std::string message = MessageOf(result);
  if (!message.empty()) outcome.console = message + "\r\n";
  outcome.output_exists = files.Exists(run.output);
  if (outcome.output_exists) {
    outcome.output = files.File(run.output).bytes;
    outcome.write_sizes = files.File(run.output).write_sizes;
  }
  if (files.Exists(run.source)) outcome.source = files.File(run.source).bytes;
  outcome.open_handles = files.open_handles();
  outcome.polls = fake.break_poll.polls();
  outcome.calls = files.call_log();
  return outcome;
}

// Converts "s" beside it.
inline RunOutcome ConvertInMemory(MemoryFileSystem& files) {
  const MemoryRun beside_the_source;
  return ConvertInMemory(files, beside_the_source);
}

}  // namespace qel::testing
