// Every byte the assembler produces goes through these functions: they advance the location
// counter and the byte count in every pass and hand the bytes to the pass output, which writes
// them only in the final pass.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/byte_roles.h"
#include "core/context.h"

// One run's emission state: the location counter, the byte count, the default sizes. Only
// emit.cpp writes it; other modules read it through the functions below, each named for what
// the read is for, so that every read that must count as a use of the position does.
// The two counters are not next to each other: side by side, the compiler advances them with
// one vector add, which takes more instructions than two plain adds.
struct EmitState {
    int32_t bytes_emitted = 0;     // bytes emitted so far, prefixes included: the position in the image
    bool operand_size_32 = false;  // the default operand size is 32 bits (.USE32)
    bool address_size_32 = false;  // the default address size is 32 bits; set together with it
    int32_t location_counter = 0;  // the address of the next byte; .OFFSET sets it
    // Reads of the location counter (here_plus) and changes of it or of the default sizes so far:
    // a line that made none, and used no label, emits the same bytes in every pass.
    uint32_t position_uses = 0;
};

// Every pass starts at address 0 with 16-bit default sizes.
void emit_begin_pass(Context& cx);
void set_location_counter(Context& cx, int32_t address);

// The uses of the position so far; the notes compare the count before and after a line.
inline uint32_t position_use_count(const Context& cx) { return cx.emit->position_uses; }
// The location counter for an event that the notes of a line keep as an event (a label's
// definition, the line's end): walking the notes does the event again and reads the counter
// then, so the read is no use of the position.
inline int32_t location_for_noted_event(const Context& cx) { return cx.emit->location_counter; }
// The bytes emitted so far: where a label sits in the image, and after the final pass its size.
inline int32_t image_position(const Context& cx) { return cx.emit->bytes_emitted; }
// The default sizes are no use of the position either: only their changes count, and passes
// that make the same changes in the same order have the same sizes at every line.
inline bool default_operand_32(const Context& cx) { return cx.emit->operand_size_32; }
inline bool default_address_32(const Context& cx) { return cx.emit->address_size_32; }

// .USE16 and .USE32 set the default operand and address sizes together.
void set_default_size(Context& cx, bool size_32);

void emit_bytes(Context& cx, int n, const uint8_t* bytes);
void emit_byte(Context& cx, int32_t v);
// The role of the next bytes put out, and a form the encoder chose (core/byte_roles.h): a store
// each, read only by the final pass of a run that records its lines.
inline void tag_bytes(Context& cx, ByteRole role) { cx.byte_role = role; }
inline void tag_form(Context& cx, EncodingForm form) {
    cx.encoding_form = static_cast<uint16_t>(cx.encoding_form | form);
}
inline void emit_byte_as(Context& cx, ByteRole role, int32_t v) {
    tag_bytes(cx, role);
    emit_byte(cx, v);
}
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
// A displacement of 1, 2 or 4 bytes, range-checked as an immediate of that size is.
void emit_disp8(Context& cx, int32_t v);
void emit_disp16(Context& cx, int32_t v);
void emit_disp32(Context& cx, int32_t v);
inline void emit_displacement(Context& cx, int size, int32_t v) {
    switch (size) {
    case 1: emit_disp8(cx, v); break;
    case 2: emit_disp16(cx, v); break;
    case 4: emit_disp32(cx, v); break;
    default: break;
    }
}
void emit_real4(Context& cx, double v);
void emit_real8(Context& cx, double v);
void emit_string(Context& cx, const char* s);
void emit_string_words(Context& cx, const char* s);
// n copies of the same bytes: DUP items, without one call per copy.
void emit_repeated(Context& cx, int64_t copies, int n, const uint8_t* bytes);

inline bool fits_int8(int32_t v) { return v >= -128 && v <= 127; }
// The location counter plus n, counted as a use of the position: what a line reads this way may
// differ in the next pass.
int32_t here_plus(Context& cx, int32_t n);
