// Shifts and rotates, double shifts, bit tests, bit scans and SETcc. The mnemonics and what their
// bytes mean: isa/shifts_bits.def.
//
// All of them are "size prefix, opcode, ModRM, memory tail, maybe a count byte": the forms are
// rows for rm_form and digit_form (encode/forms.h), and the grammar names the row, the operand
// size and the operands. Only the shift by a constant has a rule of its own.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

// The byte forms of the shift group are D0, C0, D2; the w bit gives the word forms. The token's
// op is the digit.
inline constexpr RmRow RM_SHIFT_ONE{0xD0, OPCODE_BASE_W, REG_TOKEN_OP, 0};  // D0/D1 /digit: by one
inline constexpr RmRow RM_SHIFT_IMM{0xC0, OPCODE_BASE_W, REG_TOKEN_OP, 0};  // C0/C1 /digit ib
inline constexpr RmRow RM_SHIFT_CL{0xD2, OPCODE_BASE_W, REG_TOKEN_OP, 0};   // D2/D3 /digit
// The rest put 0x0F in front of the token's op.
inline constexpr RmRow RM_SHXD_IMM{OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0};     // 0F op /r ib
inline constexpr RmRow RM_SHXD_CL{OP_0F(0), OPCODE_TOKEN_ONE, REG_OPERAND, 0};  // 0F op+1 /r
inline constexpr RmRow RM_BT_REG{OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0};       // 0F op /r
inline constexpr RmRow RM_BT_IMM{OP_0F(0xBA), OPCODE_BASE, REG_TOKEN_EXT, 0};   // 0F BA /ext ib
inline constexpr RmRow RM_BITSCAN{OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0};      // 0F op /r
inline constexpr RmRow RM_SETCC{OP_0F(0), OPCODE_TOKEN, REG_DIGIT, 0};          // 0F op /0

// Shift or rotate by a constant: a count of exactly 1 has the shorter form without a count byte.
void shift_by_count(Context& cx, OperandSize size, Mnemonic token, const RmOperand& rm, int32_t count);
