#include "encode/fpu.h"

#include "core/context.h"
#include "encode/emit.h"
#include "isa/family_table.h"
#include "output/pass_output.h"

namespace {

// Where a byte of a form takes its variable part from: nothing, the token's op or ext, or op
// with the subtract/divide digits exchanged.
enum class From : uint8_t { NONE, OP, EXT, OP_SWAPPED };

// A form is its lead byte (the escape opcode) and its second value, each a constant plus a part
// taken from the token. For the operand-less forms the second value is the whole second byte; for
// the others it is the ModRM reg digit.
struct Row {
    FpuForm form;  // the row's own index, checked below
    bool wait;
    uint8_t lead;
    From lead_from;
    uint8_t second;
    From second_from;
};

constexpr Row rows[FPU_FORM_COUNT] = {
    // form, wait byte, lead byte and its part, second value and its part
    {FPU_NOARG, false, 0xD9, From::NONE, 0x00, From::OP},
    {FPU_CLEX, true, 0xDB, From::NONE, 0x00, From::OP},
    {FPU_NCLEX, false, 0xDB, From::NONE, 0x00, From::OP},
    {FPU_COMPP, false, 0x00, From::OP, 0x00, From::EXT},
    {FPU_STSW_AX, true, 0xDF, From::NONE, 0xE0, From::NONE},
    {FPU_NSTSW_AX, false, 0xDF, From::NONE, 0xE0, From::NONE},

    {FPU_ARITH_TO_ST0, false, 0xD8, From::NONE, 0, From::OP},
    {FPU_ARITH_TO_STI, false, 0xDC, From::NONE, 0, From::OP_SWAPPED},
    {FPU_ARITHP_ST, false, 0xDE, From::NONE, 0, From::OP},
    {FPU_FCMOV_ST, false, 0xDA, From::OP, 0, From::EXT},
    {FPU_COM_ST, false, 0xD8, From::NONE, 0, From::OP},
    {FPU_COMI_ST, false, 0x00, From::OP, 0, From::EXT},
    {FPU_FFREE_ST, false, 0xDD, From::NONE, 0, From::NONE},
    {FPU_LD_ST, false, 0xD9, From::NONE, 0, From::OP},
    {FPU_ST_ST, false, 0xDD, From::NONE, 2, From::NONE},
    {FPU_UCOM_ST, false, 0x00, From::OP, 0, From::EXT},

    {FPU_ARITH_M32, false, 0xD8, From::NONE, 0, From::OP},
    {FPU_ARITH_M64, false, 0xDC, From::NONE, 0, From::OP},
    {FPU_IARITH_M16, false, 0xDE, From::NONE, 0, From::OP},
    {FPU_IARITH_M32, false, 0xDA, From::NONE, 0, From::OP},
    {FPU_BCD_M80, false, 0xDF, From::NONE, 0, From::OP},
    {FPU_COM_M32, false, 0xD8, From::NONE, 0, From::OP},
    {FPU_COM_M64, false, 0xDC, From::NONE, 0, From::OP},
    {FPU_ILD_M16, false, 0xDF, From::NONE, 0, From::OP},
    {FPU_ILD_M32, false, 0xDB, From::NONE, 0, From::OP},
    {FPU_ILD_M64, false, 0xDF, From::NONE, 0, From::EXT},
    {FPU_FIST_M16, false, 0xDF, From::NONE, 2, From::NONE},
    {FPU_FIST_M32, false, 0xDB, From::NONE, 2, From::NONE},
    {FPU_LD_M32, false, 0xD9, From::NONE, 0, From::OP},
    {FPU_LD_M64, false, 0xDD, From::NONE, 0, From::OP},
    {FPU_LD_M80, false, 0xDB, From::NONE, 0, From::EXT},
    {FPU_CW_M16, false, 0xD9, From::NONE, 0, From::OP},
    {FPU_ENV_M, false, 0x00, From::OP, 0, From::EXT},
    {FPU_ENVW_M, true, 0x00, From::OP, 6, From::NONE},
    {FPU_ST_M32, false, 0xD9, From::NONE, 2, From::NONE},
    {FPU_ST_M64, false, 0xDD, From::NONE, 2, From::NONE},
    {FPU_STCW_M16, true, 0xD9, From::NONE, 7, From::NONE},
    {FPU_STSW_M16, true, 0xDD, From::NONE, 7, From::NONE},
    {FPU_NSTSW_M16, false, 0xDD, From::NONE, 7, From::NONE},
};

// Rows are looked up by their form, so each must sit at its own index.
constexpr bool rows_in_order() {
    for (int i = 0; i < FPU_FORM_COUNT; i++)
        if (rows[i].form != i) return false;
    return true;
}
static_assert(rows_in_order());
static_assert(sizeof rows / sizeof rows[0] == FPU_FORM_COUNT);

constexpr MnemonicRow fpu_mnemonics[] = {
#define MNEMONIC(name, token, op, ext) {name, #token, op, ext},
#include "isa/fpu.def"
#undef MNEMONIC
};

using family_table::every;
using family_table::is_digit;

// The two-byte rows: the token carries the second byte, the form supplies the first.
constexpr auto after(int lead) {
    return [lead](const MnemonicRow& r) { return r.op >> 8 == lead && family_table::is_byte(r.op & 0xFF); };
}
constexpr bool is_escape(int b) { return b >= 0xD8 && b <= 0xDF; }
constexpr bool digit_op(const MnemonicRow& r) { return is_digit(r.op); }
constexpr bool escape_op_digit_ext(const MnemonicRow& r) { return is_escape(r.op) && is_digit(r.ext); }
constexpr bool two_digits(const MnemonicRow& r) { return is_digit(r.op) && is_digit(r.ext); }

static_assert(family_table::shared_forms_hold(fpu_mnemonics));
static_assert(every(fpu_mnemonics, "FOP_NOARG", after(rows[FPU_NOARG].lead)));
static_assert(every(fpu_mnemonics, "FOP_CLEX", after(rows[FPU_CLEX].lead)));
static_assert(every(fpu_mnemonics, "FOP_NCLEX", after(rows[FPU_NCLEX].lead)));
static_assert(every(fpu_mnemonics, "FOP_ARITH", digit_op) && every(fpu_mnemonics, "FOP_ARITHP", digit_op) &&
              every(fpu_mnemonics, "FOP_IARITH", digit_op) && every(fpu_mnemonics, "FOP_BCD", digit_op) &&
              every(fpu_mnemonics, "FOP_COM", digit_op) && every(fpu_mnemonics, "FOP_CW", digit_op));
static_assert(every(fpu_mnemonics, "FOP_ILD", two_digits) && every(fpu_mnemonics, "FOP_LD", two_digits));
static_assert(every(fpu_mnemonics, "FOP_COMI", escape_op_digit_ext) &&
              every(fpu_mnemonics, "FOP_ENV", escape_op_digit_ext) &&
              every(fpu_mnemonics, "FOP_UCOM", escape_op_digit_ext));
static_assert(every(fpu_mnemonics, "FOP_ENVW", [](const MnemonicRow& r) { return is_escape(r.op); }));
static_assert(every(fpu_mnemonics, "FOP_COMPP", [](const MnemonicRow& r) { return is_escape(r.op) && family_table::is_byte(r.ext); }));
// 0xDA and 0xDB, digits 0 to 3.
static_assert(every(fpu_mnemonics, "FOP_FCMOV", [](const MnemonicRow& r) { return (r.op == 0 || r.op == 1) && r.ext >= 0 && r.ext <= 3; }));

// When the destination is ST(i) rather than ST(0) (the 0xDC register forms), the processor's
// reg digits of the plain and reversed subtract and divide trade places: FSUB ST(i),ST is /5 and
// FSUBR ST(i),ST is /4. The digits of FADD (0) and FMUL (1) stay.
int swap_reversed(int digit) { return digit >= 4 ? digit ^ 1 : digit; }

int part(From from, Mnemonic mnemonic) {
    switch (from) {
        case From::OP: return mnemonic.op;
        case From::EXT: return mnemonic.ext;
        case From::OP_SWAPPED: return swap_reversed(mnemonic.op);
        case From::NONE: break;
    }
    return 0;
}

// The wait byte goes first among the instruction's own bytes: any segment override and 0x67 of
// the memory operand came out while the operand was parsed, so FSTCW ES:[BX] is 26 9B D9 3F.
int lead_byte(Context& cx, const Row& r, Mnemonic mnemonic) {
    if (r.wait) emit_byte_as(cx, ROLE_PREFIX, 0x9B);
    return r.lead + part(r.lead_from, mnemonic);
}

int second_value(const Row& r, Mnemonic mnemonic) { return r.second + part(r.second_from, mnemonic); }

}  // namespace

