#include "encode/emit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "diag/diag.h"
#include "driver/rehearsal.h"
#include "driver/state.h"

namespace {

void out_put(const uint8_t* p, size_t n) {
    // Straight to the (buffered) output file: bytes written before a syntax error or a fatal
    // error in the final pass stay in the file when the process ends.
    if (std::fwrite(p, 1, n, output_file) != n) fatal(MSG_IO_ERROR, "output file write");
}

void advance(int64_t n) {
    bytes_emitted = static_cast<int32_t>(static_cast<uint32_t>(bytes_emitted) + static_cast<uint32_t>(n));
    location_counter =
        static_cast<int32_t>(static_cast<uint32_t>(location_counter) + static_cast<uint32_t>(n));
}

constexpr size_t PATTERN_BLOCK = 1 << 16;

}  // namespace

void output_finish() {
    if (output_file && std::fflush(output_file) != 0) fatal(MSG_IO_ERROR, "output file write");
}

void output_write(const uint8_t* bytes, size_t n) { out_put(bytes, n); }

void emit_bytes(int n, const uint8_t* bytes) {
    if (final_pass)
        out_put(bytes, static_cast<size_t>(n));
    else if (rehearsing)
        rehearsal_write(bytes, static_cast<size_t>(n));
    advance(n);
}

void emit_repeated(int64_t copies, int n, const uint8_t* bytes) {
    if (copies <= 0) return;
    if (final_pass || rehearsing) {
        // Fill one block with whole copies, then hand it out as often as needed.
        static uint8_t pattern[PATTERN_BLOCK];
        int64_t per_block = static_cast<int64_t>(PATTERN_BLOCK) / n;
        int64_t in_block = copies < per_block ? copies : per_block;
        for (int64_t i = 0; i < in_block; i++) std::memcpy(pattern + i * n, bytes, static_cast<size_t>(n));
        for (int64_t left = copies; left > 0; left -= in_block) {
            int64_t now = left < in_block ? left : in_block;
            if (final_pass)
                out_put(pattern, static_cast<size_t>(now * n));
            else
                rehearsal_write(pattern, static_cast<size_t>(now * n));
        }
    }
    advance(copies * n);
}

void emit_byte(int32_t v) {
    uint8_t b = static_cast<uint8_t>(v);
    emit_bytes(1, &b);
}

void emit_byte_pair(int32_t a, int32_t b) {
    uint8_t p[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    emit_bytes(2, p);
}

void emit_0f(int32_t b) { emit_byte_pair(0x0F, b); }

void emit_modrm(int mod, int reg, int rm) { emit_byte((mod << 6) | (reg << 3) | rm); }

void prefix_operand16() {
    if (operand_size_32) emit_byte(0x66);
}
void prefix_operand32() {
    if (!operand_size_32) emit_byte(0x66);
}
void prefix_address16() {
    if (address_size_32) emit_byte(0x67);
}
void prefix_address32() {
    if (!address_size_32) emit_byte(0x67);
}

void check_imm8(int32_t v) {
    if (v < -128 || v > 255) warn_final_pass(MSG_CONST8_RANGE, nullptr);
}

void check_imm16(int32_t v) {
    if (v < -32768 || v > 65535) warn_final_pass(MSG_CONST16_RANGE, nullptr);
}

void emit_imm8(int32_t v) {
    check_imm8(v);
    emit_byte(v);
}

void emit_imm16(int32_t v) {
    check_imm16(v);
    uint8_t p[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    emit_bytes(2, p);
}

void emit_imm32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    uint8_t p[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                    static_cast<uint8_t>(u >> 24)};
    emit_bytes(4, p);
}

uint32_t real4_bits(double v) {
    // Beyond the single range the value rounds to infinity (from the midpoint between FLT_MAX and
    // 2^128 on, ties going to the even infinity); the conversion itself is only defined inside it.
    float f;
    if (std::isfinite(v) && std::fabs(v) >= 0x1.ffffffp127)
        f = v > 0 ? HUGE_VALF : -HUGE_VALF;
    else
        f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

void emit_real4(double v) { emit_imm32(static_cast<int32_t>(real4_bits(v))); }

void emit_real8(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    uint8_t p[8];
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(u >> (8 * i));
    emit_bytes(8, p);
}

void emit_string(const char* s) {
    size_t n = std::strlen(s);
    if (n) emit_bytes(static_cast<int>(n), reinterpret_cast<const uint8_t*>(s));
}

void emit_string_words(const char* s) {
    for (; *s; s++) emit_byte_pair(static_cast<uint8_t>(*s), 0);
}

int32_t here_plus(int32_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(location_counter) + static_cast<uint32_t>(n));
}
