// Integer arithmetic of constant expressions: 32-bit two's complement, wrapping.
#pragma once
#include <cstdint>

#include "core/context.h"

int32_t expr_add(int32_t a, int32_t b);
int32_t expr_sub(int32_t a, int32_t b);
int32_t expr_mul(int32_t a, int32_t b);
// A zero divisor warns and counts as 1, so 7 / 0 gives 7 and 7 % 0 gives 0.
int32_t expr_div(Context& cx, int32_t a, int32_t b);
int32_t expr_mod(Context& cx, int32_t a, int32_t b);
// Both shifts use the count's low five bits: 33 shifts by 1.
int32_t expr_shl(int32_t a, int32_t b);
int32_t expr_sar(int32_t a, int32_t b);
double real_div(Context& cx, double a, double b);
int32_t label_value_of(Context& cx, const char* name);
int32_t label_file_offset_of(Context& cx, const char* name);
