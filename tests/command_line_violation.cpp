// Not part of any program: a file of the run's layer that includes a header
// of the command line, the layer above it. Its build must fail, as the test
// the_run_cannot_include_the_command_line checks.
#include "command_line/run_program.h"
