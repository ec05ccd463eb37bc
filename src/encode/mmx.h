// MMX: the packed operations and the packed shifts (MOVD and MOVQ are special-register moves,
// encode/moves.h; EMMS an operand-less row). The mnemonics and what their bytes mean:
// isa/mmx.def. No MMX form takes an operand-size prefix.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

// The MMX group and the register or memory count shifts: 0F op, destination in the reg field.
void mmx_op_reg(Context& cx, int op, int dst, int src);
void mmx_op_mem(Context& cx, int op, int dst, const MemOperand& m);
// The immediate count shifts: 0F 71/72/73 by the element size in op's low nibble, /digit.
void mmx_shift_imm(Context& cx, int op, int digit, int reg, int32_t count);
