#include "encode/forms.h"

#include "encode/emit.h"

void emit_size_prefix(OperandSize size) {
    if (size == SIZE_16) prefix_operand16();
    if (size == SIZE_32) prefix_operand32();
}

void emit_opcode(OperandSize size, int opcode) {
    emit_size_prefix(size);
    if (opcode > 0xFF)
        emit_byte_pair(opcode >> 8, opcode);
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

void emit_imm_sized(OperandSize size, int32_t v) {
    if (size == SIZE_8)
        emit_imm8(v);
    else if (size == SIZE_16)
        emit_imm16(v);
    else
        emit_imm32(v);
}

bool is_direct_address(const MemOperand& m) {
    return m.mod == 0 && (m.rm == 5 || m.rm == 6) && m.disp_size != 0;
}

void emit_mem_tail(const MemOperand& m) {
    if (m.has_sib) emit_byte(m.sib);
    switch (m.disp_size) {
    case 1: emit_imm8(m.disp); break;
    case 2: emit_imm16(m.disp); break;
    case 4: emit_imm32(m.disp); break;
    default: break;
    }
}
