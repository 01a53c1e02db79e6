#include "platform/extended.h"
