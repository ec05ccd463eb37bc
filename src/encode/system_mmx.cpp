#include "encode/system_mmx.h"

#include <iterator>

#include "encode/emit.h"

namespace {

// Indexed by SpecialMove: for each register class the opcode that loads the special register
// and the one that stores it. Only the opcode tells the direction; ModRM is laid out alike.
constexpr int special_move_opcode[] = {
    OP_0F(0x22),  // MOV CRn, r32
    OP_0F(0x20),  // MOV r32, CRn
    OP_0F(0x23),  // MOV DRn, r32
    OP_0F(0x21),  // MOV r32, DRn
    OP_0F(0x26),  // MOV TRn, r32
    OP_0F(0x24),  // MOV r32, TRn
    0x8E,         // MOV Sreg, r/m16
    0x8C,         // MOV r/m16, Sreg
    OP_0F(0x6E),  // MOVD mm, r/m32
    OP_0F(0x7E),  // MOVD r/m32, mm
    OP_0F(0x6F),  // MOVQ mm, mm/m64
    OP_0F(0x7F),  // MOVQ m64, mm
};
static_assert(std::size(special_move_opcode) == MOVE_FROM_MMX_Q + 1);

constexpr int DESCRIPTOR_TABLE_OPCODE = OP_0F(0x01);
// The immediate count shifts share one opcode per element size: 0F 71 words, 72 doublewords,
// 73 quadwords; the register/memory count opcodes end in the same digit (F1, E2, D3, ...).
constexpr int MMX_SHIFT_IMM_BASE = 0x70;

}  // namespace

void special_move_reg(SpecialMove move, int special, int general) {
    emit_form_reg(SIZE_NONE, special_move_opcode[move], special, general);
}

void special_move_mem(SpecialMove move, int special, const MemOperand& m) {
    emit_form_mem(SIZE_NONE, special_move_opcode[move], special, m);
}

void descriptor_table(int digit, const MemOperand& m) {
    emit_form_mem(SIZE_NONE, DESCRIPTOR_TABLE_OPCODE, digit, m);
}

void system_register_reg(int op, int digit, int reg) { emit_form_reg(SIZE_NONE, OP_0F(op), digit, reg); }

void system_register_mem(int op, int digit, const MemOperand& m) {
    emit_form_mem(SIZE_NONE, OP_0F(op), digit, m);
}

void mmx_op_reg(int op, int dst, int src) { emit_form_reg(SIZE_NONE, OP_0F(op), dst, src); }

void mmx_op_mem(int op, int dst, const MemOperand& m) { emit_form_mem(SIZE_NONE, OP_0F(op), dst, m); }

void mmx_shift_imm(int op, int digit, int reg, int32_t count) {
    emit_form_reg(SIZE_NONE, OP_0F(MMX_SHIFT_IMM_BASE + (op & 0x0F)), digit, reg);
    emit_imm8(count);
}
