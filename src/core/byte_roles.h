// What the bytes an encoder puts out stand for, and which form it chose: the line records of
// the library (output/line_records.h) split an instruction into its fields by these. The
// emission helpers store the role of the bytes they are about to put out in Context::byte_role
// and the encoders add form bits to Context::encoding_form; both are plain stores, so the passes
// that record nothing pay no test for them. Only the recorder reads them and clears them.
#pragma once
#include <cstdint>

enum ByteRole : uint8_t {
    ROLE_NONE,  // bytes no helper named: a data item's
    ROLE_PREFIX,
    ROLE_OPCODE,
    ROLE_MODRM,
    ROLE_SIB,
    ROLE_DISPLACEMENT,  // of a memory operand, a direct address, a relative jump
    ROLE_IMMEDIATE,     // the first immediate, then the second (ENTER's level, a far segment)
};

// The values of QUARL_FORM_... (include/quarl.h); FORM_DATA marks a line of data that put out
// nothing (0 DUP), which the recorder reads and the records do not show.
enum EncodingForm : uint16_t {
    FORM_SHORT_JUMP = 1,
    FORM_NEAR_JUMP = 2,
    FORM_SIGN_EXTENDED_IMM8 = 4,
    FORM_FULL_IMMEDIATE = 8,
    FORM_ACCUMULATOR = 16,
    FORM_REGISTER_IN_OPCODE = 32,
    FORM_SHIFT_BY_ONE = 64,
    FORM_BREAKPOINT = 128,
    FORM_DATA = 256,
};
