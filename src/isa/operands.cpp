/*
 * Builds r/m operands and recognises bare addresses by their ModRM fields.
 */
#include "isa/operands.h"

RmOperand rm_reg(int reg) {
    RmOperand o{};
    o.is_reg = true;
    o.reg = static_cast<uint8_t>(reg);
    return o;
}

RmOperand rm_mem(const MemOperand& m) {
    RmOperand o{};
    o.mem = m;
    return o;
}

// A zero disp_size rules out [DI] (rm 5) and [ESI] (rm 6), which also have mod 0.
bool is_direct_address(const MemOperand& m) { return m.mod == 0 && (m.rm == 5 || m.rm == 6) && m.disp_size != 0; }
