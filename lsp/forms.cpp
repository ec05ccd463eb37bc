/*
 * Turns one encoded instruction into two texts for display: a line of its fields, and a sentence
 * on the form the encoder chose. The field line is built from the bytes and sizes, while the
 * sentence follows the flags in `form` and looks at opcode bytes where a flag alone does not
 * settle the wording. Both go through relative_of, so the number labelled `rel` in one text is the
 * one the other computes a target from. Nothing is kept between calls.
 */
#include "forms.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// The width is a minimum of two digits per byte, not a mask: 5 in two bytes gives 0005, but a
// value wider than `bytes` still prints in full. Eight digits are the most a uint32_t needs, so
// the buffer suffices.
std::string hex(uint32_t v, int bytes) {
    char s[16];
    std::snprintf(s, sizeof s, "%0*X", 2 * bytes, v);
    return s;
}

std::string join(const std::vector<std::string>& parts, const char* between) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += between;
        out += p;
    }
    return out;
}

// Only the low `width` bits are read, highest first, so callers may pass a shifted byte without
// masking it: for a ModRM of FB, FB >> 3 is 1F and its low three bits give 111.
std::string bits(unsigned v, int width) {
    std::string s;
    for (int i = width - 1; i >= 0; i--) s += (v >> i) & 1 ? '1' : '0';
    return s;
}

// After a 0F escape this is the byte that follows it, so 0F 84 gives 84. The same value means
// something else as a one-byte opcode, which is why callers test two_byte as well.
uint8_t last_opcode(const quarl_encoding& e) { return e.opcode_size > 0 ? e.opcode[e.opcode_size - 1] : 0; }
bool two_byte(const quarl_encoding& e) { return e.opcode_size >= 2 && e.opcode[0] == 0x0F; }

// The opcodes whose ModRM reg field is a digit that selects the operation (`81 /7` is CMP).
bool reg_is_digit(const quarl_encoding& e) {
    uint8_t op = last_opcode(e);
    // The two maps are kept apart because their bytes overlap: BA after 0F has a digit, while BA
    // alone is a MOV with the register in the opcode.
    if (two_byte(e)) return op == 0x00 || op == 0x01 || op == 0xBA || op == 0xC7;
    static constexpr uint8_t groups[] = {0x80, 0x81, 0x82, 0x83, 0x8F, 0xC0, 0xC1, 0xC6, 0xC7,
                                         0xD0, 0xD1, 0xD2, 0xD3, 0xF6, 0xF7, 0xFE, 0xFF};
    if (std::find(std::begin(groups), std::end(groups), op) != std::end(groups)) return true;
    return op >= 0xD8 && op <= 0xDF;  // the FPU's escapes
}

bool is_jump(const quarl_encoding& e) { return (e.form & (QUARL_FORM_SHORT_JUMP | QUARL_FORM_NEAR_JUMP)) != 0; }

// A relative jump's displacement: the library may hold it as the displacement or as the
// immediate, as neither has a ModRM byte beside it.
struct Relative {
    int size = 0;
    uint32_t value = 0;
};
// Size 0 stands for "no relative displacement". A jump with a ModRM byte takes its target from a
// register or memory, so its displacement belongs to the operand and must not be read as a
// distance.
Relative relative_of(const quarl_encoding& e) {
    if (!is_jump(e) || e.has_modrm) return {};
    if (e.displacement_size > 0) return {e.displacement_size, e.displacement};
    return {e.immediate_size, e.immediate};
}

// The cast first cuts the value to its size and then extends the sign: FE in one byte is -2, FFF8
// in two bytes is -8. Any size other than 1 or 2 is taken as 32 bits.
int64_t signed_of(uint32_t v, int size) {
    if (size == 1) return static_cast<int8_t>(v);
    if (size == 2) return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
}

std::string width(int bytes) { return std::to_string(8 * bytes) + "-bit"; }

std::string jump_form(const quarl_encoding& e, uint32_t address, uint64_t size) {
    Relative rel = relative_of(e);
    if (rel.size == 0) return e.form & QUARL_FORM_SHORT_JUMP ? "short jump" : "near jump";
    int64_t distance = signed_of(rel.value, rel.size);
    // The distance counts from the end of the instruction, so the size is added too: at 100h, a
    // two-byte jump with displacement FE gives 100h + 2 - 2 = 100h, a jump to itself. The unsigned
    // sum wraps at 32 bits, which makes backward distances work.
    uint32_t target = address + static_cast<uint32_t>(size) + static_cast<uint32_t>(distance);
    if (rel.size == 2) target &= 0xFFFF;  // a 16-bit IP wraps
    std::string to =
        "the target " + hex(target, 4) + "h is " + std::to_string(distance) + " bytes from the next instruction";
    uint8_t op = last_opcode(e);
    if (e.form & QUARL_FORM_SHORT_JUMP) {
        // LOOP and JCXZ are tested before the general wording, since for them the short form was
        // no choice.
        if (!two_byte(e) && op >= 0xE0 && op <= 0xE3) return "short jump, the only form of LOOP and JCXZ: " + to;
        return "short jump (an 8-bit displacement): " + to + ", within -128 to 127";
    }
    std::string near = "near " + std::string(!two_byte(e) && op == 0xE8 ? "call" : "jump") + " (a " + width(rel.size) +
                       " displacement): " + to;
    // CALL leaves before the range test below, which compares with a short form it does not have.
    if (!two_byte(e) && op == 0xE8) return near + "; CALL has no short form";
    if (distance >= -128 && distance <= 127)
        return near + ", which a short jump would reach: the size was written, or the target moved after the choice";
    return near + ", beyond the -128 to 127 of a short jump";
}

