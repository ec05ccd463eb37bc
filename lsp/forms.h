// What an instruction's bytes say about the form the assembler chose, in words: a short or near
// jump, a sign-extended byte immediate or a full one, the accumulator form.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The leading plain bytes of a listing's `B8 05 00` (stops at a repeated item).
std::vector<uint8_t> listed_bytes(const std::string& bytes);

// The bytes after the prefixes (LOCK, REP, segment overrides, 66h, 67h, the FPU's wait byte).
std::vector<uint8_t> without_prefixes(const std::vector<uint8_t>& bytes);

// A sentence about the form, or empty when the opcode has nothing to choose between.
std::string describe_form(const std::vector<uint8_t>& bytes);

// Whether the bytes are a jump of the short form (EB or 70h to 7Fh).
bool is_short_jump(const std::vector<uint8_t>& bytes);
