#include "encode/alu.h"

#include "core/context.h"
#include "encode/emit.h"
#include "isa/family_table.h"

namespace {

constexpr MnemonicRow alu_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/alu.def"
#undef MNEMONIC
};

using family_table::every;
using family_table::is_byte;
using family_table::is_digit;

static_assert(family_table::shared_forms_hold(alu_rows));
// The ALU opcodes are digit * 8: op+1 .. op+5 are the other forms, and the group opcodes
// 0x80/0x81/0x83 take the same digit.
static_assert(every(alu_rows, "OP_ALU", [](const MnemonicRow& r) { return is_digit(r.ext) && r.op == r.ext << 3; }));
// INC is 0x40 + r with digit 0, DEC 0x48 + r with digit 1.
static_assert(every(alu_rows, "OP_INCDEC", [](const MnemonicRow& r) { return is_digit(r.ext) && r.op == 0x40 + (r.ext << 3); }));
// Digits 0 and 1 of 0xF6/0xF7 are TEST with an immediate, 5 is IMUL: not unary rows.
static_assert(every(alu_rows, "OP_UNARY", [](const MnemonicRow& r) { return is_digit(r.op) && r.op >= 2 && r.op != IMUL_DIGIT; }));
static_assert(every(alu_rows, "OP_AAD", [](const MnemonicRow& r) { return is_byte(r.op); }));

// Byte-form opcodes of the forms; the word and doubleword forms set bit 0.
constexpr int TEST_RM_REG = 0x84;
constexpr int TEST_ACC_IMM = 0xA8;
constexpr int GROUP1_IMM = 0x80;     // ALU r/m, imm of the operand size
constexpr int GROUP1_SIMM8 = 0x83;   // ALU r/m, sign-extended imm8
constexpr int GROUP3 = 0xF6;         // TEST imm, NOT, NEG, MUL, IMUL, DIV, IDIV
constexpr int GROUP4 = 0xFE;         // INC, DEC
constexpr int IMUL_REG_RM = OP_0F(0xAF);
constexpr int IMUL_IMM = 0x69;
constexpr int IMUL_SIMM8 = 0x6B;

// The forms that offer a sign-extended byte immediate (0x83, 0x6B) next to the full-size one
// (0x81, 0x69) take the short one whenever the value of this pass fits a signed byte; byte
// operations have only the full form.
void emit_sext_imm_form(Context& cx, OperandSize size, int op_simm8, int op_imm, int reg_field, const RmOperand& rm,
                        int32_t v) {
    if (size != SIZE_8 && fits_int8(v)) {
        tag_form(cx, FORM_SIGN_EXTENDED_IMM8);
        emit_form(cx, size, op_simm8, reg_field, rm);
        emit_imm8(cx, v);
    } else {
        tag_form(cx, FORM_FULL_IMMEDIATE);
        emit_form(cx, size, op_imm, reg_field, rm);
        emit_imm_sized(cx, size, v);
    }
}

void alu_imm(Context& cx, OperandSize size, int ext, const RmOperand& rm, int32_t v) {
    emit_sext_imm_form(cx, size, GROUP1_SIMM8, with_w_bit(size, GROUP1_IMM), ext, rm, v);
}

}  // namespace

// The second byte is the number base, 10: an immediate that no mnemonic of the language sets.
void encode_aad(Context& cx, int op) {
    emit_byte_as(cx, ROLE_OPCODE, op);
    emit_byte_as(cx, ROLE_IMMEDIATE, 0x0A);
}

void alu_reg_reg(Context& cx, OperandSize size, int op, int dst, int src) {
    emit_form_reg(cx, size, with_w_bit(size, op), src, dst);
}

void alu_mem_reg(Context& cx, OperandSize size, int op, const MemOperand& m, int reg) {
    emit_form_mem(cx, size, with_w_bit(size, op), reg, m);
}

