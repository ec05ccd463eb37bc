/*
 * Encodes the descriptor-table and system-register instructions by passing a 0x0F opcode and a
 * digit for the ModRM reg field to the shared form emitters, while compile-time checks hold the
 * mnemonic rows to what those forms can encode.
 */
#include "encode/system.h"

#include "core/context.h"
#include "isa/family_table.h"

namespace {

constexpr MnemonicRow system_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/system.def"
#undef MNEMONIC
};

using family_table::every;
using family_table::is_digit;

constexpr int DESCRIPTOR_TABLE_OPCODE = OP_0F(0x01);

static_assert(family_table::shared_forms_hold(system_rows));
// The digit lands in the three-bit reg field, hence the limit of 7.
static_assert(every(system_rows, "OP_DESC", [](const MnemonicRow& r) { return is_digit(r.op); }));
static_assert(every(system_rows, "OP_SYSREG", [](const MnemonicRow& r) {
    return (r.op == OP_0F(0x00) || r.op == OP_0F(0x01)) && is_digit(r.ext);
}));
// LAR and LSL go through the CMOVcc form, which puts 0x0F in front of the token's byte.
static_assert(family_table::has(system_rows, "OP_CMOV") &&
              every(system_rows, "OP_CMOV", [](const MnemonicRow& r) { return family_table::is_0f_opcode(r.op); }));

}  // namespace

void descriptor_table(Context& cx, int digit, const MemOperand& m) {
    emit_form_mem(cx, SIZE_NONE, DESCRIPTOR_TABLE_OPCODE, digit, m);
}

// The token carries only the low opcode byte, so OP_0F restores the escape: a row's 0x0F01 arrives
// as 0x01.
void system_register_reg(Context& cx, int op, int digit, int reg) {
    emit_form_reg(cx, SIZE_NONE, OP_0F(op), digit, reg);
}

void system_register_mem(Context& cx, int op, int digit, const MemOperand& m) {
    emit_form_mem(cx, SIZE_NONE, OP_0F(op), digit, m);
}
