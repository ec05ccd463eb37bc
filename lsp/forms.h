// An instruction's encoding as the library reports it (quarl_encoding), in the words of a hover:
// its fields on one line and the form the encoder chose, with the reason.
#pragma once
#include <cstdint>
#include <string>

#include "quarl.h"

// `66 | 81 /7 | ModRM 11 111 011 | imm16 FFF8`: the prefixes, the opcode (with the digit of the
// reg field where that extends the opcode, `/r` where it names a register), ModRM and SIB split
// into their fields, then the displacement and the immediates with their sizes.
std::string encoding_fields(const quarl_encoding& e);

// The form chosen and why, in a sentence; empty when the encoder had nothing to choose between.
// `address` and `size` are the instruction's, to name a jump's target.
std::string describe_form(const quarl_encoding& e, uint32_t address, uint64_t size);

inline bool is_short_jump(const quarl_encoding& e) { return (e.form & QUARL_FORM_SHORT_JUMP) != 0; }
