// System and processor control: the descriptor-table group, the system-register group and ARPL
// (and, as rows of other forms, the flags, HLT, NOP, the 0x0F operand-less instructions and
// LAR/LSL). The mnemonics and what their bytes mean: isa/system.def. The MOV forms with
// control, debug and test registers are with MOV (encode/moves.h).
// None of these forms takes an operand-size prefix: the 16-bit system registers are written the
// same in both modes.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

// LGDT, LIDT, SGDT, SIDT, INVLPG: 0F 01 /digit, the digit being the token's op.
void descriptor_table(Context& cx, int digit, const MemOperand& m);
// SLDT, STR, LLDT, LTR, VERR, VERW (0F 00) and SMSW, LMSW (0F 01): op is the second opcode byte,
// ext the reg digit.
void system_register_reg(Context& cx, int op, int digit, int reg);
void system_register_mem(Context& cx, int op, int digit, const MemOperand& m);

// ARPL r/m16, r16 (63 /r), for rm_form (encode/forms.h).
inline constexpr RmRow RM_ARPL{0x63, OPCODE_BASE, REG_OPERAND, 0};
