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

// `break_from_poll`: the break is requested from that poll on; 0: never.
inline ProgramOutcome RunInMemory(const std::vector<std::string>& arguments,
                                  MemoryFileSystem& files, int break_from_poll = 0,
                                  unsigned processors = HostProcessorCount()) {
  FakeHost fake(files, break_from_poll, processors);
  ProgramOutcome outcome;
  outcome.ending = RunProgram(arguments, fake.host);
  outcome.status = ExitStatus(outcome.ending);
  outcome.out = fake.out.text;
  outcome.err = fake.err.text;
  outcome.polls = fake.break_poll.polls();
  return outcome;
}

}  // namespace qel::testing
