// Not part of any program: a file of the field's layer that includes a
// header of the run's lines, a layer above it. Its build must fail, as the
// test a_lower_layer_cannot_include_a_higher_one checks.
#include "lines/sample_lines.h"
