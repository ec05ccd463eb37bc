/*
 * Names the encoding form of an x86 instruction from the bytes the listing shows. listed_bytes
 * turns the text into bytes, without_prefixes drops what stands before the opcode, and
 * describe_form and is_short_jump judge by the opcode that is then first. Operand widths are not
 * decoded but taken from the number of bytes left, so the bytes must be those of one instruction.
 */
#include "forms.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

bool is_prefix(uint8_t b) {
    switch (b) {
    case 0xF0: case 0xF2: case 0xF3: case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67:
        return true;
    default:
        return false;
    }
}

std::string hex(uint8_t b) {
    char s[8];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

std::string width(size_t n) { return n == 4 ? "32-bit" : n == 2 ? "16-bit" : std::to_string(8 * n) + "-bit"; }

}  // namespace

// Reading stops at the first word that is not exactly two hex digits and keeps what came before
// it; `E9 00 01` gives three bytes, and an empty text none.
std::vector<uint8_t> listed_bytes(const std::string& bytes) {
    std::vector<uint8_t> out;
    std::istringstream in(bytes);
    for (std::string t; in >> t;) {
        if (t.size() != 2 || !std::isxdigit(static_cast<unsigned char>(t[0])) ||
            !std::isxdigit(static_cast<unsigned char>(t[1])))
            break;
        out.push_back(static_cast<uint8_t>(std::strtoul(t.c_str(), nullptr, 16)));
    }
    return out;
}

std::vector<uint8_t> without_prefixes(const std::vector<uint8_t>& bytes) {
    size_t i = 0;
    while (i < bytes.size() && is_prefix(bytes[i])) i++;
    // 9Bh before an FPU opcode is the wait of FSTCW, FSTSW, FINIT...; alone it is WAIT itself
    if (i + 1 < bytes.size() && bytes[i] == 0x9B && bytes[i + 1] >= 0xD8 && bytes[i + 1] <= 0xDF) i++;
    // Bytes that are all prefixes leave an empty vector, so a caller must test for that before
    // reading the opcode.
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(i), bytes.end());
}

// LOOP and JCXZ (E0 to E3) do not count here: they have only the short form.
bool is_short_jump(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> b = without_prefixes(bytes);
    return !b.empty() && (b[0] == 0xEB || (b[0] >= 0x70 && b[0] <= 0x7F));
}

std::string describe_form(const std::vector<uint8_t>& all) {
    std::vector<uint8_t> b = without_prefixes(all);
    if (b.empty()) return {};
    uint8_t op = b[0];
    // For `66 B8 05 00` the prefix is gone and two bytes remain, which reads as a 16-bit
    // immediate.
    size_t rest = b.size() - 1;  // the bytes after the opcode
    std::string o = hex(op) + "h";
    if (op == 0xEB) return "short jump (EB, an 8-bit displacement)";
    if (op == 0xE9) return "near jump (E9, a " + width(rest) + " displacement)";
    if (op >= 0x70 && op <= 0x7F) return "short conditional jump (" + o + ", an 8-bit displacement)";
    // Two opcode bytes are taken off here: `0F 84 10 00 00 00` leaves four, a 32-bit displacement.
    if (op == 0x0F && b.size() > 1 && b[1] >= 0x80 && b[1] <= 0x8F)
        return "near conditional jump (0F " + hex(b[1]) + ", a " + width(b.size() - 2) + " displacement)";
    if (op >= 0xE0 && op <= 0xE3) return "short form only (" + o + ", an 8-bit displacement)";
    if (op == 0xE8) return "near call (E8, a " + width(rest) + " displacement)";
    if (op == 0x83) return "sign-extended byte immediate (83 /r ib): the value fits in -128 to 127";
    if (op == 0x81) return "full-size immediate (81 /r): the value does not fit in a sign-extended byte";
    if (op == 0x80) return "byte operand with a byte immediate (80 /r ib)";
    if (op == 0x6B) return "sign-extended byte immediate (6B /r ib): the value fits in -128 to 127";
    if (op == 0x69) return "full-size immediate (69 /r)";
    if (op == 0x6A) return "sign-extended byte immediate (6A ib)";
    if (op == 0x68) return "full-size immediate (68, " + width(rest) + ")";
    // The low three bits pick the accumulator forms out of each group of eight opcodes: 3C & 7 is
    // 4, AL with a byte, and 3D & 7 is 5, AX or EAX.
    if (op <= 0x3D && (op & 7) == 4) return "accumulator form with a byte immediate (" + o + " ib, AL)";
    if (op <= 0x3D && (op & 7) == 5) return "accumulator form (" + o + ", AX or EAX, a " + width(rest) + " immediate)";
    if (op == 0xA8) return "accumulator form with a byte immediate (A8 ib, AL)";
    if (op == 0xA9) return "accumulator form (A9, AX or EAX, a " + width(rest) + " immediate)";
    if (op >= 0xA0 && op <= 0xA3) return "accumulator form with a direct address (" + o + ")";
    // Starts at 91h because 90h is NOP.
    if (op >= 0x91 && op <= 0x97) return "accumulator form (" + o + ": XCHG with AX or EAX, the register in the opcode)";
    if (op >= 0xB0 && op <= 0xB7) return "register in the opcode with a byte immediate (" + o + ")";
    if (op >= 0xB8 && op <= 0xBF) return "register in the opcode with a " + width(rest) + " immediate (" + o + ")";
    if (op == 0xD0 || op == 0xD1) return "shift by one, the short form (" + o + ")";
    if (op == 0xC0 || op == 0xC1) return "shift by a byte immediate (" + o + " ib)";
    if (op == 0xD2 || op == 0xD3) return "shift by CL (" + o + ")";
    if (op == 0xCC) return "the one-byte breakpoint (CC)";
    // An empty answer means a form not described here; hover then shows the mnemonic without one.
    return {};
}
