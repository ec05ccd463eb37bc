#include "encode/strings.h"

#include "core/context.h"
#include "encode/emit.h"
#include "isa/family_table.h"

namespace {

constexpr MnemonicRow strings_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/strings.def"
#undef MNEMONIC
};

// The byte forms have the w bit clear; the word and doubleword forms set it.
constexpr bool byte_form(const MnemonicRow& r) { return family_table::is_byte(r.op) && (r.op & 1) == 0; }
static_assert(family_table::every(strings_rows, "OP_STR_B", byte_form) &&
              family_table::every(strings_rows, "OP_STR_W", byte_form) &&
              family_table::every(strings_rows, "OP_STR_D", byte_form) &&
              family_table::every(strings_rows, "OP_CMPS_B", byte_form) &&
              family_table::every(strings_rows, "OP_CMPS_W", byte_form) &&
              family_table::every(strings_rows, "OP_CMPS_D", byte_form));

constexpr int PREFIX_REP = 0xF3;  // also REPE/REPZ: the meaning depends on the instruction
constexpr int PREFIX_REPNE = 0xF2;

}  // namespace

// The repeat prefix is emitted as soon as it is parsed, so it precedes the operand-size prefix
// that the string instruction's own action writes: REP MOVSD in 16-bit code is F3 66 A5.
void rep_prefix(Context& cx) { emit_byte_as(cx, ROLE_PREFIX, PREFIX_REP); }

void repne_prefix(Context& cx) { emit_byte_as(cx, ROLE_PREFIX, PREFIX_REPNE); }

void string_form(Context& cx, OperandSize size, Mnemonic token) { emit_opcode(cx, size, with_w_bit(size, token.op)); }
