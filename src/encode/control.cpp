#include "encode/control.h"

#include <iterator>

#include "core/context.h"
#include "encode/emit.h"
#include "isa/family_table.h"
#include "output/pass_output.h"

namespace {

constexpr MnemonicRow control_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/control.def"
#undef MNEMONIC
};

using family_table::every;

static_assert(family_table::shared_forms_hold(control_rows));
static_assert(every(control_rows, "OP_JCC", [](const MnemonicRow& r) { return r.op >= 0 && r.op <= 0x0F; }));
// LOOPNE, LOOPE, LOOP are E0, E1, E2 (and JCXZ E3).
static_assert(every(control_rows, "OP_LOOP", [](const MnemonicRow& r) { return r.op >= 0xE0 && r.op <= 0xE2; }));
// C2/CA adjust the stack, C3/CB do not.
static_assert(every(control_rows, "OP_RET", [](const MnemonicRow& r) { return r.op == 0xC2 || r.op == 0xCA; }));

// The opcodes of JMP and CALL, by form. CALL has no short form; the indirect forms share 0xFF
// and differ in the ModRM reg digit.
struct TransferForms {
    int rel_near;      // followed by rel16 or rel32
    int far_direct;    // followed by offset and segment
    uint8_t near_digit;  // 0xFF /digit through a register or a near pointer in memory
    uint8_t far_digit;   // 0xFF /digit through a far pointer in memory
};

constexpr TransferForms transfer_forms[] = {
    /* XFER_JMP  */ {0xE9, 0xEA, 4, 5},
    /* XFER_CALL */ {0xE8, 0x9A, 2, 3},
};
static_assert(std::size(transfer_forms) == XFER_CALL + 1);

constexpr int JMP_SHORT = 0xEB;
constexpr int JCC_SHORT = 0x70;           // OR the condition code
constexpr int JCC_NEAR = OP_0F(0x80);     // OR the condition code
constexpr int JCXZ_SHORT = 0xE3;

// Target minus the address of the byte that follows the `width` displacement bytes still to
// come. Addresses wrap at 32 bits like every other value.
int32_t displacement(Context& cx, int32_t target, int width) {
    return static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(here_plus(cx, width)));
}

// A byte holds -128..255 as an immediate, but a displacement of 128..255 would be read as a
// backward jump, so the short forms allow only the signed range.
void relative_short(Context& cx, int opcode, int32_t target) {
    tag_form(cx, FORM_SHORT_JUMP);
    emit_opcode(cx, SIZE_NONE, opcode);
    int32_t d = displacement(cx, target, 1);
    if (!fits_int8(d)) warn_final_pass(cx, MSG_CONST8_RANGE, nullptr);
    emit_byte_as(cx, ROLE_DISPLACEMENT, d);
}

// SIZE_NONE: the default operand size, with no prefix.
void relative_near(Context& cx, OperandSize size, int opcode, int32_t target) {
    tag_form(cx, FORM_NEAR_JUMP);
    emit_opcode(cx, size, opcode);
    bool wide = size == SIZE_NONE ? default_operand_32(cx) : size == SIZE_32;
    if (wide)
        emit_displacement(cx, 4, displacement(cx, target, 4));
    else
        emit_displacement(cx, 2, displacement(cx, target, 2));
}

// The one place where the distance is chosen. It is remade in every pass from that pass's label
// values, so a jump grows or shrinks as its target moves and the pass loop settles it.
void relative_auto(Context& cx, int short_op, int near_op, int32_t target) {
    if (fits_int8(displacement(cx, target, 2)))
        relative_short(cx, short_op, target);
    else
        relative_near(cx, SIZE_NONE, near_op, target);
}

}  // namespace

void jmp_relative(Context& cx, int32_t target) {
    relative_auto(cx, JMP_SHORT, transfer_forms[XFER_JMP].rel_near, target);
}

void jcc_relative(Context& cx, int cc, int32_t target) { relative_auto(cx, JCC_SHORT | cc, JCC_NEAR | cc, target); }

void jmp_short(Context& cx, int32_t target) { relative_short(cx, JMP_SHORT, target); }

void jcc_short(Context& cx, int cc, int32_t target) { relative_short(cx, JCC_SHORT | cc, target); }

void transfer_near(Context& cx, Transfer t, OperandSize size, int32_t target) {
    relative_near(cx, size, transfer_forms[t].rel_near, target);
}

void jcc_near(Context& cx, OperandSize size, int cc, int32_t target) { relative_near(cx, size, JCC_NEAR | cc, target); }

void jcxz(Context& cx, OperandSize counter, int32_t target) {
    // 0x67 selects the other counter width, just as it selects the other address size.
    if (counter == SIZE_32)
        prefix_address32(cx);
    else
        prefix_address16(cx);
    relative_short(cx, JCXZ_SHORT, target);
}

void loop_relative(Context& cx, int opcode, int32_t target) { relative_short(cx, opcode, target); }

void transfer_reg(Context& cx, Transfer t, OperandSize size, int reg) {
    emit_form_reg(cx, size, 0xFF, transfer_forms[t].near_digit, reg);
}

// The pointer in memory has the default operand size: no prefix.
void transfer_mem(Context& cx, Transfer t, bool far, const MemOperand& m) {
    const TransferForms& f = transfer_forms[t];
    emit_form_mem(cx, SIZE_NONE, 0xFF, far ? f.far_digit : f.near_digit, m);
}

void transfer_far(Context& cx, Transfer t, FarPointer f) {
    emit_opcode(cx, SIZE_NONE, transfer_forms[t].far_direct);
    emit_imm_sized(cx, default_operand_32(cx) ? SIZE_32 : SIZE_16, f.offset);
    emit_imm16(cx, f.segment);
}

void ret_plain(Context& cx, int op) { emit_byte_as(cx, ROLE_OPCODE, op + 1); }

void ret_imm(Context& cx, int op, int32_t adjust) {
    emit_byte_as(cx, ROLE_OPCODE, op);
    emit_imm16(cx, adjust);
}

void int_imm(Context& cx, int32_t vector) {
    // INT 3 has its own one-byte breakpoint opcode, however the 3 is written.
    if (vector == 3) {
        tag_form(cx, FORM_BREAKPOINT);
        emit_byte_as(cx, ROLE_OPCODE, 0xCC);
        return;
    }
    emit_byte_as(cx, ROLE_OPCODE, 0xCD);
    emit_imm8(cx, vector);
}
