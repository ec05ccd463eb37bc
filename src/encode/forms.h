// The general shape of most instruction forms: operand-size prefix, opcode (one byte, or 0x0F
// and a byte), a ModRM byte naming a register or a memory operand, the memory tail, an immediate.
// Families describe their forms with these and keep only their special rules to themselves.
// How the families are laid out, and how to add an instruction: encode/README.md.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/emit.h"
#include "isa/operands.h"

// The operand size a form is written for; 16 and 32 draw 0x66 when they differ from the default.
enum OperandSize : uint8_t { SIZE_NONE, SIZE_8, SIZE_16, SIZE_32 };

// Opcodes above 0xFF are two-byte opcodes written as 0x0Fxx.
constexpr int OP_0F(int b) { return 0x0F00 | b; }

// Opcodes whose bit 0 (x86's w bit) selects between the byte form and the full-size form.
constexpr int with_w_bit(OperandSize size, int byte_opcode) { return size == SIZE_8 ? byte_opcode : byte_opcode | 1; }

// Segment registers, in their encoding order.
enum SegmentReg : uint8_t { SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS };

// The prefixes that the grammar puts out as soon as it has read them.
void lock_prefix(Context& cx);
void segment_prefix(Context& cx, SegmentReg s);

// What follows the ModRM byte of a memory operand: the SIB byte and the displacement.
void emit_mem_tail(Context& cx, const MemOperand& m);

void emit_size_prefix(Context& cx, OperandSize size);
void emit_opcode(Context& cx, OperandSize size, int opcode);                         // prefix, then the opcode byte(s)
void emit_form_reg(Context& cx, OperandSize size, int opcode, int reg, int rm_reg);  // ModRM mod 3
void emit_form_mem(Context& cx, OperandSize size, int opcode, int reg, const MemOperand& m);
void emit_form(Context& cx, OperandSize size, int opcode, int reg, const RmOperand& rm);
void emit_imm_sized(Context& cx, OperandSize size, int32_t v);  // i8, i16 or i32 by the size

// One opcode (two with a 0x0F opcode) and nothing else; SIZE_16/SIZE_32 add 0x66 as needed.
// The operand-less rows of every family (NOARG, NOARG16, NOARG32, NOARG0F) end up here.
void encode_noarg(Context& cx, OperandSize size, int opcode);

// An instruction whose register operand is added to its opcode (PUSH r, POP r, BSWAP r):
// opcode_of_reg0 is the opcode for register 0.
inline void reg_opcode_form(Context& cx, int opcode_of_reg0, OperandSize size, int reg) {
    tag_form(cx, FORM_REGISTER_IN_OPCODE);
    emit_opcode(cx, size, opcode_of_reg0 + reg);
}

// A ModRM form as one row of data: how its opcode is made from the row's base and the mnemonic
// token, and what goes into the ModRM reg field. Families name their rows (RM_SHIFT_CL,
// RM_LEA, ...) in their headers, and the grammar passes the row, the size and the operands.
enum OpcodeRule : uint8_t {
    OPCODE_BASE,       // the base alone
    OPCODE_BASE_W,     // the base, with the w bit for 16- and 32-bit operands
    OPCODE_TOKEN,      // base + token op
    OPCODE_TOKEN_ONE,  // base + token op with bit 0 set (the word-source or CL variant)
    OPCODE_TOKEN_W,    // base + token op, with the w bit for 16- and 32-bit operands
};

enum RegField : uint8_t {
    REG_OPERAND,    // a register operand, given by the grammar
    REG_DIGIT,      // the row's fixed digit
    REG_TOKEN_OP,   // the token's op (shift and rotate digits)
    REG_TOKEN_EXT,  // the token's ext (bit-test digits)
};

struct RmRow {
    int base;  // a 0x0Fxx base makes a two-byte opcode
    OpcodeRule opcode;
    RegField reg_field;
    uint8_t digit;
};

// A row whose ModRM reg field is a register operand.
void rm_form(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, int reg, const RmOperand& rm);
// The same followed by an 8-bit count.
void rm_form(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, int reg, const RmOperand& rm,
             int32_t count);
// A row whose ModRM reg field is an opcode digit (fixed, or the token's op or ext).
void digit_form(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, const RmOperand& rm);
void digit_form(Context& cx, const RmRow& row, OperandSize size, Mnemonic token, const RmOperand& rm, int32_t count);
