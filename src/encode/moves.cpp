#include "encode/moves.h"

#include <iterator>

#include "core/context.h"
#include "encode/emit.h"
#include "isa/family_table.h"

namespace {

constexpr MnemonicRow moves_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/moves.def"
#undef MNEMONIC
};

using family_table::every;
using family_table::is_0f_opcode;

static_assert(family_table::shared_forms_hold(moves_rows));
// The forms above put 0x0F in front of the token's byte, except for LDS and LES.
constexpr auto escaped = [](const MnemonicRow& r) { return is_0f_opcode(r.op); };
static_assert(every(moves_rows, "OP_CMOV", [](const MnemonicRow& r) { return r.op >> 4 == 0x0F4; }));
static_assert(every(moves_rows, "OP_LFS", escaped));
static_assert(every(moves_rows, "OP_LDS", [](const MnemonicRow& r) { return family_table::is_byte(r.op); }));
// op + 1 is the word-source form (MOVX) or the word and doubleword form (XCHGADD).
constexpr auto even_escaped = [](const MnemonicRow& r) { return is_0f_opcode(r.op) && (r.op & 1) == 0; };
static_assert(every(moves_rows, "OP_MOVX", even_escaped));
static_assert(every(moves_rows, "OP_XCHGADD", even_escaped));

// Byte-form opcodes of MOV and XCHG; the word and doubleword forms set bit 0.
constexpr int MOV_RM_REG = 0x88;     // MOV r/m, reg
constexpr int MOV_REG_RM = 0x8A;     // MOV reg, r/m
constexpr int MOV_ACC_MOFFS = 0xA0;  // MOV AL, [addr]
constexpr int MOV_MOFFS_ACC = 0xA2;  // MOV [addr], AL
constexpr int MOV_REG8_IMM = 0xB0;   // + register number
constexpr int MOV_REG_IMM = 0xB8;    // + register number, word and doubleword
constexpr int MOV_RM_IMM = 0xC6;     // /0
constexpr int XCHG_RM_REG = 0x86;
constexpr int XCHG_ACC_REG = 0x90;   // + register number, word and doubleword

// MOV between the accumulator and a bare address has opcodes of its own (0xA0 to 0xA3) that
// take the address in place of a ModRM byte; any other register or address takes 0x88 to 0x8B.
void mov_memory(Context& cx, OperandSize size, bool load, int reg, const MemOperand& m) {
    if (reg == 0 && is_direct_address(m)) {
        tag_form(cx, FORM_ACCUMULATOR);
        emit_opcode(cx, size, with_w_bit(size, load ? MOV_ACC_MOFFS : MOV_MOFFS_ACC));
        emit_mem_tail(cx, m);
    } else {
        emit_form_mem(cx, size, with_w_bit(size, load ? MOV_REG_RM : MOV_RM_REG), reg, m);
    }
}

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

}  // namespace

void mov_reg_reg(Context& cx, OperandSize size, int dst, int src) {
    emit_form_reg(cx, size, with_w_bit(size, MOV_RM_REG), src, dst);
}

void mov_mem_reg(Context& cx, OperandSize size, const MemOperand& m, int reg) { mov_memory(cx, size, false, reg, m); }

void mov_reg_mem(Context& cx, OperandSize size, int reg, const MemOperand& m) { mov_memory(cx, size, true, reg, m); }

// A register always takes the short register-in-opcode form, never 0xC6/0xC7.
void mov_reg_imm(Context& cx, OperandSize size, int reg, int32_t v) {
    reg_opcode_form(cx, size == SIZE_8 ? MOV_REG8_IMM : MOV_REG_IMM, size, reg);
    emit_imm_sized(cx, size, v);
}

void mov_mem_imm(Context& cx, OperandSize size, const MemOperand& m, int32_t v) {
    emit_form_mem(cx, size, with_w_bit(size, MOV_RM_IMM), 0, m);
    emit_imm_sized(cx, size, v);
}

// With the accumulator on either side, word and doubleword exchanges take the one-byte form
// 0x90 + the other register (so XCHG AX,AX is 0x90, the NOP opcode). Otherwise, and always for
// byte registers, the first register goes into the reg field.
void xchg_reg_reg(Context& cx, OperandSize size, int r1, int r2) {
    if (size != SIZE_8 && (r1 == 0 || r2 == 0)) {
        tag_form(cx, FORM_ACCUMULATOR);
        reg_opcode_form(cx, XCHG_ACC_REG, size, r1 == 0 ? r2 : r1);
    } else {
        emit_form_reg(cx, size, with_w_bit(size, XCHG_RM_REG), r1, r2);
    }
}

void xchg_mem_reg(Context& cx, OperandSize size, const MemOperand& m, int reg) {
    emit_form_mem(cx, size, with_w_bit(size, XCHG_RM_REG), reg, m);
}

void special_move_reg(Context& cx, SpecialMove move, int special, int general) {
    emit_form_reg(cx, SIZE_NONE, special_move_opcode[move], special, general);
}

void special_move_mem(Context& cx, SpecialMove move, int special, const MemOperand& m) {
    emit_form_mem(cx, SIZE_NONE, special_move_opcode[move], special, m);
}
