// Every file operation of a run, failed at every point: the Nth call of each
// operation, with each kind of fault, once and from then on, for N = 1, 2, …
// until a run completes without reaching N. Every run must end in one of two
// ways: the complete output and status 0, or the message of the step that
// failed and status 1, with the output a prefix of the complete one. The
// source is never changed and no handle stays open. A break at every poll
// must end with 255, no message and whole 128-byte blocks of the output.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "converter/convert_file.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_run.h"
#include "tests/support/messages.h"
#include "tests/support/oracle_text.h"
#include "tests/support/recording.h"

namespace qel::testing {
namespace {

constexpr char kArgument[] = "data/rec";
constexpr char kSourcePath[] = "data/rec.qel";
constexpr char kOutputPath[] = "data/rec.txt";

// A sample file: the header, `count` samples (the run's edge values first,
// then fixed-seed random ones) and `trailing` bytes behind the last sample.
std::string Recording(std::size_t count, std::size_t trailing) {
  return testing::Recording(EdgesThenRandom(count, 20240613), trailing);
}

struct Scenario {
  const char* name;
  std::string source;
  FileKind output_kind;      // a regular file, or a device that gets each line
  bool output_exists;        // an old output file is there before the run
  std::size_t break_stride;  // the break sweep tries every such poll
};

std::vector<Scenario> Scenarios() {
  return {
      // Several read blocks and write requests; the old output is truncated.
      {"large", Recording(20000, 3), FileKind::kRegular, true, 487},
      {"small", Recording(300, 0), FileKind::kRegular, false, 1},
      {"line device", Recording(40, 2), FileKind::kCharacterDevice, true, 1},
      {"header only", Recording(0, 0), FileKind::kRegular, false, 1},
      {"too small", Recording(0, 0).substr(0, 463), FileKind::kRegular, true, 1},
  };
}

constexpr char kOldOutput[] = "old text that a failure before the create leaves as it was\r\n";

// The files of a scenario before its run.
void AddFiles(MemoryFileSystem& files, const Scenario& scenario) {
  files.free_room = std::uint64_t{1} << 40;  // room for every text: an old one is cut
  files.Add("data", {}, FileKind::kDirectory);
  files.Add(kSourcePath, scenario.source);
  if (scenario.output_exists || scenario.output_kind != FileKind::kRegular) {
    files.Add(kOutputPath, scenario.output_kind == FileKind::kRegular ? kOldOutput : "",
              scenario.output_kind);
  }
}

// The run of a scenario with `fault` (none by default) and a break from
// poll `break_from_poll` on (0: none). `reached` tells whether the run made
// the failing call.
RunOutcome RunScenario(const Scenario& scenario, const Fault& fault = {}, int break_from_poll = 0,
                       bool* reached = nullptr) {
  MemoryFileSystem files;
  AddFiles(files, scenario);
  FaultyFileSystem faulty(files, fault);
  MemoryRun run;
  run.argument = kArgument;
  run.source = kSourcePath;
  run.output = kOutputPath;
  run.break_from_poll = break_from_poll;
  run.through = &faulty;
  RunOutcome outcome = ConvertInMemory(files, run);
  if (reached != nullptr) *reached = faulty.reached();
  return outcome;
}

// The output as the run found it: absent, or the old file.
bool OutputUntouched(const Scenario& scenario, const RunOutcome& outcome) {
  if (scenario.output_kind != FileKind::kRegular) return outcome.output.empty();
  if (!scenario.output_exists) return !outcome.output_exists;
  return outcome.output_exists && outcome.output == kOldOutput;
}

std::string Describe(const Scenario& scenario, const Fault& fault) {
  return std::string(scenario.name) + ": " + DescribeFault(fault);
}

// Checks one faulty run against the two allowed endings.
void CheckOutcome(const Scenario& scenario, const Fault& fault, const RunOutcome& clean,
                  const RunOutcome& outcome, const std::string& complete) {
  SCOPED_TRACE(Describe(scenario, fault));
  EXPECT_EQ(outcome.source, scenario.source) << "the source changed";
  EXPECT_EQ(outcome.open_handles, 0) << "a handle stayed open";
  if (outcome.status == clean.status && outcome.console == clean.console) {
    // The fault did not matter (a failed close of the source, say): the run
    // is the clean one, byte for byte.
    EXPECT_EQ(outcome.output_exists, clean.output_exists);
    EXPECT_TRUE(outcome.output == clean.output)
        << "output differs from the clean run's, " << outcome.output.size() << " bytes";
    return;
  }
  ASSERT_EQ(outcome.status, kExitFailure) << "console: " << outcome.console;
  ASSERT_EQ(outcome.console, StepMessage(fault.op, kSourcePath, kOutputPath));
  // The first samples are read before the output is made (the first read
  // of a file; a source that reports less than a header is read as a
  // stream, and ends within its header).
  const bool early_read =
      fault.op == FileOp::kRead && (fault.nth == 1 || scenario.source.size() < kHeader);
  const bool before_making = fault.op == FileOp::kOpen || fault.op == FileOp::kSize ||
                             fault.op == FileOp::kOpenToWrite || early_read;
  // Made but not claimed: locked, checked for room and cut before any write.
  const bool before_claim = fault.op == FileOp::kLockForWriting || fault.op == FileOp::kFreeRoom ||
                            fault.op == FileOp::kTruncate;
  if (before_making) {
    EXPECT_TRUE(OutputUntouched(scenario, outcome))
        << "output " << outcome.output.size() << " bytes";
  } else if (before_claim) {
    // An old text stays whole; a file made for the text stays empty.
    EXPECT_TRUE(OutputUntouched(scenario, outcome) ||
                (!scenario.output_exists && outcome.output_exists && outcome.output.empty()))
        << "output " << outcome.output.size() << " bytes";
  } else {
    ASSERT_TRUE(outcome.output_exists);
    EXPECT_LE(outcome.output.size(), complete.size());
    EXPECT_TRUE(complete.compare(0, outcome.output.size(), outcome.output) == 0)
        << "the output, " << outcome.output.size() << " bytes, is not a prefix";
  }
}

// How the runs of one fault (operation, kind, once or persistent) ended:
// each distinct ending with the calls N that led to it.
std::string Summary(const std::vector<std::pair<std::string, std::vector<int>>>& endings) {
  std::string text;
  for (const auto& [ending, calls] : endings) {
    text += "  " + ending + " at N=" + std::to_string(calls.front());
    if (calls.size() > 1) text += ".." + std::to_string(calls.back());
    text += " (" + std::to_string(calls.size()) + ")";
  }
  return text;
}

std::string Ending(const RunOutcome& clean, const RunOutcome& outcome) {
  if (outcome.status == clean.status && outcome.console == clean.console) return "as clean";
  std::string message = outcome.console.substr(0, outcome.console.find(" file ") + 5);
  return std::to_string(outcome.status) + " \"" + message + "\"";
}

// The complete output of a scenario: the oracle's text where the processor
// has the x87 format; elsewhere the values are checked by other tests, and
// the text of the run without a fault stands in for it, so that the endings
// are still checked on every host.
std::string CompleteOutput(const Scenario& scenario, const RunOutcome& clean) {
  if (scenario.source.size() < kHeader) return {};
  return kHaveX87Oracle ? OracleOutput(scenario.source) : clean.output;
}

TEST(FaultInjection, EveryFaultAtEveryCallEndsCompleteOrWithTheStepsMessage) {
  const FaultKind kKinds[] = {FaultKind::kError, FaultKind::kShortRead, FaultKind::kShortWrite,
                              FaultKind::kDiskFull};
  const FileOp kOps[] = {FileOp::kOpen,     FileOp::kOpenToWrite, FileOp::kLockForWriting,
                         FileOp::kFreeRoom, FileOp::kTruncate,    FileOp::kRead,
                         FileOp::kWrite,    FileOp::kClose};
  for (const Scenario& scenario : Scenarios()) {
    const RunOutcome clean = RunScenario(scenario);
    const std::string complete = CompleteOutput(scenario, clean);
    // The clean run itself: complete, or refused for its size.
    if (scenario.source.size() >= kHeader) {
      ASSERT_EQ(clean.status, kExitComplete) << scenario.name << ": " << clean.console;
      ASSERT_TRUE(clean.output == complete) << scenario.name;
    } else {
      ASSERT_EQ(clean.status, kExitFailure) << scenario.name;
      ASSERT_EQ(clean.console, TooSmall(kSourcePath));
    }
    for (const FaultKind kind : kKinds) {
      for (const FileOp op : kOps) {
        if (!FaultApplies(kind, op)) continue;
        for (const bool persistent : {false, true}) {
          std::vector<std::pair<std::string, std::vector<int>>> endings;
          for (int nth = 1;; ++nth) {
            const Fault fault{op, kind, nth, persistent};
            bool reached = false;
            const RunOutcome outcome = RunScenario(scenario, fault, 0, &reached);
            if (!reached) {
              // The run is over before the nth call: it is the clean run.
              EXPECT_EQ(outcome.status, clean.status) << Describe(scenario, fault);
              break;
            }
            const std::string ending = Ending(clean, outcome);
            if (endings.empty() || endings.back().first != ending) endings.push_back({ending, {}});
            endings.back().second.push_back(nth);
            CheckOutcome(scenario, fault, clean, outcome, complete);
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_LT(nth, 100000) << "the run never ends";
          }
          std::printf("%s, %s at %s, %s:%s\n", scenario.name, FaultKindName(kind), FileOpName(op),
                      persistent ? "from then on" : "once",
                      endings.empty() ? "  never reached" : Summary(endings).c_str());
        }
      }
    }
  }
}

TEST(FaultInjection, ABreakAtEveryPollLeavesWholeBlocksAndNoMessage) {
  for (const Scenario& scenario : Scenarios()) {
    if (scenario.source.size() < kHeader) continue;
    const std::string complete = CompleteOutput(scenario, RunScenario(scenario));
    for (int break_at = 1;; break_at += static_cast<int>(scenario.break_stride)) {
      SCOPED_TRACE(std::string(scenario.name) + ": break at poll " + std::to_string(break_at));
      const RunOutcome outcome = RunScenario(scenario, Fault{}, break_at);
      EXPECT_EQ(outcome.source, scenario.source);
      EXPECT_EQ(outcome.open_handles, 0);
      if (outcome.polls < break_at) {
        EXPECT_EQ(outcome.status, kExitComplete);
        EXPECT_TRUE(outcome.output == complete);
        break;
      }
      ASSERT_EQ(outcome.status, kExitBreak);
      EXPECT_EQ(outcome.console, "");
      if (scenario.output_kind == FileKind::kRegular) {
        EXPECT_EQ(outcome.output.size() % 128, 0U) << outcome.output.size();
      } else {
        // A device gets each line when it is complete.
        EXPECT_EQ(outcome.output.size() % kOracleLineSize, 0U) << outcome.output.size();
      }
      EXPECT_TRUE(complete.compare(0, outcome.output.size(), outcome.output) == 0)
          << "the output, " << outcome.output.size() << " bytes, is not a prefix";
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qel::testing
