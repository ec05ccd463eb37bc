#include "encode/shifts_bits.h"

#include "core/context.h"
#include "encode/emit.h"
#include "isa/family_table.h"

namespace {

constexpr MnemonicRow shifts_bits_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/shifts_bits.def"
#undef MNEMONIC
};

using family_table::every;
using family_table::is_0f_opcode;
using family_table::is_digit;

static_assert(family_table::shared_forms_hold(shifts_bits_rows));
// Digit 6 of the shift group is not an instruction.
static_assert(every(shifts_bits_rows, "OP_SHIFT", [](const MnemonicRow& r) { return is_digit(r.op) && r.op != 6; }));
// The CL form is op + 1.
static_assert(every(shifts_bits_rows, "OP_SHXD", [](const MnemonicRow& r) { return is_0f_opcode(r.op) && (r.op & 1) == 0; }));
// BT, BTS, BTR, BTC: 0F A3/AB/B3/BB and digits 4 to 7 of 0F BA.
static_assert(every(shifts_bits_rows, "OP_BT", [](const MnemonicRow& r) {
    return r.ext >= 4 && r.ext <= 7 && r.op == OP_0F(0xA3 + ((r.ext - 4) << 3));
}));
static_assert(every(shifts_bits_rows, "OP_BITSCAN", [](const MnemonicRow& r) { return is_0f_opcode(r.op); }));
static_assert(every(shifts_bits_rows, "OP_SETCC", [](const MnemonicRow& r) { return r.op >> 4 == 0x0F9; }));

}  // namespace

// Only a count of exactly 1 has the short form; a count of 0 is encoded like any other.
void shift_by_count(Context& cx, OperandSize size, Mnemonic token, const RmOperand& rm, int32_t count) {
    if (count == 1) {
        tag_form(cx, FORM_SHIFT_BY_ONE);
        digit_form(cx, RM_SHIFT_ONE, size, token, rm);
    } else {
        digit_form(cx, RM_SHIFT_IMM, size, token, rm, count);
    }
}
