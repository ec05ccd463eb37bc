// System and MMX instructions: descriptor tables, the system-register group, moves with control,
// debug, test and segment registers, MOVD, MOVQ, the MMX operations and shifts.
// None of these forms takes an operand-size prefix: the special-register and MMX moves do not
// depend on the operand size, and the 16-bit system registers are written the same in both modes.
#pragma once
#include <cstdint>

#include "encode/forms.h"
#include "core/semvalue.h"

// The moves whose opcode is fixed by the mnemonic and the direction. In every one of them the
// special register (control, debug, test, segment or MMX) goes into the reg field of ModRM and
// the general register or the memory operand into r/m, whichever side of the comma it stands.
enum SpecialMove : uint8_t {
    MOVE_TO_CR,
    MOVE_FROM_CR,
    MOVE_TO_DR,
    MOVE_FROM_DR,
    MOVE_TO_TR,
    MOVE_FROM_TR,
    MOVE_TO_SREG,
    MOVE_FROM_SREG,
    MOVE_TO_MMX_D,    // MOVD mm, r32/m32
    MOVE_FROM_MMX_D,  // MOVD r32/m32, mm
    MOVE_TO_MMX_Q,    // MOVQ mm, mm/m64
    MOVE_FROM_MMX_Q,  // MOVQ m64, mm
};

void special_move_reg(SpecialMove move, int special, int general);
void special_move_mem(SpecialMove move, int special, const MemOperand& m);

// LGDT, LIDT, SGDT, SIDT, INVLPG: 0F 01 /digit, the digit being the token's op.
void descriptor_table(int digit, const MemOperand& m);
// SLDT, STR, LLDT, LTR, VERR, VERW (0F 00) and SMSW, LMSW (0F 01): op is the second opcode byte,
// ext the reg digit.
void system_register_reg(int op, int digit, int reg);
void system_register_mem(int op, int digit, const MemOperand& m);

// The MMX group and the register or memory count shifts: 0F op, destination in the reg field.
void mmx_op_reg(int op, int dst, int src);
void mmx_op_mem(int op, int dst, const MemOperand& m);
// The immediate count shifts: 0F 71/72/73 by the element size in op's low nibble, /digit.
void mmx_shift_imm(int op, int digit, int reg, int32_t count);
