// Integer arithmetic of constant expressions: 32-bit two's complement, wrapping.
#pragma once
#include <cstdint>

int32_t expr_add(int32_t a, int32_t b);
int32_t expr_sub(int32_t a, int32_t b);
int32_t expr_mul(int32_t a, int32_t b);
int32_t expr_div(int32_t a, int32_t b);
int32_t expr_mod(int32_t a, int32_t b);
int32_t expr_shl(int32_t a, int32_t b);
int32_t expr_sar(int32_t a, int32_t b);
double real_div(double a, double b);
int32_t label_value_of(const char* name);
int32_t label_file_offset_of(const char* name);
