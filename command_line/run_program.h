// The program's entry: the command line, then the files it names, one
// after the other.
#pragma once

#include <string>
#include <vector>

#include "converter/convert_file.h"
#include "platform/file_system.h"
#include "platform/host.h"

namespace qel {

// Reads the command line (`arguments`, whole, without the program's name)
// into its settings, then does what they ask: with no file, the two usage
// lines; --help or --version; otherwise converts every file the operands
// name (command_line/file_list.h), in order, each as ConvertFile converts
// one. A failed file is reported and the run goes on with the next; after
// several files, when any failed, one more line: "N of M files failed".
// A break stops the whole run at once, as does a failure of standard
// output.
//
// The usage lines, the help and the version go to `out`; the messages go to
// `out` as well unless text goes to standard output (-c, or a source "-"),
// then to `err`. Returns the exit status: 0 when every file was converted,
// 1 when any failed, 255 after a break; kStandardOutputGone when the reader
// of standard output went away and that ends the program quietly
// (BrokenPipeEndsQuietly).
int RunProgram(const std::vector<std::string>& arguments, FileSystem& files, Console& out,
               Console& err, BreakPoll& break_poll = HostBreakPoll());

// The same with `console` as standard output and standard error.
int RunProgram(const std::vector<std::string>& arguments, FileSystem& files, Console& console,
               BreakPoll& break_poll = HostBreakPoll());

}  // namespace qel
