#include "encode/integer.h"

#include "encode/emit.h"

namespace {

// Byte-form opcodes of the instructions that are tokens of their own; the word and doubleword
// forms set bit 0.
constexpr int MOV_RM_REG = 0x88;     // MOV r/m, reg
constexpr int MOV_REG_RM = 0x8A;     // MOV reg, r/m
constexpr int MOV_ACC_MOFFS = 0xA0;  // MOV AL, [addr]
constexpr int MOV_MOFFS_ACC = 0xA2;  // MOV [addr], AL
constexpr int MOV_REG8_IMM = 0xB0;   // + register number
constexpr int MOV_REG_IMM = 0xB8;    // + register number, word and doubleword
constexpr int MOV_RM_IMM = 0xC6;     // /0
constexpr int TEST_RM_REG = 0x84;
constexpr int TEST_ACC_IMM = 0xA8;
constexpr int XCHG_RM_REG = 0x86;
constexpr int XCHG_ACC_REG = 0x90;   // + register number, word and doubleword
constexpr int GROUP1_IMM = 0x80;     // ALU r/m, imm of the operand size
constexpr int GROUP1_SIMM8 = 0x83;   // ALU r/m, sign-extended imm8
constexpr int GROUP3 = 0xF6;         // TEST imm, NOT, NEG, MUL, IMUL, DIV, IDIV
constexpr int GROUP4 = 0xFE;         // INC, DEC
constexpr int IMUL_REG_RM = OP_0F(0xAF);
constexpr int IMUL_IMM = 0x69;
constexpr int IMUL_SIMM8 = 0x6B;

// The opcode of a form of the given size from the opcode of its byte form.
constexpr int sized(OperandSize size, int byte_op) { return size == SIZE_8 ? byte_op : byte_op | 1; }

// The r/m side of a ModRM form: a register (mod 3) or a memory operand.
struct Rm {
    const MemOperand* mem;  // null for a register
    int reg;
};
Rm rm_reg(int reg) { return Rm{nullptr, reg}; }
Rm rm_mem(const MemOperand& m) { return Rm{&m, 0}; }

void emit_form(OperandSize size, int opcode, int reg_field, Rm rm) {
    if (rm.mem)
        emit_form_mem(size, opcode, reg_field, *rm.mem);
    else
        emit_form_reg(size, opcode, reg_field, rm.reg);
}

// The forms that offer a sign-extended byte immediate (0x83, 0x6B) next to the full-size one
// (0x81, 0x69) take the short one whenever the value of this pass fits a signed byte; byte
// operations have only the full form.
void emit_sext_imm_form(OperandSize size, int op_simm8, int op_imm, int reg_field, Rm rm, int32_t v) {
    if (size != SIZE_8 && fits_int8(v)) {
        emit_form(size, op_simm8, reg_field, rm);
        emit_imm8(v);
    } else {
        emit_form(size, op_imm, reg_field, rm);
        emit_imm_sized(size, v);
    }
}

void alu_imm(OperandSize size, int ext, Rm rm, int32_t v) {
    emit_sext_imm_form(size, GROUP1_SIMM8, sized(size, GROUP1_IMM), ext, rm, v);
}

// MOV between the accumulator and a bare address has opcodes of its own (0xA0 to 0xA3) that
// take the address in place of a ModRM byte; any other register or address takes 0x88 to 0x8B.
void mov_memory(OperandSize size, bool load, int reg, const MemOperand& m) {
    if (reg == 0 && is_direct_address(m)) {
        emit_opcode(size, sized(size, load ? MOV_ACC_MOFFS : MOV_MOFFS_ACC));
        emit_mem_tail(m);
    } else {
        emit_form_mem(size, sized(size, load ? MOV_REG_RM : MOV_RM_REG), reg, m);
    }
}

}  // namespace

void encode_noarg(OperandSize size, int opcode) { emit_opcode(size, opcode); }

void encode_aad(int op) { emit_byte_pair(op, 0x0A); }

void alu_reg_reg(OperandSize size, int op, int dst, int src) { emit_form_reg(size, sized(size, op), src, dst); }

void alu_mem_reg(OperandSize size, int op, const MemOperand& m, int reg) {
    emit_form_mem(size, sized(size, op), reg, m);
}

void alu_reg_mem(OperandSize size, int op, int reg, const MemOperand& m) {
    emit_form_mem(size, sized(size, op + 2), reg, m);
}

