// The places of diagnostics: the statement's line is read again from the source (the text in
// memory, or the file opened again), cut into tokens as the scanner cut it (scan/line_tokens.h),
// and the diagnostic's token count or text picks the operand or token. Only the lines of
// diagnostics are read, and only when a record is wanted (-X gnu, the library): the passes keep
// no columns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/context.h"
#include "diag/diag.h"

// The source read again, a line at a time: the library's text in memory, or the file opened
// again as the listing opens it. Nothing of it is kept but where every LINE_STEP-th line starts,
// so a source of any size costs a few kilobytes, and a line is found by reading at most
// LINE_STEP lines from the nearest of those.
class SourceLines {
public:
    SourceLines() = default;
    SourceLines(const SourceLines&) = delete;
    SourceLines& operator=(const SourceLines&) = delete;
    ~SourceLines();
    void use_text(const char* text, size_t size);
    void use_file(FILE* file);  // taken over: closed with this
    bool ready() const { return text_ || file_; }
    // The bytes of line `line` (1-based) without its line end; false past the text's end (a 0x1A
    // byte ends it, as the scanner reads it).
    bool line(int32_t line, std::string& out);

private:
    static constexpr int32_t LINE_STEP = 1024;
    // The bytes from `at` on that are at hand (n of them; 0: the text's end).
    const char* bytes_at(uint64_t at, size_t& n);
    bool skip_lines(uint64_t& at, int32_t n);  // past n line ends from `at`
    const char* text_ = nullptr;
    size_t size_ = 0;
    FILE* file_ = nullptr;
    std::vector<uint64_t> steps_{0};  // where lines 1, 1 + LINE_STEP, ... start
    int32_t last_line_ = 0;           // the line found last, and where it starts
    uint64_t last_at_ = 0;
    std::vector<char> block_ = std::vector<char>(size_t{1} << 16);  // of the file, from block_at_
    uint64_t block_at_ = 0;
    size_t block_used_ = 0;
};

struct DiagPlaces {
    SourceLines source;
    bool opened = false;  // the file was opened again (or could not be)
    // How many diagnostics of a kind and text a line has had: the n-th illegal '"' of a line is
    // the n-th of its characters '"'.
    std::map<std::tuple<int32_t, int, std::string>, int> seen;
};

// The library's run: the source's text, which outlives the run.
void places_use_text(Context& cx, const char* text, size_t size);
// Installs the locator (diag/diag.h) for the run.
void places_attach(Context& cx);
