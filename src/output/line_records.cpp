#include "output/line_records.h"

#include <cstring>

#include "core/byte_roles.h"
#include "core/context.h"

namespace {

constexpr size_t KEPT = sizeof(LineRecord{}.bytes);

void keep_bytes(LineRecord& row, uint64_t at, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n && at + i < KEPT; i++) row.bytes[at + i] = bytes[i];
}

unsigned little_endian(const uint8_t* p, size_t n) {
    unsigned v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

// Puts bytes into the field their role names. An encoding field that is already taken (a second
// displacement, a fourth opcode byte) cannot come from the encoders; it is dropped.
void split(EncodingRecord& e, ByteRole role, const uint8_t* bytes, size_t n) {
    switch (role) {
    case ROLE_PREFIX:
        for (size_t i = 0; i < n && e.prefix_count < static_cast<int>(sizeof e.prefixes); i++)
            e.prefixes[e.prefix_count++] = bytes[i];
        break;
    case ROLE_OPCODE:
        for (size_t i = 0; i < n && e.opcode_size < static_cast<int>(sizeof e.opcode); i++)
            e.opcode[e.opcode_size++] = bytes[i];
        break;
    case ROLE_MODRM:
        e.has_modrm = true;
        e.modrm = bytes[0];
        break;
    case ROLE_SIB:
        e.has_sib = true;
        e.sib = bytes[0];
        break;
    case ROLE_DISPLACEMENT:
        e.displacement_size = static_cast<int>(n);
        e.displacement = little_endian(bytes, n);
        break;
    case ROLE_IMMEDIATE:
        if (e.immediate_size == 0) {
            e.immediate_size = static_cast<int>(n);
            e.immediate = little_endian(bytes, n);
        } else {
            e.immediate2_size = static_cast<int>(n);
            e.immediate2 = little_endian(bytes, n);
        }
        break;
    case ROLE_NONE: break;
    }
}

// Lines the scanner passed without a line end of their own (the text after a bare EQU) put
// out nothing, at the address where the next line starts.
void add_empty_lines(RunRecords& r, int32_t upto, uint32_t address, uint64_t position) {
    for (int32_t line = r.last_line + 1; line < upto; line++) {
        LineRecord empty{};
        empty.line = line;
        empty.address = address;
        empty.position = static_cast<unsigned>(position);
        r.lines.push_back(empty);
    }
}

}  // namespace

void records_begin(Context& cx, RunRecords* r) {
    cx.records = r;
    cx.byte_role = ROLE_NONE;
    cx.encoding_form = 0;
    if (!r) return;
    r->row = LineRecord{};
    r->last_line = 0;
    r->row_events.clear();
}

void records_bytes(Context& cx, const uint8_t* bytes, size_t n) {
    RunRecords& r = *cx.records;
    LineRecord& row = r.row;
    keep_bytes(row, row.size, bytes, n);
    row.size += n;
    split(row.encoding, static_cast<ByteRole>(cx.byte_role), bytes, n);
    cx.byte_role = ROLE_NONE;
}

void records_repeat(Context& cx, int64_t copies, int n, const uint8_t* item) {
    LineRecord& row = cx.records->row;
    uint64_t at = row.size;
    for (int64_t i = 0; i < copies && at < KEPT; i++, at += static_cast<uint64_t>(n))
        keep_bytes(row, at, item, static_cast<size_t>(n));
    row.size += static_cast<uint64_t>(copies) * static_cast<uint64_t>(n);
    cx.byte_role = ROLE_NONE;
}

void records_row(Context& cx, int32_t line, uint32_t address, uint64_t position, uint64_t size) {
    RunRecords& r = *cx.records;
    LineRecord row = r.row;
    r.row = LineRecord{};
    uint16_t form = cx.encoding_form;
    cx.encoding_form = 0;
    cx.byte_role = ROLE_NONE;
    row.line = line;
    row.address = address;
    row.position = static_cast<unsigned>(position);
    row.size = size;
    if (row.encoding.opcode_size > 0) {
        row.kind = LINE_INSTRUCTION;
        row.encoding.form = static_cast<uint16_t>(form & ~FORM_DATA);
    } else {
        row.kind = size > 0 || (form & FORM_DATA) ? LINE_DATA : LINE_EMPTY;
        row.encoding = EncodingRecord{};
    }
    // A definition belongs to the statement's first line: a bare EQU's name stands on the line
    // before its text, which is where the statement's row ends.
    int32_t first = r.last_line < line ? r.last_line + 1 : line;
    if (r.want_symbols)
        for (const RunRecords::SymbolEvent& e : r.row_events)
            r.symbol_lines.push_back({e.what, e.definition ? first : line, e.definition, row.kind == LINE_DATA});
    r.row_events.clear();
    if (r.want_lines) {
        add_empty_lines(r, line, address, position);
        if (line > r.last_line) r.lines.push_back(row);
    }
    if (line > r.last_line) r.last_line = line;
}
