#include "number_format/format_scientific.h"