void alu_reg_mem(Context& cx, OperandSize size, int op, int reg, const MemOperand& m) {
    emit_form_mem(cx, size, with_w_bit(size, op + 2), reg, m);
}

// The accumulator forms (op+4, op+5) have no ModRM byte. For AL and AX they are taken for every
// value: a 16-bit sign-extended form would be just as long. For EAX the sign-extended byte form
// is shorter whenever it applies, so it comes first.
void alu_reg_imm(Context& cx, OperandSize size, int op, int ext, int reg, int32_t v) {
    bool accumulator = reg == 0 && (size != SIZE_32 || !fits_int8(v));
    if (accumulator) {
        tag_form(cx, FORM_ACCUMULATOR);
        emit_opcode(cx, size, with_w_bit(size, op + 4));
        emit_imm_sized(cx, size, v);
    } else {
        alu_imm(cx, size, ext, rm_reg(reg), v);
    }
}

void alu_mem_imm(Context& cx, OperandSize size, int ext, const MemOperand& m, int32_t v) {
    alu_imm(cx, size, ext, rm_mem(m), v);
}

// The one-byte INC/DEC register forms exist for word and doubleword registers only.
void incdec_reg(Context& cx, OperandSize size, int op, int ext, int reg) {
    if (size == SIZE_8)
        emit_form_reg(cx, size, GROUP4, ext, reg);
    else
        reg_opcode_form(cx, op, size, reg);
}

void incdec_mem(Context& cx, OperandSize size, int ext, const MemOperand& m) {
    emit_form_mem(cx, size, with_w_bit(size, GROUP4), ext, m);
}

void unary_reg(Context& cx, OperandSize size, int digit, int reg) {
    emit_form_reg(cx, size, with_w_bit(size, GROUP3), digit, reg);
}

void unary_mem(Context& cx, OperandSize size, int digit, const MemOperand& m) {
    emit_form_mem(cx, size, with_w_bit(size, GROUP3), digit, m);
}

void imul_reg_reg(Context& cx, OperandSize size, int dst, int src) { emit_form_reg(cx, size, IMUL_REG_RM, dst, src); }

void imul_reg_mem(Context& cx, OperandSize size, int dst, const MemOperand& m) {
    emit_form_mem(cx, size, IMUL_REG_RM, dst, m);
}

void imul_reg_reg_imm(Context& cx, OperandSize size, int dst, int src, int32_t v) {
    emit_sext_imm_form(cx, size, IMUL_SIMM8, IMUL_IMM, dst, rm_reg(src), v);
}

void imul_reg_mem_imm(Context& cx, OperandSize size, int dst, const MemOperand& m, int32_t v) {
    emit_sext_imm_form(cx, size, IMUL_SIMM8, IMUL_IMM, dst, rm_mem(m), v);
}

void test_reg_reg(Context& cx, OperandSize size, int dst, int src) {
    emit_form_reg(cx, size, with_w_bit(size, TEST_RM_REG), src, dst);
}

void test_mem_reg(Context& cx, OperandSize size, const MemOperand& m, int reg) {
    emit_form_mem(cx, size, with_w_bit(size, TEST_RM_REG), reg, m);
}

// TEST has no sign-extended immediate, so the accumulator form is never longer.
void test_reg_imm(Context& cx, OperandSize size, int reg, int32_t v) {
    if (reg == 0) {
        tag_form(cx, FORM_ACCUMULATOR);
        emit_opcode(cx, size, with_w_bit(size, TEST_ACC_IMM));
    } else {
        emit_form_reg(cx, size, with_w_bit(size, GROUP3), 0, reg);
    }
    emit_imm_sized(cx, size, v);
}

void test_mem_imm(Context& cx, OperandSize size, const MemOperand& m, int32_t v) {
    emit_form_mem(cx, size, with_w_bit(size, GROUP3), 0, m);
    emit_imm_sized(cx, size, v);
}
