#include "encode/forms.h"

#include <iterator>

#include "encode/emit.h"

namespace {

constexpr int PREFIX_LOCK = 0xF0;

// Indexed by SegmentReg. The overrides of ES, CS, SS and DS are 0x26 + 8 * the register number;
// FS and GS came later and took 0x64 and 0x65.
constexpr uint8_t segment_prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
static_assert(std::size(segment_prefixes) == SEG_GS + 1);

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

int row_reg_field(const RmRow& row, Mnemonic token, int reg) {
    switch (row.reg_field) {
    case REG_OPERAND: return reg;
    case REG_DIGIT: return row.digit;
    case REG_TOKEN_OP: return token.op;
    case REG_TOKEN_EXT: return token.ext;
    }
    return reg;
}

void encode_rm(const RmRow& row, OperandSize size, Mnemonic token, int reg, const RmOperand& rm) {
    emit_form(size, row_opcode(row, size, token), row_reg_field(row, token, reg), rm);
}

}  // namespace

void lock_prefix() { emit_byte(PREFIX_LOCK); }

void segment_prefix(SegmentReg s) { emit_byte(segment_prefixes[s]); }

void emit_mem_tail(const MemOperand& m) {
    if (m.has_sib) emit_byte(m.sib);
    switch (m.disp_size) {
    case 1: emit_imm8(m.disp); break;
    case 2: emit_imm16(m.disp); break;
    case 4: emit_imm32(m.disp); break;
    default: break;
    }
}

void emit_size_prefix(OperandSize size) {
    if (size == SIZE_16) prefix_operand16();
    if (size == SIZE_32) prefix_operand32();
}

// Every two-byte opcode is 0x0F and a byte (OP_0F).
void emit_opcode(OperandSize size, int opcode) {
    emit_size_prefix(size);
    if (opcode > 0xFF)
        emit_0f(opcode);
    else
        emit_byte(opcode);
}

void emit_form_reg(OperandSize size, int opcode, int reg, int rm_reg) {
    emit_opcode(size, opcode);
    emit_modrm(3, reg, rm_reg);
}

void emit_form_mem(OperandSize size, int opcode, int reg, const MemOperand& m) {
    emit_opcode(size, opcode);
    emit_modrm(m.mod, reg, m.rm);
    emit_mem_tail(m);
}

void emit_form(OperandSize size, int opcode, int reg, const RmOperand& rm) {
    if (rm.is_reg)
        emit_form_reg(size, opcode, reg, rm.reg);
    else
        emit_form_mem(size, opcode, reg, rm.mem);
}

void emit_imm_sized(OperandSize size, int32_t v) {
    if (size == SIZE_8)
        emit_imm8(v);
    else if (size == SIZE_16)
        emit_imm16(v);
    else
        emit_imm32(v);
}

void encode_noarg(OperandSize size, int opcode) { emit_opcode(size, opcode); }

void reg_opcode_form(int opcode_of_reg0, OperandSize size, int reg) { emit_opcode(size, opcode_of_reg0 + reg); }

void rm_form(const RmRow& row, OperandSize size, Mnemonic token, int reg, const RmOperand& rm) {
    encode_rm(row, size, token, reg, rm);
}

void rm_form(const RmRow& row, OperandSize size, Mnemonic token, int reg, const RmOperand& rm, int32_t count) {
    encode_rm(row, size, token, reg, rm);
    emit_imm8(count);
}

void digit_form(const RmRow& row, OperandSize size, Mnemonic token, const RmOperand& rm) {
    encode_rm(row, size, token, 0, rm);
}

void digit_form(const RmRow& row, OperandSize size, Mnemonic token, const RmOperand& rm, int32_t count) {
    encode_rm(row, size, token, 0, rm);
    emit_imm8(count);
}