// The first matching flag decides, so the order matters when several are set: a sign-extended byte
// is reported ahead of the accumulator form. An empty string means that no immediate flag applies,
// and describe_form then adds nothing.
std::string immediate_form(const quarl_encoding& e) {
    uint8_t op = last_opcode(e);
    bool one_byte = !two_byte(e);
    if (e.form & QUARL_FORM_SIGN_EXTENDED_IMM8)
        return "sign-extended byte immediate: the value fits in -128 to 127, so one byte stands for the operand's size";
    if (e.form & QUARL_FORM_ACCUMULATOR) {
        if (e.immediate_size == 0)
            return "accumulator form with a direct address: no ModRM byte, the address follows the opcode";
        std::string reg = e.immediate_size == 1 ? "AL" : e.immediate_size == 2 ? "AX" : "EAX";
        std::string form = "accumulator form: " + reg + " has an opcode of its own, without a ModRM byte";
        // The bound separates the ALU group from later accumulator opcodes such as A9 (TEST),
        // which have no sign-extended form to compare with. A byte immediate needs no such remark
        // either and gets the plain sentence.
        bool alu = one_byte && op <= 0x3D;  // ADD to CMP, which also have the sign-extended byte form
        if (alu && e.immediate_size == 2) return form + ", taken whatever the value";
        if (alu && e.immediate_size == 4)
            return form + "; for EAX the sign-extended byte comes first, and the value does not fit in -128 to 127";
        return form;
    }
    if (e.form & QUARL_FORM_FULL_IMMEDIATE) {
        // 81, 69 and 68 are the instructions that have a sign-extended byte form beside the full one
        if (one_byte && (op == 0x81 || op == 0x69 || op == 0x68))
            return "full immediate (" + width(e.immediate_size) +
                   "): the value does not fit in -128 to 127, the range of a sign-extended byte";
        return "full immediate (" + width(e.immediate_size) + ", the operand's size)";
    }
    return {};
}

}  // namespace

std::string encoding_fields(const quarl_encoding& e) {
    std::vector<std::string> fields;
    std::vector<std::string> prefixes, opcodes;
    // The count is also capped by the array's size, so a larger count cannot read past the array;
    // the opcode loop does the same.
    for (int i = 0; i < e.prefix_count && i < static_cast<int>(sizeof e.prefixes); i++)
        prefixes.push_back(hex(e.prefixes[i], 1));
    if (!prefixes.empty()) fields.push_back(join(prefixes, " "));
    for (int i = 0; i < e.opcode_size && i < static_cast<int>(sizeof e.opcode); i++)
        opcodes.push_back(hex(e.opcode[i], 1));
    std::string opcode = join(opcodes, " ");
    // The reg field is bits 3 to 5: a ModRM of FB gives (FB >> 3) & 7 = 7, shown as `/7` when it
    // selects the operation.
    if (e.has_modrm) opcode += reg_is_digit(e) ? " /" + std::to_string((e.modrm >> 3) & 7) : " /r";
    if (!opcode.empty()) fields.push_back(opcode);
    if (e.has_modrm)
        fields.push_back("ModRM " + bits(e.modrm >> 6, 2) + " " + bits(e.modrm >> 3, 3) + " " + bits(e.modrm, 3));
    if (e.has_sib) fields.push_back("SIB " + bits(e.sib >> 6, 2) + " " + bits(e.sib >> 3, 3) + " " + bits(e.sib, 3));
    Relative rel = relative_of(e);
    // This mirrors the preference in relative_of: a jump's displacement is labelled `rel` if it
    // has one, otherwise its immediate is. The other kinds of instruction keep `disp` and `imm`.
    bool rel_is_displacement = rel.size > 0 && e.displacement_size > 0;
    if (e.displacement_size > 0)
        fields.push_back((rel_is_displacement ? "rel" : "disp") + std::to_string(8 * e.displacement_size) + " " +
                         hex(e.displacement, e.displacement_size));
    if (e.immediate_size > 0)
        fields.push_back((rel.size > 0 && !rel_is_displacement ? "rel" : "imm") + std::to_string(8 * e.immediate_size) +
                         " " + hex(e.immediate, e.immediate_size));
    if (e.immediate2_size > 0)
        fields.push_back("imm" + std::to_string(8 * e.immediate2_size) + " " + hex(e.immediate2, e.immediate2_size));
    return join(fields, " | ");
}

// The flags are tested independently, so several remarks can apply to one instruction and are
// joined in this order.
std::string describe_form(const quarl_encoding& e, uint32_t address, uint64_t size) {
    std::vector<std::string> parts;
    if (is_jump(e)) parts.push_back(jump_form(e, address, size));
    if (std::string i = immediate_form(e); !i.empty()) parts.push_back(i);
    if (e.form & QUARL_FORM_REGISTER_IN_OPCODE) {
        uint8_t op = last_opcode(e);
        // The low three bits number the register and the rest is the base opcode: BB is shown as
        // B8 + 3.
        parts.push_back("register in the opcode: " + hex(op, 1) + " is " + hex(op & 0xF8, 1) + " + " +
                        std::to_string(op & 7) + ", without a ModRM byte");
    }
    if (e.form & QUARL_FORM_SHIFT_BY_ONE)
        parts.push_back("shift by one: a count of 1 has its own opcode, without a count byte");
    if (e.form & QUARL_FORM_BREAKPOINT) parts.push_back("breakpoint: INT 3 has the one-byte form CC");
    return join(parts, "; ");
}
