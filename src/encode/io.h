// Port input and output: IN and OUT, with the port in DX or as a constant. The mnemonics:
// isa/io.def; the string forms INS and OUTS are string instructions (isa/strings.def).
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

// SIZE_8 is AL, SIZE_16 AX, SIZE_32 EAX.
enum PortFormId : uint8_t { PORT_IN_DX, PORT_IN_IMM, PORT_OUT_DX, PORT_OUT_IMM };
void port_form(Context& cx, PortFormId form, OperandSize size);
void port_form(Context& cx, PortFormId form, OperandSize size, int32_t port);
