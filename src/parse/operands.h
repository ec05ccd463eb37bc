// Register and memory operands decoded into ModRM, SIB and displacement, with the address-size
// prefix; encode/forms.h puts them out. The encoders take the operand records of isa/operands.h,
// never the parser's values: a grammar action hands them the parts it read.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "core/semvalue.h"
#include "isa/operands.h"

// The op and ext that a mnemonic token brought from its row.
inline Mnemonic mnemonic(const SemValue& token) { return Mnemonic{token.op, token.ext}; }

MemOperand address_direct(Context& cx, int32_t d);
// base and index are the r/m codes of BX/BP (7/6) and SI/DI (4/5).
MemOperand address16_one(Context& cx, int code, int32_t disp);
MemOperand address16_pair(Context& cx, int base, int index, int32_t disp);
MemOperand address32_one(Context& cx, int reg, int32_t disp);
MemOperand address32_scaled(Context& cx, ScaledIndex s, int32_t disp);
MemOperand address32_pair(Context& cx, int base, int index, int32_t disp);
MemOperand address32_scaled_base(Context& cx, ScaledIndex s, int base, int32_t disp);
ScaledIndex scaled_index(Context& cx, int reg, int32_t scale);
uint8_t st_index(Context& cx, int32_t i);
