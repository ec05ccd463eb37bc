#include "encode/integer_ext.h"

#include <array>

#include "encode/emit.h"

namespace {

// Opcodes whose bit 0 (x86's w bit) selects between the byte form and the full-size form.
int with_w_bit(OperandSize size, int byte_opcode) { return size == SIZE_8 ? byte_opcode : byte_opcode | 1; }

// How a row's opcode is made from its base and the mnemonic token.
enum OpcodeRule : uint8_t {
    OPCODE_BASE,       // the base alone
    OPCODE_BASE_W,     // the base, with the w bit for 16- and 32-bit operands
    OPCODE_TOKEN,      // base + token op
    OPCODE_TOKEN_ONE,  // base + token op with bit 0 set (the word-source or CL variant)
    OPCODE_TOKEN_W,    // base + token op, with the w bit for 16- and 32-bit operands
};

// What goes into the ModRM reg field.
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

// The byte forms of the shift group are D0, C0, D2; the w bit gives the word forms.
constexpr std::array<RmRow, RM_ARPL + 1> rm_rows = {{
    /* RM_SHIFT_ONE  */ {0xD0, OPCODE_BASE_W, REG_TOKEN_OP, 0},
    /* RM_SHIFT_IMM  */ {0xC0, OPCODE_BASE_W, REG_TOKEN_OP, 0},
    /* RM_SHIFT_CL   */ {0xD2, OPCODE_BASE_W, REG_TOKEN_OP, 0},
    /* RM_SHXD_IMM   */ {OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0},
    /* RM_SHXD_CL    */ {OP_0F(0), OPCODE_TOKEN_ONE, REG_OPERAND, 0},
    /* RM_BT_REG     */ {OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0},
    /* RM_BT_IMM     */ {OP_0F(0xBA), OPCODE_BASE, REG_TOKEN_EXT, 0},
    /* RM_BITSCAN    */ {OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0},
    /* RM_CMOV       */ {OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0},
    /* RM_MOVX_BYTE  */ {OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0},
    /* RM_MOVX_WORD  */ {OP_0F(0), OPCODE_TOKEN_ONE, REG_OPERAND, 0},
    /* RM_SETCC      */ {OP_0F(0), OPCODE_TOKEN, REG_DIGIT, 0},
    /* RM_XCHGADD    */ {OP_0F(0), OPCODE_TOKEN_W, REG_OPERAND, 0},
    /* RM_CMPXCHG8B  */ {OP_0F(0xC7), OPCODE_BASE, REG_DIGIT, 1},
    /* RM_LEA        */ {0x8D, OPCODE_BASE, REG_OPERAND, 0},
    /* RM_LDS        */ {0x00, OPCODE_TOKEN, REG_OPERAND, 0},
    /* RM_LFS        */ {OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0},
    /* RM_POP_MEM    */ {0x8F, OPCODE_BASE, REG_DIGIT, 0},
    /* RM_PUSH_MEM   */ {0xFF, OPCODE_BASE, REG_DIGIT, 6},
    /* RM_BOUND      */ {0x62, OPCODE_BASE, REG_OPERAND, 0},
    /* RM_ARPL       */ {0x63, OPCODE_BASE, REG_OPERAND, 0},
}};

int row_opcode(const RmRow& row, OperandSize size, const SemValue& token) {
    switch (row.opcode) {
    case OPCODE_BASE: return row.base;
    case OPCODE_BASE_W: return with_w_bit(size, row.base);
    case OPCODE_TOKEN: return row.base + token.op;
    case OPCODE_TOKEN_ONE: return row.base + (token.op | 1);
    case OPCODE_TOKEN_W: return row.base + with_w_bit(size, token.op);
    }
    return row.base;
}

int row_reg_field(const RmRow& row, const SemValue& token, int reg) {
    switch (row.reg_field) {
    case REG_OPERAND: return reg;
    case REG_DIGIT: return row.digit;
    case REG_TOKEN_OP: return token.op;
    case REG_TOKEN_EXT: return token.ext;
    }
    return reg;
}

void encode_rm(RmFormId form, OperandSize size, const SemValue& token, int reg, const RmOperand& rm) {
    const RmRow& row = rm_rows[form];
    int opcode = row_opcode(row, size, token);
    int reg_field = row_reg_field(row, token, reg);
    if (rm.is_reg)
        emit_form_reg(size, opcode, reg_field, rm.reg);
    else
        emit_form_mem(size, opcode, reg_field, rm.mem);
}

// The opcode for register 0; the register number is added to it.
constexpr std::array<int, OPC_BSWAP + 1> reg_opcode_bases = {
    /* OPC_PUSH_REG */ 0x50,
    /* OPC_POP_REG  */ 0x58,
    /* OPC_BSWAP    */ OP_0F(0xC8),
};

// Indexed by segment register. ES, CS, SS and DS have one-byte opcodes (POP CS does not exist:
// its slot is the 0x0F escape); FS and GS came later and live behind 0x0F.
constexpr std::array<int, SEG_GS + 1> push_segment_opcodes = {0x06, 0x0E, 0x16, 0x1E, OP_0F(0xA0), OP_0F(0xA8)};
constexpr std::array<int, SEG_GS + 1> pop_segment_opcodes = {0x07, 0x0F, 0x17, 0x1F, OP_0F(0xA1), OP_0F(0xA9)};

// The byte forms (AL); bit 0 selects AX or EAX.
constexpr std::array<int, PORT_OUT_IMM + 1> port_opcodes = {
    /* PORT_IN_DX   */ 0xEC,
    /* PORT_IN_IMM  */ 0xE4,
    /* PORT_OUT_DX  */ 0xEE,
    /* PORT_OUT_IMM */ 0xE6,
};

constexpr int PREFIX_REP = 0xF3;  // also REPE/REPZ: the meaning depends on the instruction
constexpr int PREFIX_REPNE = 0xF2;

}  // namespace

