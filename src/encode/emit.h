// Every byte the assembler produces goes through these functions: they advance the location
// counter and the byte count in every pass and hand the bytes to the pass output, which writes
// them only in the final pass.
#pragma once
#include <cstddef>
#include <cstdint>

// The emission state of the current pass.
extern int32_t bytes_emitted;     // bytes emitted so far, prefixes included: the position in the image
extern int32_t location_counter;  // the address of the next byte; .OFFSET sets it
extern bool operand_size_32;      // the default operand size is 32 bits (.USE32)
extern bool address_size_32;      // the default address size is 32 bits; set together with it

// Every pass starts at address 0 with 16-bit default sizes.
void emit_begin_pass();
void set_location_counter(int32_t address);
// Reads of the location counter (here_plus) and changes of it or of the default sizes so far:
// a line that made none, and used no label, emits the same bytes in every pass.
extern uint32_t position_uses;
// .USE16 and .USE32 set the default operand and address sizes together.
void set_default_size(bool size_32);

void emit_bytes(int n, const uint8_t* bytes);
void emit_byte(int32_t v);
void emit_byte_pair(int32_t a, int32_t b);
void emit_0f(int32_t b);
void emit_modrm(int mod, int reg, int rm);
void prefix_operand16();
void prefix_operand32();
void prefix_address16();
void prefix_address32();
// The range checks of 8-bit and 16-bit items: a byte holds -128 to 255, a word -32768 to 65535.
void check_imm8(int32_t v);
void check_imm16(int32_t v);
uint32_t real4_bits(double v);  // the double rounded to single precision
void emit_imm8(int32_t v);
void emit_imm16(int32_t v);
void emit_imm32(int32_t v);
void emit_real4(double v);
void emit_real8(double v);
void emit_string(const char* s);
void emit_string_words(const char* s);
// n copies of the same bytes: DUP items, without one call per copy.
void emit_repeated(int64_t copies, int n, const uint8_t* bytes);

inline bool fits_int8(int32_t v) { return v >= -128 && v <= 127; }
int32_t here_plus(int32_t n);
