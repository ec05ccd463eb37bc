/*
 * Assembles instructions in the order the processor expects: operand-size prefix, opcode, ModRM,
 * SIB, displacement, immediate. The rm_form and digit_form overloads resolve a table row and a
 * mnemonic into an opcode and a reg field, then join the other encoders at emit_form, which splits
 * into register and memory operands. Lock, segment and address-size prefixes are not added by
 * these forms, so callers emit them first.
 */
#include "encode/forms.h"

#include <iterator>

#include "core/context.h"
#include "encode/emit.h"

namespace {

constexpr int PREFIX_LOCK = 0xF0;

// Indexed by SegmentReg. The overrides of ES, CS, SS and DS are 0x26 + 8 * the register number;
// FS and GS came later and took 0x64 and 0x65.
constexpr uint8_t segment_prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
// Catches a segment added to the enum without a prefix here, since segment_prefix indexes the
// table unchecked.
static_assert(std::size(segment_prefixes) == SEG_GS + 1);

// The token cases add the mnemonic's opcode to the row's base. With base 0 and op 0xD0,
// OPCODE_TOKEN_ONE gives 0xD1 for every operand size.
int row_opcode(const RmRow& row, OperandSize size, Mnemonic token) {
    switch (row.opcode) {
    case OPCODE_BASE: return row.base;
    case OPCODE_BASE_W: return with_w_bit(size, row.base);
    case OPCODE_TOKEN: return row.base + token.op;
    case OPCODE_TOKEN_ONE: return row.base + (token.op | 1);
    case OPCODE_TOKEN_W: return row.base + with_w_bit(size, token.op);
    }
    return row.base;
}

// The reg argument counts only for REG_OPERAND rows; the other kinds take the field from the row
// or the mnemonic.
int row_reg_field(const RmRow& row, Mnemonic token, int reg) {
    switch (row.reg_field) {
    case REG_OPERAND: return reg;
    case REG_DIGIT: return row.digit;
    case REG_TOKEN_OP: return token.op;
    case REG_TOKEN_EXT: return token.ext;
    }
    return reg;
}

void encode_rm(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, int reg, const RmOperand& rm) {
    emit_form(cx, size, row_opcode(row, size, token), row_reg_field(row, token, reg), rm);
}

}  // namespace

void lock_prefix(Context& cx) { emit_byte_as(cx, ROLE_PREFIX, PREFIX_LOCK); }

void segment_prefix(Context& cx, SegmentReg s) { emit_byte_as(cx, ROLE_PREFIX, segment_prefixes[s]); }

// SIB must precede the displacement. A disp_size of 0 emits no displacement.
void emit_mem_tail(Context& cx, const MemOperand& m) {
    if (m.has_sib) emit_byte_as(cx, ROLE_SIB, m.sib);
    emit_displacement(cx, m.disp_size, m.disp);
}

// SIZE_8 and SIZE_NONE match neither test and get no prefix.
void emit_size_prefix(Context& cx, OperandSize size) {
    if (size == SIZE_16) prefix_operand16(cx);
    if (size == SIZE_32) prefix_operand32(cx);
}

// Every two-byte opcode is 0x0F and a byte (OP_0F).
void emit_opcode(Context& cx, OperandSize size, int opcode) {
    emit_size_prefix(cx, size);
    // Tagged after the size prefix, which sets its own role and would otherwise leave the opcode
    // marked as a prefix.
    tag_bytes(cx, ROLE_OPCODE);
    // emit_0f keeps only the low byte, so an opcode above 0xFF that ends in AF goes out as 0F AF.
    if (opcode > 0xFF)
        emit_0f(cx, opcode);
    else
        emit_byte(cx, opcode);
}

void emit_form_reg(Context& cx, OperandSize size, int opcode, int reg, int rm_reg) {
    emit_opcode(cx, size, opcode);
    // Mod 3 makes the rm field a register number, so no SIB or displacement follows.
    emit_modrm(cx, 3, reg, rm_reg);
}

void emit_form_mem(Context& cx, OperandSize size, int opcode, int reg, const MemOperand& m) {
    emit_opcode(cx, size, opcode);
    emit_modrm(cx, m.mod, reg, m.rm);
    emit_mem_tail(cx, m);
}

void emit_form(Context& cx, OperandSize size, int opcode, int reg, const RmOperand& rm) {
    if (rm.is_reg)
        emit_form_reg(cx, size, opcode, reg, rm.reg);
    else
        emit_form_mem(cx, size, opcode, reg, rm.mem);
}

// Any size other than SIZE_8 and SIZE_16 takes four bytes, SIZE_NONE included, so a caller that
// means the default size must resolve it first, as transfer_far does.
void emit_imm_sized(Context& cx, OperandSize size, int32_t v) {
    if (size == SIZE_8)
        emit_imm8(cx, v);
    else if (size == SIZE_16)
        emit_imm16(cx, v);
    else
        emit_imm32(cx, v);
}

void encode_noarg(Context& cx, OperandSize size, int opcode) { emit_opcode(cx, size, opcode); }

void rm_form(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, int reg, const RmOperand& rm) {
    encode_rm(cx, row, size, token, reg, rm);
}

void rm_form(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, int reg, const RmOperand& rm,
             int32_t count) {
    encode_rm(cx, row, size, token, reg, rm);
    // The count is one byte whatever the operand size, and it follows any displacement.
    emit_imm8(cx, count);
}

// Passes 0 as the register, so the row should take its reg field from a digit or the token.
void digit_form(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, const RmOperand& rm) {
    encode_rm(cx, row, size, token, 0, rm);
}

void digit_form(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, const RmOperand& rm, int32_t count) {
    encode_rm(cx, row, size, token, 0, rm);
    emit_imm8(cx, count);
}
