#include "encode/io.h"

#include <iterator>

#include "core/context.h"
#include "encode/emit.h"

namespace {

// Indexed by PortFormId: the byte forms (AL); bit 0 selects AX or EAX.
constexpr int port_opcodes[] = {
    /* PORT_IN_DX   */ 0xEC,
    /* PORT_IN_IMM  */ 0xE4,
    /* PORT_OUT_DX  */ 0xEE,
    /* PORT_OUT_IMM */ 0xE6,
};
static_assert(std::size(port_opcodes) == PORT_OUT_IMM + 1);

}  // namespace

void port_form(Context& cx, PortFormId form, OperandSize size) {
    emit_opcode(cx, size, with_w_bit(size, port_opcodes[form]));
}

void port_form(Context& cx, PortFormId form, OperandSize size, int32_t port) {
    port_form(cx, form, size);
    emit_imm8(cx, port);
}