// The accumulator forms (op+4, op+5) have no ModRM byte. For AL and AX they are taken for every
// value: a 16-bit sign-extended form would be just as long. For EAX the sign-extended byte form
// is shorter whenever it applies, so it comes first.
void alu_reg_imm(OperandSize size, int op, int ext, int reg, int32_t v) {
    bool accumulator = reg == 0 && (size != SIZE_32 || !fits_int8(v));
    if (accumulator) {
        emit_opcode(size, sized(size, op + 4));
        emit_imm_sized(size, v);
    } else {
        alu_imm(size, ext, rm_reg(reg), v);
    }
}

void alu_mem_imm(OperandSize size, int ext, const MemOperand& m, int32_t v) { alu_imm(size, ext, rm_mem(m), v); }

// The one-byte INC/DEC register forms exist for word and doubleword registers only.
void incdec_reg(OperandSize size, int op, int ext, int reg) {
    if (size == SIZE_8)
        emit_form_reg(size, GROUP4, ext, reg);
    else
        emit_opcode(size, op + reg);
}

void incdec_mem(OperandSize size, int ext, const MemOperand& m) { emit_form_mem(size, sized(size, GROUP4), ext, m); }

void unary_reg(OperandSize size, int digit, int reg) { emit_form_reg(size, sized(size, GROUP3), digit, reg); }

void unary_mem(OperandSize size, int digit, const MemOperand& m) { emit_form_mem(size, sized(size, GROUP3), digit, m); }

void imul_reg_reg(OperandSize size, int dst, int src) { emit_form_reg(size, IMUL_REG_RM, dst, src); }

void imul_reg_mem(OperandSize size, int dst, const MemOperand& m) { emit_form_mem(size, IMUL_REG_RM, dst, m); }

void imul_reg_reg_imm(OperandSize size, int dst, int src, int32_t v) {
    emit_sext_imm_form(size, IMUL_SIMM8, IMUL_IMM, dst, rm_reg(src), v);
}

void imul_reg_mem_imm(OperandSize size, int dst, const MemOperand& m, int32_t v) {
    emit_sext_imm_form(size, IMUL_SIMM8, IMUL_IMM, dst, rm_mem(m), v);
}

void mov_reg_reg(OperandSize size, int dst, int src) { emit_form_reg(size, sized(size, MOV_RM_REG), src, dst); }

void mov_mem_reg(OperandSize size, const MemOperand& m, int reg) { mov_memory(size, false, reg, m); }

void mov_reg_mem(OperandSize size, int reg, const MemOperand& m) { mov_memory(size, true, reg, m); }

// A register always takes the short register-in-opcode form, never 0xC6/0xC7.
void mov_reg_imm(OperandSize size, int reg, int32_t v) {
    emit_opcode(size, (size == SIZE_8 ? MOV_REG8_IMM : MOV_REG_IMM) + reg);
    emit_imm_sized(size, v);
}

void mov_mem_imm(OperandSize size, const MemOperand& m, int32_t v) {
    emit_form_mem(size, sized(size, MOV_RM_IMM), 0, m);
    emit_imm_sized(size, v);
}

void test_reg_reg(OperandSize size, int dst, int src) { emit_form_reg(size, sized(size, TEST_RM_REG), src, dst); }

void test_mem_reg(OperandSize size, const MemOperand& m, int reg) {
    emit_form_mem(size, sized(size, TEST_RM_REG), reg, m);
}

// TEST has no sign-extended immediate, so the accumulator form is never longer.
void test_reg_imm(OperandSize size, int reg, int32_t v) {
    if (reg == 0)
        emit_opcode(size, sized(size, TEST_ACC_IMM));
    else
        emit_form_reg(size, sized(size, GROUP3), 0, reg);
    emit_imm_sized(size, v);
}

void test_mem_imm(OperandSize size, const MemOperand& m, int32_t v) {
    emit_form_mem(size, sized(size, GROUP3), 0, m);
    emit_imm_sized(size, v);
}

// With the accumulator on either side, word and doubleword exchanges take the one-byte form
// 0x90 + the other register (so XCHG AX,AX is 0x90, the NOP opcode). Otherwise, and always for
// byte registers, the first register goes into the reg field.
void xchg_reg_reg(OperandSize size, int r1, int r2) {
    if (size != SIZE_8 && r1 == 0)
        emit_opcode(size, XCHG_ACC_REG + r2);
    else if (size != SIZE_8 && r2 == 0)
        emit_opcode(size, XCHG_ACC_REG + r1);
    else
        emit_form_reg(size, sized(size, XCHG_RM_REG), r1, r2);
}

void xchg_mem_reg(OperandSize size, const MemOperand& m, int reg) {
    emit_form_mem(size, sized(size, XCHG_RM_REG), reg, m);
}
