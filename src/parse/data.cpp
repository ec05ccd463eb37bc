#include "parse/data.h"

#include <cstring>

#include "core/context.h"
#include "encode/emit.h"
#include "output/pass_output.h"

namespace {

bool dup_wanted(Context& cx, int32_t count) {
    tag_form(cx, FORM_DATA);
    if (count < 0) warn_final_pass(cx, MSG_NEGATIVE_DUP, nullptr);
    return count > 0;
}

void put_le(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each copy of a repeated item is the same bytes, with the same range check (which warns at
// most once for the line), so the block is emitted in one go however large the count.
void dup_integer(Context& cx, int32_t count, int32_t value, int size) {
    if (!dup_wanted(cx, count)) return;
    if (size == 1) check_imm8(cx, value);
    if (size == 2) check_imm16(cx, value);
    uint8_t item[4];
    put_le(item, static_cast<uint32_t>(value), size);
    emit_repeated(cx, count, size, item);
}

}  // namespace

void dup_imm8(Context& cx, int32_t count, int32_t value) { dup_integer(cx, count, value, 1); }
void dup_imm16(Context& cx, int32_t count, int32_t value) { dup_integer(cx, count, value, 2); }
void dup_imm32(Context& cx, int32_t count, int32_t value) { dup_integer(cx, count, value, 4); }

void dup_real4(Context& cx, int32_t count, double value) {
    if (!dup_wanted(cx, count)) return;
    uint8_t item[4];
    put_le(item, real4_bits(value), 4);
    emit_repeated(cx, count, 4, item);
}

void dup_real8(Context& cx, int32_t count, double value) {
    if (!dup_wanted(cx, count)) return;
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    uint8_t item[8];
    put_le(item, bits, 8);
    emit_repeated(cx, count, 8, item);
}

// The offset is as wide as the default operand size; the segment is always a word.
void emit_far_pointer(Context& cx, FarPointer p) {
    if (default_operand_32(cx))
        emit_imm32(cx, p.offset);
    else
        emit_imm16(cx, p.offset);
    emit_imm16(cx, p.segment);
}

void dup_far_pointer(Context& cx, int32_t count, FarPointer p) {
    if (!dup_wanted(cx, count)) return;
    int off = default_operand_32(cx) ? 4 : 2;
    if (!default_operand_32(cx)) check_imm16(cx, p.offset);
    check_imm16(cx, p.segment);
    uint8_t item[6];
    put_le(item, static_cast<uint32_t>(p.offset), off);
    put_le(item + off, static_cast<uint32_t>(p.segment), 2);
    emit_repeated(cx, count, off + 2, item);
}
