// What the program gets from its host besides files: the command line,
// standard output and standard error for messages, the break signal and
// its poll.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Standard output as the program sees it: whole lines of text.
class Console {
 public:
  virtual ~Console() = default;
  // Writes the bytes of `text` unchanged, followed by CR LF, and hands them
  // to the host at once (nothing stays buffered when the program ends). A
  // failed or partial write (closed, full, broken pipe) is ignored: it never
  // stops the program and never changes its exit status.
  virtual void WriteLine(std::string_view text) = 0;
  // Whether the lines land on a terminal (a console on Windows), where a
  // name's control characters would act instead of show.
  virtual bool IsTerminal() { return false; }
};

// The host's standard output (POSIX descriptor 1, the Win32 standard output
// handle), written as bytes, without any translation of line ends or code
// pages, whether it is a terminal, a file or a pipe; only a Windows console
// gets the text as characters (UTF-16), since it would show bytes in its own
// code page.
Console& HostConsole();

// The host's standard error (POSIX descriptor 2, the Win32 standard error
// handle), written as HostConsole writes standard output: for the messages
// while the text itself goes to standard output.
Console& HostErrorConsole();

// Run first, before anything is opened. On POSIX:
//  - each of the descriptors 0, 1 and 2 that is closed gets /dev/null, so no
//    file that the run opens lands on a standard descriptor;
//  - SIGPIPE is ignored (a broken pipe makes a write fail, and nothing else;
//    whether it was ignored at start is kept for EndAsABrokenPipeAsks), and
//    so is SIGXFSZ (a file-size limit makes a write fail);
//  - SIGINT, SIGTERM, SIGHUP and SIGQUIT are unblocked and caught by a
//    handler that only sets the flag read by BreakRequested() when none is
//    set, installed without SA_RESTART so that a waiting read or write
//    returns, and with all four blocked while it runs, so that the first
//    signal taken decides; each of them that is ignored at start stays
//    ignored.
// On Windows the same in its terms: invalid standard handles are left to
// fail quietly, Ctrl-C and Ctrl-Break set the flag through a console control
// handler.
void PrepareHost();

// Whether standard output was closed when the program started (POSIX
// descriptor 1; a missing standard output handle on Windows): text meant
// for it would be lost.
bool StandardOutputMissing();

// Called when the run has ended by a break, its files closed. A break that
// came as SIGTERM, SIGHUP or SIGQUIT ends the program now by that signal's
// default action, so that the caller sees the status it expects (143 for
// SIGTERM, 129 for SIGHUP); after SIGINT, and on Windows, it returns and
// the program ends with its break status.
void EndAsTheBreakSignalAsks();

// Whether a reader of standard output that went away ends the program
// without a message, as it ends `cat`: on POSIX unless SIGPIPE was ignored
// when the program started (then the failed write is reported like any
// other); always on Windows.
bool BrokenPipeEndsQuietly();

// Called when the run has ended because the reader of standard output went
// away. On POSIX, unless SIGPIPE was ignored at start, ends the program now
// by SIGPIPE's default action (status 141 for a shell), as `cat` ends;
// otherwise it returns and the program ends with its failure status.
void EndAsABrokenPipeAsks();

// The program's arguments in order, behind its own name, each one whole
// argument in UTF-8, blanks and all, as the host divides them: argv[1..] on
// POSIX; on Windows the wide command line, divided by the rules of the
// Microsoft C runtime (DivideCommandTail, platform/windows_text.h), each
// argument converted from UTF-16.
std::vector<std::string> HostArguments(int argc, char** argv);

// While an object of this class lives, the calling thread blocks the break
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), and every thread it starts
// meanwhile inherits that: such a thread never takes one. So every break
// signal reaches the thread that started the others, one handler after the
// other, and the first signal decides; a signal sent to a process may
// otherwise be taken by any of its threads, two at the same time. Nothing
// on Windows, where a break comes on a thread of its own.
class BreakSignalsHeldBack {
 public:
  BreakSignalsHeldBack();
  ~BreakSignalsHeldBack();
  BreakSignalsHeldBack(const BreakSignalsHeldBack&) = delete;
  BreakSignalsHeldBack& operator=(const BreakSignalsHeldBack&) = delete;

 private:
  unsigned released_at_end_ = 0;  // a bit for each break signal it blocked
};

// The number of processors a run of this process may take, at least 1:
// ProcessorsWithin(HostProcessorLimits()), the affinity mask within the
// control group's CPU quota (platform/processor_limits.h).
unsigned HostProcessorCount();

// True once the user has asked for a break (SIGINT, SIGTERM, SIGHUP or
// SIGQUIT; Ctrl-C or Ctrl-Break on Windows); it stays true. Cheap enough to poll once per line.
// Safe to call at any time, also before PrepareHost() (then false).
bool BreakRequested();

// Asks whether the user has asked for a break, as Console writes lines: the
// one seam through which a run learns of a break, so that tests can ask for
// one at a chosen moment. A run polls it between the pieces of its work.
class BreakPoll {
 public:
  virtual ~BreakPoll() = default;
  virtual bool Requested() = 0;
};

// The host's break: BreakRequested().
inline BreakPoll& HostBreakPoll() {
  class HostBreak final : public BreakPoll {
   public:
    bool Requested() override { return BreakRequested(); }
  };
  static HostBreak host_break;
  return host_break;
}

}  // namespace qel
