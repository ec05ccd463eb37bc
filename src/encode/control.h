// Control transfer: JMP and CALL (relative, indirect, direct far), the conditional jumps,
// JCXZ/JECXZ, the LOOP group, RET/RETF, INT and BOUND (and, as operand-less rows, INTO and
// IRET). The mnemonics and what their bytes mean: isa/control.def.
//
// A relative target is an address in the same space as the location counter; the encoded
// displacement is the target minus the address of the byte after the whole instruction.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

enum Transfer : uint8_t { XFER_JMP, XFER_CALL };

// JMP x, Jcc x: short when the distance allows it in this pass, near otherwise.
void jmp_relative(Context& cx, int32_t target);
void jcc_relative(Context& cx, int cc, int32_t target);

// The explicit distances. SIZE_NONE in transfer_near is the default operand size (CALL x).
void jmp_short(Context& cx, int32_t target);
void jcc_short(Context& cx, int cc, int32_t target);
void transfer_near(Context& cx, Transfer t, OperandSize size, int32_t target);
void jcc_near(Context& cx, OperandSize size, int cc, int32_t target);

// Counter jumps, short only. JCXZ tests CX, JECXZ ECX: the address size picks the register.
void jcxz(Context& cx, OperandSize counter, int32_t target);
void loop_relative(Context& cx, int opcode, int32_t target);

// Indirect and direct far forms.
void transfer_reg(Context& cx, Transfer t, OperandSize size, int reg);
void transfer_mem(Context& cx, Transfer t, bool far, const MemOperand& m);
void transfer_far(Context& cx, Transfer t, FarPointer f);

// op is the opcode of the form with a stack adjustment: 0xC2 near, 0xCA far.
void ret_plain(Context& cx, int op);
void ret_imm(Context& cx, int op, int32_t adjust);
void int_imm(Context& cx, int32_t vector);

// BOUND reg, m16&16 / m32&32 (62 /r), for rm_form (encode/forms.h): raises the bound-range
// interrupt when the register is outside the pair of bounds in memory.
inline constexpr RmRow RM_BOUND{0x62, OPCODE_BASE, REG_OPERAND, 0};