void fpu_bare(Context& cx, FpuForm form, Mnemonic mnemonic) {
    const Row& r = rows[form];
    int lead = lead_byte(cx, r, mnemonic);
    tag_bytes(cx, ROLE_OPCODE);
    emit_byte_pair(cx, lead, second_value(r, mnemonic));
}

void fpu_reg(Context& cx, FpuForm form, Mnemonic mnemonic, int st) {
    const Row& r = rows[form];
    int lead = lead_byte(cx, r, mnemonic);
    emit_form_reg(cx, SIZE_NONE, lead, second_value(r, mnemonic), st);
}

void fpu_mem(Context& cx, FpuForm form, Mnemonic mnemonic, const MemOperand& m) {
    const Row& r = rows[form];
    int lead = lead_byte(cx, r, mnemonic);
    emit_form_mem(cx, SIZE_NONE, lead, second_value(r, mnemonic), m);
}

namespace {

// For each group, the form used when ST(0) is the first operand (it encodes the second) and the
// form used when ST(0) is the second (it encodes the first); NO_FORM where that side is not allowed.
// FADD and its kin accept ST(0) on either side.
constexpr FpuForm NO_FORM = FPU_FORM_COUNT;

struct PairRule {
    FpuPair pair;  // the rule's own index, checked below
    FpuForm first_st0;
    FpuForm second_st0;
};

constexpr PairRule pair_rules[] = {
    {FPU_PAIR_ARITH, FPU_ARITH_TO_ST0, FPU_ARITH_TO_STI},
    {FPU_PAIR_ARITHP, NO_FORM, FPU_ARITHP_ST},
    {FPU_PAIR_FCMOV, FPU_FCMOV_ST, NO_FORM},
    {FPU_PAIR_COMI, FPU_COMI_ST, NO_FORM},
};
static_assert(pair_rules[FPU_PAIR_ARITH].pair == FPU_PAIR_ARITH &&
              pair_rules[FPU_PAIR_ARITHP].pair == FPU_PAIR_ARITHP &&
              pair_rules[FPU_PAIR_FCMOV].pair == FPU_PAIR_FCMOV &&
              pair_rules[FPU_PAIR_COMI].pair == FPU_PAIR_COMI);

}  // namespace

// The operand that should be ST(0) and is not draws a warning, and the instruction is encoded as
// though it were ST(0): FADD ST(1),ST(2) takes the ST(i)-destination form with ST(1).
void fpu_pair(Context& cx, FpuPair pair, Mnemonic mnemonic, int i, int j) {
    const PairRule& p = pair_rules[pair];
    bool use_first = p.first_st0 != NO_FORM && (i == 0 || p.second_st0 == NO_FORM);
    if ((use_first ? i : j) != 0) warn_final_pass(cx, MSG_NEED_ST0, nullptr);
    if (use_first)
        fpu_reg(cx, p.first_st0, mnemonic, j);
    else
        fpu_reg(cx, p.second_st0, mnemonic, i);
}
