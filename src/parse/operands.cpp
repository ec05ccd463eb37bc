/*
 * Builds the ModRM, SIB and displacement fields of a memory operand from register codes and a
 * displacement. The address16 and address32 builders ask for their address-size prefix first and
 * then choose the encoding, while address_direct follows the default address size. Except where
 * the encoding fixes the displacement size, choose_displacement picks the shortest one the
 * register code permits.
 */
#include "parse/operands.h"

#include "core/context.h"
#include "encode/emit.h"
#include "encode/forms.h"
#include "output/pass_output.h"

namespace {

// Nothing is masked, so ss must be 0 to 3 and both codes 0 to 7: base 5, ss 2, index 1 give 0x8D.
uint8_t make_sib(int base, int ss, int index) { return static_cast<uint8_t>((ss << 6) | (index << 3) | base); }

// mod 0 means "no displacement" except where the r/m (or SIB base) code is taken by the
// displacement-only form: BP alone under 16-bit addressing, EBP as a 32-bit base.
void choose_displacement(MemOperand& m, int32_t disp, bool zero_allowed, int wide) {
    m.disp = disp;
    if (disp == 0 && zero_allowed) {
        m.mod = 0;
        m.disp_size = 0;
    } else if (fits_int8(disp)) {
        m.mod = 1;
        m.disp_size = 1;
    } else {
        m.mod = 2;
        m.disp_size = static_cast<uint8_t>(wide);
    }
}

MemOperand sib_form(int base, int ss, int index, int32_t disp) {
    MemOperand m{};
    m.rm = 4;
    m.has_sib = 1;
    m.sib = make_sib(base, ss, index);
    choose_displacement(m, disp, base != 5, 4);
    return m;
}

}  // namespace

MemOperand address_direct(Context& cx, int32_t d) {
    MemOperand m{};
    m.mod = 0;
    m.disp = d;
    m.rm = default_address_32(cx) ? 5 : 6;
    m.disp_size = default_address_32(cx) ? 4 : 2;
    return m;
}

MemOperand address16_one(Context& cx, int code, int32_t disp) {
    prefix_address16(cx);
    MemOperand m{};
    m.rm = static_cast<uint8_t>(code);
    choose_displacement(m, disp, code != 6, 2);
    return m;
}

MemOperand address16_pair(Context& cx, int base, int index, int32_t disp) {
    prefix_address16(cx);
    MemOperand m{};
    // With BX/BP as 7/6 and SI/DI as 4/5, BP+DI gives 1 | 2 = 3; swapped arguments would give a
    // wrong code.
    m.rm = static_cast<uint8_t>((index & 1) | ((~base & 1) << 1));
    choose_displacement(m, disp, true, 2);
    return m;
}

MemOperand address32_one(Context& cx, int reg, int32_t disp) {
    prefix_address32(cx);
    // Code 4 in r/m announces a SIB byte, so ESP alone needs one, with index 4 for no index.
    if (reg == 4) return sib_form(4, 0, 4, disp);
    MemOperand m{};
    m.rm = static_cast<uint8_t>(reg);
    choose_displacement(m, disp, reg != 5, 4);
    return m;
}

MemOperand address32_scaled(Context& cx, ScaledIndex s, int32_t disp) {
    prefix_address32(cx);
    // x2 is index + index, which needs no 32-bit displacement; x4 and x8 have no base.
    if (s.ss == 1) return sib_form(s.index, 0, s.index, disp);
    MemOperand m{};
    m.mod = 0;
    m.rm = 4;
    m.has_sib = 1;
    // Under mod 0, base 5 means no base and four displacement bytes, even when disp is 0.
    m.sib = make_sib(5, s.ss, s.index);
    m.disp = disp;
    m.disp_size = 4;
    return m;
}

MemOperand address32_pair(Context& cx, int base, int index, int32_t disp) {
    prefix_address32(cx);
    // ESP cannot be an index, but unscaled registers can trade places. ESP+ESP ends as base ESP
    // with index EBP.
    if (index == 4) {
        if (base == 4) {
            warn_final_pass(cx, MSG_ESP_INDEX, nullptr);
            base = 5;
        }
        int t = base;
        base = index;
        index = t;
    } else if (base == 5) {
        // EBP as the index spares the displacement byte that EBP as a base needs.
        int t = base;
        base = index;
        index = t;
    }
    return sib_form(base, 0, index, disp);
}

MemOperand address32_scaled_base(Context& cx, ScaledIndex s, int base, int32_t disp) {
    prefix_address32(cx);
    return sib_form(base, s.ss, s.index, disp);
}

ScaledIndex scaled_index(Context& cx, int reg, int32_t scale) {
    if (reg == 4) {
        warn_final_pass(cx, MSG_ESP_INDEX, nullptr);
        reg = 5;
    }
    ScaledIndex s;
    s.index = static_cast<uint8_t>(reg);
    switch (scale) {
    case 2: s.ss = 1; break;
    case 4: s.ss = 2; break;
    case 8: s.ss = 3; break;
    // Other scales warn and still yield an encodable x2.
    default:
        warn_final_pass(cx, MSG_BAD_SCALE, nullptr);
        s.ss = 1;
        break;
    }
    return s;
}

uint8_t st_index(Context& cx, int32_t i) {
    if (i < 0 || i > 7) {
        warn_final_pass(cx, MSG_BAD_ST_INDEX, nullptr);
        // 0 keeps the returned index within 0 to 7.
        return 0;
    }
    return static_cast<uint8_t>(i);
}
