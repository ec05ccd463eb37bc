// The instruction encoders, family by family. Each is called by one grammar action after the
// actions of its operands, so prefixes of the operands are already out.
#pragma once
#include <cstdint>

#include "parse/semvalue.h"
