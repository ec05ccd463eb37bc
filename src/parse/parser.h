#pragma once

// Runs the parser over the input from the scanner's position to the end or to .END.
void parse_source();
