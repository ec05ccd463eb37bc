// The playground's entry into the library: quarl_assemble_with with the options handed over as
// one block of zero-terminated words (ended by an empty word), which JavaScript writes into the
// WebAssembly memory with one copy instead of building an array of pointers. The line records
// and the diagnostics come back packed as arrays of 32-bit words, so that JavaScript reads
// numbers and does not depend on the records' C layout.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quarl.h"

namespace {

// A packed answer is handed to JavaScript in a block of its own, which the caller frees once it
// has copied it: nothing of one call is left for the next.
template <typename T>
T* handed_over(const T* data, size_t count) {
    auto* block = static_cast<T*>(std::malloc(count ? count * sizeof(T) : 1));
    if (block && count) std::memcpy(block, data, count * sizeof(T));
    return block;
}

bool asks_for(const std::vector<const char*>& args, std::string_view option) {
    for (const char* a : args)
        if (option == a) return true;
    return false;
}

}  // namespace

// The outputs are those the words ask for (-l, -m) as quarl_assemble would write them, and the
// line records and symbols always: the page's debugger maps addresses to lines through them and
// finds a label's address.
extern "C" EMSCRIPTEN_KEEPALIVE quarl_result* quarl_web_assemble(const char* source, size_t size, const char* name,
                                                                 const char* words) {
    std::vector<const char*> args;
    for (const char* w = words; *w; w += std::strlen(w) + 1) args.push_back(w);
    quarl_options options;
    quarl_options_init(&options);
    options.outputs = QUARL_OUTPUT_IMAGE | QUARL_OUTPUT_LINES | QUARL_OUTPUT_SYMBOLS;
    if (asks_for(args, "-l")) options.outputs |= QUARL_OUTPUT_LISTING;
    if (asks_for(args, "-m")) options.outputs |= QUARL_OUTPUT_MAP;
    return quarl_assemble_with(source, size, name, &options, args.data(), static_cast<int>(args.size()));
}

// Per line record 9 words: line, kind, address, position, size (the low 32 bits), then its first
// 16 bytes, four to a word, little endian.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* quarl_web_lines(const quarl_result* result, size_t* count) {
    size_t n = 0;
    const quarl_line* lines = quarl_lines(result, &n);
    std::vector<uint32_t> packed;
    for (size_t i = 0; i < n; i++) {
        const quarl_line& l = lines[i];
        packed.insert(packed.end(), {static_cast<uint32_t>(l.line), static_cast<uint32_t>(l.kind), l.address, l.position,
                                     static_cast<uint32_t>(l.size)});
        for (int w = 0; w < 4; w++) {
            uint32_t word = 0;
            for (int b = 3; b >= 0; b--) word = word << 8 | l.bytes[w * 4 + b];
            packed.push_back(word);
        }
    }
    *count = n;
    return handed_over(packed.data(), packed.size());
}

// Per diagnostic 7 words: severity, first line, last line, column start, column end (both -1
// when none), printed line, suppressed.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* quarl_web_diagnostics(const quarl_result* result, size_t* count) {
    size_t n = 0;
    const quarl_diagnostic* d = quarl_diagnostics(result, &n);
    std::vector<uint32_t> packed;
    for (size_t i = 0; i < n; i++)
        packed.insert(packed.end(), {static_cast<uint32_t>(d[i].severity), static_cast<uint32_t>(d[i].first_line),
                                     static_cast<uint32_t>(d[i].last_line), static_cast<uint32_t>(d[i].column_start),
                                     static_cast<uint32_t>(d[i].column_end), static_cast<uint32_t>(d[i].printed_line),
                                     static_cast<uint32_t>(d[i].suppressed)});
    *count = n;
    return handed_over(packed.data(), packed.size());
}

// The diagnostics' messages in the same order, each ended by a zero byte.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quarl_web_diagnostic_messages(const quarl_result* result, size_t* size) {
    size_t n = 0;
    const quarl_diagnostic* d = quarl_diagnostics(result, &n);
    std::string message_text;
    for (size_t i = 0; i < n; i++) message_text.append(d[i].message ? d[i].message : "").push_back('\0');
    *size = message_text.size();
    return handed_over(message_text.data(), message_text.size());
}

// The labels as lines of "kind value name" (value in decimal), the names as first written.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quarl_web_symbols(const quarl_result* result, size_t* size) {
    size_t n = 0;
    const quarl_symbol* symbols = quarl_symbols(result, &n);
    std::string symbol_text;
    for (size_t i = 0; i < n; i++) {
        if (symbols[i].kind == QUARL_SYMBOL_MACRO || !symbols[i].name) continue;
        symbol_text += std::to_string(symbols[i].kind) + ' ' + std::to_string(symbols[i].value) + ' ' + symbols[i].name + '\n';
    }
    *size = symbol_text.size();
    return handed_over(symbol_text.data(), symbol_text.size());
}
