// Every byte the assembler produces goes through these functions: they advance the location
// counter and the byte count in every pass and hand the bytes to the pass output, which writes
// them only in the final pass.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/context.h"

// One run's emission state: the location counter, the byte count, the default sizes.
struct EmitState {};

// The emission state of the current pass.
extern int32_t bytes_emitted;     // bytes emitted so far, prefixes included: the position in the image
extern int32_t location_counter;  // the address of the next byte; .OFFSET sets it
extern bool operand_size_32;      // the default operand size is 32 bits (.USE32)
extern bool address_size_32;      // the default address size is 32 bits; set together with it

// Every pass starts at address 0 with 16-bit default sizes.
void emit_begin_pass(Context& cx);
void set_location_counter(Context& cx, int32_t address);
// Reads of the location counter (here_plus) and changes of it or of the default sizes so far:
// a line that made none, and used no label, emits the same bytes in every pass.
extern uint32_t position_uses;
// .USE16 and .USE32 set the default operand and address sizes together.
void set_default_size(Context& cx, bool size_32);

void emit_bytes(Context& cx, int n, const uint8_t* bytes);
void emit_byte(Context& cx, int32_t v);
void emit_byte_pair(Context& cx, int32_t a, int32_t b);
void emit_0f(Context& cx, int32_t b);
void emit_modrm(Context& cx, int mod, int reg, int rm);
void prefix_operand16(Context& cx);
void prefix_operand32(Context& cx);
void prefix_address16(Context& cx);
void prefix_address32(Context& cx);
// The range checks of 8-bit and 16-bit items: a byte holds -128 to 255, a word -32768 to 65535.
void check_imm8(Context& cx, int32_t v);
void check_imm16(Context& cx, int32_t v);
uint32_t real4_bits(double v);  // the double rounded to single precision
void emit_imm8(Context& cx, int32_t v);
void emit_imm16(Context& cx, int32_t v);
void emit_imm32(Context& cx, int32_t v);
void emit_real4(Context& cx, double v);
void emit_real8(Context& cx, double v);
void emit_string(Context& cx, const char* s);
void emit_string_words(Context& cx, const char* s);
// n copies of the same bytes: DUP items, without one call per copy.
void emit_repeated(Context& cx, int64_t copies, int n, const uint8_t* bytes);

inline bool fits_int8(int32_t v) { return v >= -128 && v <= 127; }
int32_t here_plus(Context& cx, int32_t n);
