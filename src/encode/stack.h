// The stack: PUSH and POP of registers, memory, segment registers and constants, ENTER (and, as
// operand-less rows, PUSHA/POPA, PUSHF/POPF and LEAVE). The mnemonics: isa/stack.def.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

// The ModRM forms, for digit_form (encode/forms.h).
inline constexpr RmRow RM_POP_MEM{0x8F, OPCODE_BASE, REG_DIGIT, 0};   // 8F /0
inline constexpr RmRow RM_PUSH_MEM{0xFF, OPCODE_BASE, REG_DIGIT, 6};  // FF /6

// The register forms, for reg_opcode_form (encode/forms.h).
inline constexpr int OPC_PUSH_REG = 0x50;  // 50+r
inline constexpr int OPC_POP_REG = 0x58;   // 58+r

void push_segment(Context& cx, SegmentReg s);
void pop_segment(Context& cx, SegmentReg s);  // the grammar has no POP CS

// PUSH of a constant. SIZE_NONE is the bare form, which pushes a value of the default size.
void push_immediate(Context& cx, OperandSize size, int32_t v);

// ENTER frame size, nesting level.
void enter_frame(Context& cx, int32_t frame_size, int32_t level);
