// The general shape of most instruction forms: operand-size prefix, opcode (one byte, or 0x0F
// and a byte), a ModRM byte naming a register or a memory operand, the memory tail, an immediate.
// Families describe their forms with these and keep only their special rules to themselves.
#pragma once
#include <cstdint>

#include "core/semvalue.h"

// The operand size a form is written for; 16 and 32 draw 0x66 when they differ from the default.
enum OperandSize : uint8_t { SIZE_NONE, SIZE_8, SIZE_16, SIZE_32 };

// Opcodes above 0xFF are two-byte opcodes written as 0x0Fxx.
constexpr int OP_0F(int b) { return 0x0F00 | b; }

void emit_size_prefix(OperandSize size);
void emit_opcode(OperandSize size, int opcode);  // prefix, then the opcode byte(s)
void emit_form_reg(OperandSize size, int opcode, int reg, int rm_reg);  // ModRM mod 3
void emit_form_mem(OperandSize size, int opcode, int reg, const MemOperand& m);
void emit_imm_sized(OperandSize size, int32_t v);  // i8, i16 or i32 by the size
// The bytes of a memory operand after ModRM: the SIB byte and the displacement.
void emit_mem_tail(const MemOperand& m);
// A bare address: mod 0 with the displacement-only r/m code of either address size.
bool is_direct_address(const MemOperand& m);
