// Where the run is: the pass being made and the source line being read. Every layer reads these;
// the driver counts the passes and the scanner counts the lines.
#pragma once
#include <cstdint>

extern int32_t pass_number;  // passes started so far: 1 during the first pass
extern int32_t line_number;  // the line the scanner is reading, from 1
