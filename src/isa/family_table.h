// The mnemonic tables of the instruction families (isa/<family>.def) and their shared parts.
//
// Each family keeps its mnemonics in one X-macro file: one row per mnemonic, written with a form
// macro that names the grammar token (the group of mnemonics that share productions) and says what
// the row's numbers mean; the top of each .def explains its macros. Every form macro expands to
//     MNEMONIC(name, token, op, ext)
// which the including file defines. scan/keywords.cpp turns the rows of all families into the
// keyword table (there a token is the parser's token kind); each family's encoder reads its own
// rows and checks them at compile time against what it encodes (there a token is only its
// spelling, #token, so that the encoders need not see the parser). The tables are data about the
// instruction set alone, which is why they sit in isa/, below both of their readers.
//
// op and ext are what the scanner hands to the grammar with the token: -1 for nothing, otherwise
// a byte. A row may write a two-byte value (an opcode 0x0Fxx, the x87 pair 0xD9xx): the token
// carries the low byte, and the high byte, the same for every row of a token (the keyword table
// checks that), is the one the token's form puts in front; the family's checks say which.
// The grammar hands them on to the encoder as a Mnemonic (isa/operands.h).
#pragma once
#include <cstddef>

// The forms that several families share: operand-less instructions, all encoded by encode_noarg.
#define NOARG(name, opcode) MNEMONIC(name, OP_NOARG, opcode, -1)      // one byte, no prefix
#define NOARG16(name, opcode) MNEMONIC(name, OP_NOARG16, opcode, -1)  // one byte, 0x66 in 32-bit code
#define NOARG32(name, opcode) MNEMONIC(name, OP_NOARG32, opcode, -1)  // one byte, 0x66 in 16-bit code
#define NOARG0F(name, opcode) MNEMONIC(name, OP_NOARG0F, opcode, -1)  // 0x0F and a byte, no prefix
// A mnemonic with a grammar token of its own (spelled like it): the row carries no numbers.
#define OWN_TOKEN(name, token) MNEMONIC(name, token, -1, -1)

// A row as a family's encoder sees it.
struct MnemonicRow {
    const char* name;
    const char* token;
    int op;
    int ext;
};

namespace family_table {

constexpr bool same(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

// Whether ok(row) holds for every row of the token.
template <size_t N, class Check>
constexpr bool every(const MnemonicRow (&rows)[N], const char* token, Check ok) {
    for (const MnemonicRow& r : rows)
        if (same(r.token, token) && !ok(r)) return false;
    return true;
}

// Whether the family has a row of the token at all (so that a check of every row is not vacuous).
template <size_t N>
constexpr bool has(const MnemonicRow (&rows)[N], const char* token) {
    for (const MnemonicRow& r : rows)
        if (same(r.token, token)) return true;
    return false;
}

constexpr bool is_byte(int v) { return v >= 0 && v <= 0xFF; }
constexpr bool is_0f_opcode(int v) { return v >> 8 == 0x0F && is_byte(v & 0xFF); }
constexpr bool is_digit(int v) { return v >= 0 && v <= 7; }

// The shared operand-less forms: one-byte opcodes, and 0x0F opcodes for NOARG0F (whose grammar
// action puts the 0x0F back in front of the token's byte).
template <size_t N>
constexpr bool shared_forms_hold(const MnemonicRow (&rows)[N]) {
    auto one_byte = [](const MnemonicRow& r) { return is_byte(r.op); };
    return every(rows, "OP_NOARG", one_byte) && every(rows, "OP_NOARG16", one_byte) &&
           every(rows, "OP_NOARG32", one_byte) &&
           every(rows, "OP_NOARG0F", [](const MnemonicRow& r) { return is_0f_opcode(r.op); });
}

}  // namespace family_table
