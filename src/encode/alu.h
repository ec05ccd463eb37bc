// Arithmetic and logic: the arithmetic-logic group, INC/DEC, the unary group, IMUL, TEST and the
// decimal adjustments. The mnemonics and what their bytes mean: isa/alu.def.
//
// Every function takes the operand size of its form (SIZE_8, SIZE_16 or SIZE_32, fixed by the
// grammar from the register or the size keyword) and emits the whole instruction after whatever
// prefixes the operands have already put out. Register operands are register numbers 0 to 7;
// register 0 is the accumulator.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

// AAD and AAM: the opcode and the base 10.
void encode_aad(Context& cx, int op);

// ADD, OR, ADC, SBB, AND, SUB, XOR, CMP: op is the opcode of the byte form "r/m8, r8",
// ext the reg digit of the immediate forms.
void alu_reg_reg(Context& cx, OperandSize size, int op, int dst, int src);
void alu_mem_reg(Context& cx, OperandSize size, int op, const MemOperand& m, int reg);
void alu_reg_mem(Context& cx, OperandSize size, int op, int reg, const MemOperand& m);
void alu_reg_imm(Context& cx, OperandSize size, int op, int ext, int reg, int32_t v);
void alu_mem_imm(Context& cx, OperandSize size, int ext, const MemOperand& m, int32_t v);

// INC and DEC: op is the one-byte register opcode (0x40, 0x48), ext the reg digit.
void incdec_reg(Context& cx, OperandSize size, int op, int ext, int reg);
void incdec_mem(Context& cx, OperandSize size, int ext, const MemOperand& m);

// The 0xF6/0xF7 group: NOT, NEG, MUL, DIV, IDIV by their reg digit, and one-operand IMUL.
void unary_reg(Context& cx, OperandSize size, int digit, int reg);
void unary_mem(Context& cx, OperandSize size, int digit, const MemOperand& m);
constexpr int IMUL_DIGIT = 5;

// IMUL with a destination register (always the reg field).
void imul_reg_reg(Context& cx, OperandSize size, int dst, int src);
void imul_reg_mem(Context& cx, OperandSize size, int dst, const MemOperand& m);
void imul_reg_reg_imm(Context& cx, OperandSize size, int dst, int src, int32_t v);
void imul_reg_mem_imm(Context& cx, OperandSize size, int dst, const MemOperand& m, int32_t v);

void test_reg_reg(Context& cx, OperandSize size, int dst, int src);
void test_mem_reg(Context& cx, OperandSize size, const MemOperand& m, int reg);
void test_reg_imm(Context& cx, OperandSize size, int reg, int32_t v);
void test_mem_imm(Context& cx, OperandSize size, const MemOperand& m, int32_t v);
