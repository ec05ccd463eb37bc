#include "encode/stack.h"

#include <iterator>

#include "core/context.h"
#include "encode/emit.h"
#include "isa/family_table.h"

namespace {

constexpr MnemonicRow stack_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/stack.def"
#undef MNEMONIC
};
static_assert(family_table::shared_forms_hold(stack_rows));

// Indexed by segment register. ES, CS, SS and DS have one-byte opcodes (POP CS does not exist:
// its slot is the 0x0F escape); FS and GS came later and live behind 0x0F.
constexpr int push_segment_opcodes[] = {0x06, 0x0E, 0x16, 0x1E, OP_0F(0xA0), OP_0F(0xA8)};
constexpr int pop_segment_opcodes[] = {0x07, 0x0F, 0x17, 0x1F, OP_0F(0xA1), OP_0F(0xA9)};
static_assert(std::size(push_segment_opcodes) == SEG_GS + 1 && std::size(pop_segment_opcodes) == SEG_GS + 1);

constexpr int PUSH_SIMM8 = 0x6A;
constexpr int PUSH_IMM = 0x68;
constexpr int ENTER_OPCODE = 0xC8;

}  // namespace

void push_segment(Context& cx, SegmentReg s) { emit_opcode(cx, SIZE_NONE, push_segment_opcodes[s]); }

void pop_segment(Context& cx, SegmentReg s) { emit_opcode(cx, SIZE_NONE, pop_segment_opcodes[s]); }

// 6A pushes a sign-extended byte, 68 a full-size value. The bare form has no prefix, so its full
// immediate is as wide as the default operand size; WORD and DWORD fix the size with the prefix.
void push_immediate(Context& cx, OperandSize size, int32_t v) {
    if (fits_int8(v)) {
        tag_form(cx, FORM_SIGN_EXTENDED_IMM8);
        emit_opcode(cx, size, PUSH_SIMM8);
        emit_imm8(cx, v);
        return;
    }
    tag_form(cx, FORM_FULL_IMMEDIATE);
    emit_opcode(cx, size, PUSH_IMM);
    if (size == SIZE_NONE) size = default_operand_32(cx) ? SIZE_32 : SIZE_16;
    emit_imm_sized(cx, size, v);
}

void enter_frame(Context& cx, int32_t frame_size, int32_t level) {
    emit_byte_as(cx, ROLE_OPCODE, ENTER_OPCODE);
    emit_imm16(cx, frame_size);
    emit_imm8(cx, level);
}
