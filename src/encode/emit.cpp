/*
 * Turns numbers, reals and strings into little-endian bytes and sends them through emit_bytes or
 * emit_repeated, which advance both counters of EmitState before handing the bytes to the pass
 * output. The typed emitters check the range, tag the byte role and then emit, so a tag must come
 * right before the bytes it describes. The prefix functions compare the wanted size with the
 * current default, which makes earlier set_default_size calls decide their output.
 */
#include "encode/emit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/context.h"
#include "output/pass_output.h"

namespace {

// Unsigned addition makes the wrap at 32 bits well defined: from 0xFFFFFFFF, two bytes lead to
// address 1.
void advance(Context& cx, int64_t n) {
    EmitState& s = *cx.emit;
    s.bytes_emitted = static_cast<int32_t>(static_cast<uint32_t>(s.bytes_emitted) + static_cast<uint32_t>(n));
    s.location_counter = static_cast<int32_t>(static_cast<uint32_t>(s.location_counter) + static_cast<uint32_t>(n));
}

}  // namespace

// The count of position uses is not reset here and even grows by one through set_default_size, so
// only differences within a pass mean anything.
void emit_begin_pass(Context& cx) {
    cx.emit->bytes_emitted = 0;
    cx.emit->location_counter = 0;
    set_default_size(cx, false);
}

// Only the address moves. After 3 bytes, setting 0x100 leaves bytes_emitted at 3, and the next
// byte has address 0x100 but image position 3.
void set_location_counter(Context& cx, int32_t address) {
    cx.emit->position_uses++;
    cx.emit->location_counter = address;
}

void set_default_size(Context& cx, bool size_32) {
    EmitState& s = *cx.emit;
    s.position_uses++;
    s.operand_size_32 = size_32;
    s.address_size_32 = size_32;
}

// The counters advance before the bytes go out: the pass output never reads them, and the call
// that ends the function needs nothing kept across it.
void emit_bytes(Context& cx, int n, const uint8_t* bytes) {
    advance(cx, n);
    output_bytes(cx, bytes, static_cast<size_t>(n));
}

// A zero or negative count emits nothing and leaves the counters alone. The product is formed in
// 64 bits, and advance then reduces it modulo 2^32.
void emit_repeated(Context& cx, int64_t copies, int n, const uint8_t* bytes) {
    if (copies <= 0) return;
    advance(cx, copies * n);
    output_repeated(cx, copies, n, bytes);
}

// Keeps the low eight bits without a check, so -1 becomes 0xFF.
void emit_byte(Context& cx, int32_t v) {
    uint8_t b = static_cast<uint8_t>(v);
    emit_bytes(cx, 1, &b);
}

void emit_byte_pair(Context& cx, int32_t a, int32_t b) {
    uint8_t p[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    emit_bytes(cx, 2, p);
}

void emit_0f(Context& cx, int32_t b) { emit_byte_pair(cx, 0x0F, b); }

// The fields are not masked, so reg and rm must be 0 to 7 and mod 0 to 3. Mod 3, reg 5, rm 0 gives
// 0xE8.
void emit_modrm(Context& cx, int mod, int reg, int rm) { emit_byte_as(cx, ROLE_MODRM, (mod << 6) | (reg << 3) | rm); }

// 0x66 switches to the size that is not the default, so it goes out only when the default is 32
// bits.
void prefix_operand16(Context& cx) {
    if (cx.emit->operand_size_32) emit_byte_as(cx, ROLE_PREFIX, 0x66);
}
void prefix_operand32(Context& cx) {
    if (!cx.emit->operand_size_32) emit_byte_as(cx, ROLE_PREFIX, 0x66);
}
void prefix_address16(Context& cx) {
    if (cx.emit->address_size_32) emit_byte_as(cx, ROLE_PREFIX, 0x67);
}
void prefix_address32(Context& cx) {
    if (!cx.emit->address_size_32) emit_byte_as(cx, ROLE_PREFIX, 0x67);
}

// Out of range only warns; the caller still emits the low byte, so 300 goes out as 0x2C.
void check_imm8(Context& cx, int32_t v) {
    if (v < -128 || v > 255) warn_final_pass(cx, MSG_CONST8_RANGE, nullptr);
}

void check_imm16(Context& cx, int32_t v) {
    if (v < -32768 || v > 65535) warn_final_pass(cx, MSG_CONST16_RANGE, nullptr);
}

namespace {

// The checks first: a warning they print belongs before the bytes of its line.
void put_value8(Context& cx, ByteRole role, int32_t v) {
    check_imm8(cx, v);
    emit_byte_as(cx, role, v);
}

void put_value16(Context& cx, ByteRole role, int32_t v) {
    check_imm16(cx, v);
    // Low byte first: 0x1234 becomes 34 12.
    uint8_t p[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    tag_bytes(cx, role);
    emit_bytes(cx, 2, p);
}

void put_value32(Context& cx, ByteRole role, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    uint8_t p[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                    static_cast<uint8_t>(u >> 24)};
    tag_bytes(cx, role);
    emit_bytes(cx, 4, p);
}

}  // namespace

void emit_imm8(Context& cx, int32_t v) { put_value8(cx, ROLE_IMMEDIATE, v); }
void emit_imm16(Context& cx, int32_t v) { put_value16(cx, ROLE_IMMEDIATE, v); }
void emit_imm32(Context& cx, int32_t v) { put_value32(cx, ROLE_IMMEDIATE, v); }

void emit_disp8(Context& cx, int32_t v) { put_value8(cx, ROLE_DISPLACEMENT, v); }
void emit_disp16(Context& cx, int32_t v) { put_value16(cx, ROLE_DISPLACEMENT, v); }
void emit_disp32(Context& cx, int32_t v) { put_value32(cx, ROLE_DISPLACEMENT, v); }

uint32_t real4_bits(double v) {
    // Beyond the single range the value rounds to infinity (from the midpoint between FLT_MAX and
    // 2^128 on, ties going to the even infinity); the conversion itself is only defined inside it.
    float f;
    if (std::isfinite(v) && std::fabs(v) >= 0x1.ffffffp127)
        f = v > 0 ? HUGE_VALF : -HUGE_VALF;
    else
        f = static_cast<float>(v);
    uint32_t u;
    // Copies the bit pattern rather than converting the value: 1.0 gives 0x3F800000.
    std::memcpy(&u, &f, 4);
    return u;
}

void emit_real4(Context& cx, double v) { put_value32(cx, ROLE_NONE, static_cast<int32_t>(real4_bits(v))); }

void emit_real8(Context& cx, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    uint8_t p[8];
    // Shifting fixes the order as low byte first, whatever the host's byte order.
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(u >> (8 * i));
    emit_bytes(cx, 8, p);
}

// The terminating zero is not emitted, and an empty string sets the form tag but puts out no
// bytes.
void emit_string(Context& cx, const char* s) {
    tag_form(cx, FORM_DATA);
    size_t n = std::strlen(s);
    if (n) emit_bytes(cx, static_cast<int>(n), reinterpret_cast<const uint8_t*>(s));
}

// Each character becomes a word with a zero high byte: "AB" gives 41 00 42 00.
void emit_string_words(Context& cx, const char* s) {
    for (; *s; s++) emit_byte_pair(cx, static_cast<uint8_t>(*s), 0);
}

int32_t here_plus(Context& cx, int32_t n) {
    cx.emit->position_uses++;
    return static_cast<int32_t>(static_cast<uint32_t>(cx.emit->location_counter) + static_cast<uint32_t>(n));
}
