// The program's entry: the command line, then the files it names, one
// after the other.
#pragma once

#include <string>
#include <vector>

#include "command_line/run_ending.h"
#include "platform/host_services.h"

namespace qel {

// Reads the command line (`arguments`, whole, without the program's name)
// into its settings, then does what they ask: with no file, the two usage
// lines; --help or --version; otherwise converts every file the operands
// name (command_line/file_list.h), in order, each as ConvertFile converts
// one, through `host`. A failed file is reported and the run goes on with
// the next; after several files, when any failed, one more line: "N of M
// files failed". A break stops the whole run at once, as does a failure of
// standard output.
//
// The usage lines, the help and the version go to standard output (the
// host's `out`); the messages go there as well unless text goes to
// standard output (-c, or a source "-"), then to standard error.
//
// A file that converts for longer than about a second shows its progress
// on the host's terminal (unless -q, or standard error is no terminal, or
// the file's text goes to that same terminal), blanked before every message
// (command_line/terminal_progress.h).
//
// Returns how the run ended: ExitStatus gives its status, CloseConsoleWindow
// its window's end.
RunEnding RunProgram(const std::vector<std::string>& arguments, Host& host);

}  // namespace qel
