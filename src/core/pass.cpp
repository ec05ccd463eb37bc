/*
 * Defines the two counters, both zero until a pass starts.
 */
#include "core/pass.h"

int32_t pass_number = 0;
int32_t line_number = 0;
