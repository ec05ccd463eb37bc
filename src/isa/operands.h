// The operands of x86 instructions as the encoders take them. A register is its number 0 to 7
// and an immediate a 32-bit value; the records here are the operands made of parts.
#pragma once
#include <cstdint>

// A decoded memory operand: ModRM fields, SIB byte and displacement.
struct MemOperand {
    uint8_t disp_size;  // displacement bytes after ModRM and SIB: 0, 1, 2 or 4
    uint8_t mod;
    uint8_t rm;
    uint8_t has_sib;
    uint8_t sib;
    int32_t disp;
};

// The index half of a SIB byte, before the base is known.
struct ScaledIndex {
    uint8_t ss;     // SIB scale code: 1 for x2, 2 for x4, 3 for x8
    uint8_t index;  // index register number, never 4 (ESP)
};

struct FarPointer {
    int32_t offset;
    int32_t segment;
};

// The operand that goes into the ModRM r/m field: a register (mod 3) or a memory operand.
struct RmOperand {
    bool is_reg;
    uint8_t reg;
    MemOperand mem;
};
RmOperand rm_reg(int reg);
RmOperand rm_mem(const MemOperand& m);

// A memory operand that is a bare address (mod 0 with the displacement-only r/m code).
bool is_direct_address(const MemOperand& m);

// What a mnemonic's row (isa/<family>.def) hands to its encoder through the grammar token: the
// low byte of the row's op and its ext. The family's table says what they are for each form.
struct Mnemonic {
    uint8_t op;
    uint8_t ext;
};
