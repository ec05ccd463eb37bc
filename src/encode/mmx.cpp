#include "encode/mmx.h"

#include "core/context.h"
#include "encode/emit.h"
#include "isa/family_table.h"

namespace {

constexpr MnemonicRow mmx_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/mmx.def"
#undef MNEMONIC
};

using family_table::every;
using family_table::is_0f_opcode;

static_assert(family_table::shared_forms_hold(mmx_rows));
static_assert(every(mmx_rows, "OP_MMX", [](const MnemonicRow& r) { return is_0f_opcode(r.op); }));
// Words, doublewords, quadwords: low nibble 1, 2, 3 (0F 71, 72, 73 by an immediate); the digit
// is 2 for the logical right shift, 4 for the arithmetic one, 6 for the left shift.
static_assert(every(mmx_rows, "OP_MMXSHIFT", [](const MnemonicRow& r) {
    return is_0f_opcode(r.op) && (r.op & 0x0F) >= 1 && (r.op & 0x0F) <= 3 && (r.ext == 2 || r.ext == 4 || r.ext == 6);
}));

// The immediate count shifts share one opcode per element size: 0F 71 words, 72 doublewords,
// 73 quadwords; the register/memory count opcodes end in the same digit (F1, E2, D3, ...).
constexpr int MMX_SHIFT_IMM_BASE = 0x70;

}  // namespace

void mmx_op_reg(Context& cx, int op, int dst, int src) { emit_form_reg(cx, SIZE_NONE, OP_0F(op), dst, src); }

void mmx_op_mem(Context& cx, int op, int dst, const MemOperand& m) { emit_form_mem(cx, SIZE_NONE, OP_0F(op), dst, m); }

void mmx_shift_imm(Context& cx, int op, int digit, int reg, int32_t count) {
    emit_form_reg(cx, SIZE_NONE, OP_0F(MMX_SHIFT_IMM_BASE + (op & 0x0F)), digit, reg);
    emit_imm8(cx, count);
}
