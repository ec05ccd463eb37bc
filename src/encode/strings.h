// The string instructions and their repeat prefixes. The mnemonics and what their bytes mean:
// isa/strings.def.
#pragma once

#include "core/context.h"
#include "encode/forms.h"

void rep_prefix(Context& cx);    // REP, REPE, REPZ
void repne_prefix(Context& cx);  // REPNE, REPNZ
// A string instruction of the given size; the token's op is the byte form's opcode.
void string_form(Context& cx, OperandSize size, Mnemonic token);
