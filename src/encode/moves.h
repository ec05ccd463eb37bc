// Moves: MOV (with general, segment, control, debug and test registers), XCHG, MOVSX/MOVZX,
// CMOVcc (and LAR/LSL, which share its forms), CMPXCHG/XADD/CMPXCHG8B, BSWAP, LEA, the
// far-pointer loads, and MOVD/MOVQ. The mnemonics and what their bytes mean: isa/moves.def
// (MOVD and MOVQ: isa/mmx.def, LAR and LSL: isa/system.def).
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

void mov_reg_reg(Context& cx, OperandSize size, int dst, int src);
void mov_mem_reg(Context& cx, OperandSize size, const MemOperand& m, int reg);
void mov_reg_mem(Context& cx, OperandSize size, int reg, const MemOperand& m);
void mov_reg_imm(Context& cx, OperandSize size, int reg, int32_t v);
void mov_mem_imm(Context& cx, OperandSize size, const MemOperand& m, int32_t v);

// XCHG is symmetric: the memory operand may stand on either side.
void xchg_reg_reg(Context& cx, OperandSize size, int r1, int r2);
void xchg_mem_reg(Context& cx, OperandSize size, const MemOperand& m, int reg);

// The ModRM forms of the family, for rm_form and digit_form (encode/forms.h). The token's op is
// the byte after 0x0F (or the one-byte opcode of LDS/LES).
inline constexpr RmRow RM_MOVX_BYTE{OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0};      // 0F op /r: byte source
inline constexpr RmRow RM_MOVX_WORD{OP_0F(0), OPCODE_TOKEN_ONE, REG_OPERAND, 0};  // 0F op+1 /r: word source
inline constexpr RmRow RM_CMOV{OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0};           // 0F op /r (also LAR, LSL)
// 0F op /r for bytes, 0F op+1 /r for words and doublewords
inline constexpr RmRow RM_XCHGADD{OP_0F(0), OPCODE_TOKEN_W, REG_OPERAND, 0};
inline constexpr RmRow RM_CMPXCHG8B{OP_0F(0xC7), OPCODE_BASE, REG_DIGIT, 1};      // 0F C7 /1
inline constexpr RmRow RM_LEA{0x8D, OPCODE_BASE, REG_OPERAND, 0};                 // 8D /r
inline constexpr RmRow RM_LDS{0x00, OPCODE_TOKEN, REG_OPERAND, 0};                // op /r (LDS, LES)
inline constexpr RmRow RM_LFS{OP_0F(0), OPCODE_TOKEN, REG_OPERAND, 0};            // 0F op /r (LFS, LGS, LSS)

// BSWAP r32, for reg_opcode_form (encode/forms.h).
inline constexpr int OPC_BSWAP = OP_0F(0xC8);

// The moves whose opcode is fixed by the mnemonic and the direction. In every one of them the
// special register (control, debug, test, segment or MMX) goes into the reg field of ModRM and
// the general register or the memory operand into r/m, whichever side of the comma it stands.
// None takes an operand-size prefix: they do not depend on the operand size.
enum SpecialMove : uint8_t {
    MOVE_TO_CR,
    MOVE_FROM_CR,
    MOVE_TO_DR,
    MOVE_FROM_DR,
    MOVE_TO_TR,
    MOVE_FROM_TR,
    MOVE_TO_SREG,
    MOVE_FROM_SREG,
    MOVE_TO_MMX_D,    // MOVD mm, r32/m32
    MOVE_FROM_MMX_D,  // MOVD r32/m32, mm
    MOVE_TO_MMX_Q,    // MOVQ mm, mm/m64
    MOVE_FROM_MMX_Q,  // MOVQ m64, mm
};

void special_move_reg(Context& cx, SpecialMove move, int special, int general);
void special_move_mem(Context& cx, SpecialMove move, int special, const MemOperand& m);