RmOperand rm_reg(int reg) {
    RmOperand o{};
    o.is_reg = true;
    o.reg = static_cast<uint8_t>(reg);
    return o;
}

RmOperand rm_mem(const MemOperand& m) {
    RmOperand o{};
    o.mem = m;
    return o;
}

void rm_form(RmFormId form, OperandSize size, const SemValue& token, int reg, const RmOperand& rm) {
    encode_rm(form, size, token, reg, rm);
}

void rm_form(RmFormId form, OperandSize size, const SemValue& token, int reg, const RmOperand& rm,
             int32_t count) {
    encode_rm(form, size, token, reg, rm);
    emit_imm8(count);
}

void digit_form(RmFormId form, OperandSize size, const SemValue& token, const RmOperand& rm) {
    encode_rm(form, size, token, 0, rm);
}

void digit_form(RmFormId form, OperandSize size, const SemValue& token, const RmOperand& rm,
                int32_t count) {
    encode_rm(form, size, token, 0, rm);
    emit_imm8(count);
}

// Only a count of exactly 1 has the short form; a count of 0 is encoded like any other.
void shift_by_count(OperandSize size, const SemValue& token, const RmOperand& rm, int32_t count) {
    if (count == 1)
        digit_form(RM_SHIFT_ONE, size, token, rm);
    else
        digit_form(RM_SHIFT_IMM, size, token, rm, count);
}

void reg_opcode_form(RegOpcodeId form, OperandSize size, int reg) {
    emit_opcode(size, reg_opcode_bases[form] + reg);
}

void push_segment(SegmentReg s) { emit_opcode(SIZE_NONE, push_segment_opcodes[s]); }

void pop_segment(SegmentReg s) { emit_opcode(SIZE_NONE, pop_segment_opcodes[s]); }

// 6A pushes a sign-extended byte, 68 a full-size value. The bare form has no prefix, so its full
// immediate is as wide as the default operand size; WORD and DWORD fix the size with the prefix.
void push_immediate(OperandSize size, int32_t v) {
    if (fits_int8(v)) {
        emit_opcode(size, 0x6A);
        emit_imm8(v);
        return;
    }
    emit_opcode(size, 0x68);
    if (size == SIZE_NONE) size = operand_size_32 ? SIZE_32 : SIZE_16;
    emit_imm_sized(size, v);
}

void port_form(PortFormId form, OperandSize size) {
    emit_opcode(size, with_w_bit(size, port_opcodes[form]));
}

void port_form(PortFormId form, OperandSize size, int32_t port) {
    port_form(form, size);
    emit_imm8(port);
}

// The repeat prefix is emitted as soon as it is parsed, so it precedes the operand-size prefix
// that the string instruction's own action writes: REP MOVSD in 16-bit code is F3 66 A5.
void rep_prefix() { emit_byte(PREFIX_REP); }

void repne_prefix() { emit_byte(PREFIX_REPNE); }

void string_form(OperandSize size, const SemValue& token) {
    emit_opcode(size, with_w_bit(size, token.op));
}

void enter_frame(int32_t frame_size, int32_t level) {
    emit_byte(0xC8);
    emit_imm16(frame_size);
    emit_imm8(level);
}
