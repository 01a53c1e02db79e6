// One run of the program's command line over the in-memory file system and
// a host of fakes: how it ended, its status, and what it wrote to standard
// output and standard error (the text of -c goes to the file system's
// standard output).
#pragma once

#include <string>
#include <vector>

#include "command_line/run_ending.h"
#include "command_line/run_program.h"
#include "platform/host.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_file_system.h"

namespace qel::testing {

struct ProgramOutcome {
  RunEnding ending = RunEnding::kAllConverted;
  int status = -1;
  std::string out;
  std::string err;
  int polls = 0;  // polls of the break
};

// What the host of the run is like.
struct ProgramHost {
  int break_from_poll = 0;  // the break is requested from that poll on; 0: never
  unsigned processors = kFakeProcessors;
  bool standard_output_missing = false;  // closed when the program started
  bool consoles_are_terminals = false;   // standard output and standard error
};

inline ProgramOutcome RunInMemory(const std::vector<std::string>& arguments,
                                  MemoryFileSystem& files, const ProgramHost& like = {}) {
  FakeHost fake(files, like.break_from_poll, like.processors);
  fake.host.standard_output_missing = like.standard_output_missing;
  fake.out.terminal = like.consoles_are_terminals;
  fake.err.terminal = like.consoles_are_terminals;
  ProgramOutcome outcome;
  outcome.ending = RunProgram(arguments, fake.host);
  outcome.status = ExitStatus(outcome.ending);
  outcome.out = fake.out.text;
  outcome.err = fake.err.text;
  outcome.polls = fake.break_poll.polls();
  return outcome;
}

}  // namespace qel::testing
