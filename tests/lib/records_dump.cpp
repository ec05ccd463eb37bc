// Prints the line records and symbols of one library call as JSON, for the checks that compare
// them with independent tools (tests/encoding_fields_check.py).
//
//     records_dump SOURCE [OPTION...]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarl.h"

namespace {

void print_name(const char* s) {
    std::putchar('"');
    for (; *s; s++) {
        // Without the cast, a high byte could be negative where char is signed, and would then
        // pass the test for control characters below.
        unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c < 0x20)
            std::printf("\\u%04x", c);
        else
            std::putchar(c);
    }
    std::putchar('"');
}

void print_bytes(const unsigned char* b, int n) {
    std::putchar('[');
    for (int i = 0; i < n; i++) std::printf("%s%u", i ? "," : "", b[i]);
    std::putchar(']');
}

void print_line(const quarl_line& l) {
    const quarl_encoding& e = l.encoding;
    // The size counts every byte of the line, but a record keeps at most the first 16: a line of
    // 200 bytes prints size 200 and 16 bytes.
    int kept = l.size < 16 ? static_cast<int>(l.size) : 16;
    std::printf("{\"line\":%d,\"kind\":%d,\"address\":%u,\"position\":%u,\"size\":%llu,\"bytes\":", l.line, l.kind,
                l.address, l.position, l.size);
    print_bytes(l.bytes, kept);
    std::printf(",\"prefixes\":");
    print_bytes(e.prefixes, e.prefix_count);
    std::printf(",\"opcode\":");
    print_bytes(e.opcode, e.opcode_size);
    // Zero is a valid ModRM or SIB byte, so an absent one is printed as -1.
    std::printf(",\"modrm\":%d,\"sib\":%d", e.has_modrm ? e.modrm : -1, e.has_sib ? e.sib : -1);
    // Each pair is a size in bytes and then the value; the size tells an absent field, [0,...],
    // from one that holds zero.
    std::printf(",\"displacement\":[%d,%u],\"immediate\":[%d,%u],\"immediate2\":[%d,%u],\"form\":%u}",
                e.displacement_size, e.displacement, e.immediate_size, e.immediate, e.immediate2_size, e.immediate2,
                e.form);
}

void print_symbol(const quarl_symbol& s) {
    std::printf("{\"name\":");
    print_name(s.name);
    std::printf(",\"kind\":%d,\"value\":%u,\"position\":%u,\"text\":", s.kind, s.value, s.position);
    // A symbol without a text prints null, which stays distinct from an empty text.
    if (s.text)
        print_name(s.text);
    else
        std::printf("null");
    std::printf(",\"line\":%d,\"uses\":[", s.line);
    for (size_t i = 0; i < s.use_count; i++) std::printf("%s%d", i ? "," : "", s.uses[i]);
    std::printf("],\"unresolved\":%d,\"moving\":%d}", s.unresolved, s.moving);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: records_dump SOURCE [OPTION...]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    quarl_options options;
    quarl_options_init(&options);
    // Assigned, not or-ed in, so this set replaces the outputs that the init call chose.
    options.outputs = QUARL_OUTPUT_IMAGE | QUARL_OUTPUT_LINES | QUARL_OUTPUT_SYMBOLS;
    std::vector<const char*> args(argv + 2, argv + argc);
    quarl_result* r =
        quarl_assemble_with(source.data(), source.size(), "t", &options, args.data(), static_cast<int>(args.size()));
    // Only a null result ends here without JSON; an assembly that reports errors still prints its
    // status, and the program exits with 0.
    if (!r) return 1;
    size_t n = 0;
    const quarl_line* lines = quarl_lines(r, &n);
    std::printf("{\"status\":%d,\"lines\":[", quarl_status(r));
    for (size_t i = 0; i < n; i++) {
        if (i) std::printf(",\n");
        print_line(lines[i]);
    }
    // The count is reused, so the lines must be printed before this call overwrites it. Names,
    // texts and uses are read through the result, which is therefore freed last.
    const quarl_symbol* symbols = quarl_symbols(r, &n);
    std::printf("],\n\"symbols\":[");
    for (size_t i = 0; i < n; i++) {
        if (i) std::printf(",\n");
        print_symbol(symbols[i]);
    }
    std::printf("]}\n");
    quarl_free(r);
    return 0;
}
