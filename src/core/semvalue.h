// The value record that every token and grammar symbol carries on the parser's value stack. Its
// operands are the instruction set's records (isa/operands.h), which the encoders take.
#pragma once
#include <cstdint>

#include "isa/operands.h"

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
