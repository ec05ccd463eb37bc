// The value record that every token and grammar symbol carries on the parser's value stack.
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

struct ScaledIndex {
    uint8_t ss;     // SIB scale code: 1 for x2, 2 for x4, 3 for x8
    uint8_t index;  // index register number, never 4 (ESP)
};

struct FarPointer {
    int32_t offset;
    int32_t segment;
};

union SemValue {
    struct {
        uint8_t op;
        uint8_t ext;
    };
    uint8_t reg;
    int32_t num;
    double real;
    char* str;
    FarPointer far;
    ScaledIndex scaled;
    MemOperand mem;
};

// Bison may only grow its stacks by copying bytes when the value type allows it.
#define YYSTYPE_IS_TRIVIAL 1
