// Data definitions: DUP repetition and far pointers.
#pragma once
#include <cstdint>

#include "isa/operands.h"

void dup_imm8(int32_t count, int32_t value);
void dup_imm16(int32_t count, int32_t value);
void dup_imm32(int32_t count, int32_t value);
void dup_real4(int32_t count, double value);
void dup_real8(int32_t count, double value);
void emit_far_pointer(FarPointer p);
void dup_far_pointer(int32_t count, FarPointer p);
