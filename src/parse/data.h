// Data definitions: DUP repetition and far pointers.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "isa/operands.h"

// For the dup functions, a count of zero or less puts out nothing, and a negative one also warns;
// range checks run once, whatever the count.
void dup_imm8(Context& cx, int32_t count, int32_t value);
void dup_imm16(Context& cx, int32_t count, int32_t value);
void dup_imm32(Context& cx, int32_t count, int32_t value);
void dup_real4(Context& cx, int32_t count, double value);
void dup_real8(Context& cx, int32_t count, double value);
void emit_far_pointer(Context& cx, FarPointer p);
void dup_far_pointer(Context& cx, int32_t count, FarPointer p);
