// Integer instructions II: shifts and rotates, double shifts, bit tests and scans, MOVSX/MOVZX,
// CMOVcc/LAR/LSL, SETcc, CMPXCHG/XADD/CMPXCHG8B, BSWAP, LEA and the far-pointer loads, PUSH and
// POP, IN and OUT, the string instructions and their repeat prefixes, ENTER, BOUND and ARPL.
//
// Most of these are "size prefix, opcode, ModRM, memory tail, maybe a count byte"; those forms are
// rows of a table (RmFormId), and the grammar names the row, the operand size and the operands.
// The rules that do not fit a row (a shift count of 1, the PUSH immediates, the repeat prefixes)
// each have a function of their own.
#pragma once
#include <cstdint>

#include "encode/forms.h"
#include "core/semvalue.h"

// The operand that goes into the ModRM r/m field: a register (mod 3) or a memory operand.
struct RmOperand {
    bool is_reg;
    uint8_t reg;
    MemOperand mem;
};
RmOperand rm_reg(int reg);
RmOperand rm_mem(const MemOperand& m);

// Forms with a ModRM byte. The token passed along supplies op (opcode or shift digit) and ext
// (the bit-test digit) to the rows that take them.
enum RmFormId : uint8_t {
    RM_SHIFT_ONE,     // D0/D1 /digit: shift by one
    RM_SHIFT_IMM,     // C0/C1 /digit ib
    RM_SHIFT_CL,      // D2/D3 /digit
    RM_SHXD_IMM,      // 0F op /r ib
    RM_SHXD_CL,       // 0F op+1 /r
    RM_BT_REG,        // 0F op /r
    RM_BT_IMM,        // 0F BA /ext ib
    RM_BITSCAN,       // 0F op /r
    RM_CMOV,          // 0F op /r (also LAR and LSL)
    RM_MOVX_BYTE,     // 0F op /r: byte source
    RM_MOVX_WORD,     // 0F op+1 /r: word source
    RM_SETCC,         // 0F op /0
    RM_XCHGADD,       // 0F op /r for bytes, 0F op+1 /r for words and doublewords
    RM_CMPXCHG8B,     // 0F C7 /1
    RM_LEA,           // 8D /r
    RM_LDS,           // op /r (LDS, LES)
    RM_LFS,           // 0F op /r (LFS, LGS, LSS)
    RM_POP_MEM,       // 8F /0
    RM_PUSH_MEM,      // FF /6
    RM_BOUND,         // 62 /r
    RM_ARPL,          // 63 /r
};

// A row whose ModRM reg field is a register operand.
void rm_form(RmFormId form, OperandSize size, const SemValue& token, int reg, const RmOperand& rm);
// The same followed by an 8-bit count.
void rm_form(RmFormId form, OperandSize size, const SemValue& token, int reg, const RmOperand& rm,
             int32_t count);
// A row whose ModRM reg field is an opcode digit (fixed, or the token's op or ext).
void digit_form(RmFormId form, OperandSize size, const SemValue& token, const RmOperand& rm);
void digit_form(RmFormId form, OperandSize size, const SemValue& token, const RmOperand& rm,
                int32_t count);

// Shift or rotate by a constant: a count of exactly 1 has the shorter form without a count byte.
void shift_by_count(OperandSize size, const SemValue& token, const RmOperand& rm, int32_t count);

// Forms that carry the register in the opcode byte.
enum RegOpcodeId : uint8_t {
    OPC_PUSH_REG,  // 50+r
    OPC_POP_REG,   // 58+r
    OPC_BSWAP,     // 0F C8+r
};
void reg_opcode_form(RegOpcodeId form, OperandSize size, int reg);

// Segment registers, in their encoding order.
enum SegmentReg : uint8_t { SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS };
void push_segment(SegmentReg s);
void pop_segment(SegmentReg s);  // the grammar has no POP CS

// PUSH of a constant. SIZE_NONE is the bare form, which pushes a value of the default size.
void push_immediate(OperandSize size, int32_t v);

// IN and OUT, with the port in DX or as a constant. SIZE_8 is AL, SIZE_16 AX, SIZE_32 EAX.
enum PortFormId : uint8_t { PORT_IN_DX, PORT_IN_IMM, PORT_OUT_DX, PORT_OUT_IMM };
void port_form(PortFormId form, OperandSize size);
void port_form(PortFormId form, OperandSize size, int32_t port);

// The repeat prefixes, and a string instruction of the given size (the token's op is the byte
// form's opcode).
void rep_prefix();    // REP, REPE, REPZ
void repne_prefix();  // REPNE, REPNZ
void string_form(OperandSize size, const SemValue& token);

// ENTER frame size, nesting level.
void enter_frame(int32_t frame_size, int32_t level);
