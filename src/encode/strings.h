// The string instructions and their repeat prefixes. The mnemonics and what their bytes mean:
// isa/strings.def.
#pragma once

#include "encode/forms.h"

void rep_prefix();    // REP, REPE, REPZ
void repne_prefix();  // REPNE, REPNZ
// A string instruction of the given size; the token's op is the byte form's opcode.
void string_form(OperandSize size, Mnemonic token);
