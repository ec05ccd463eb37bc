// One assembly of a document's text through the library, kept as the data the library returns:
// the diagnostics with their statements and columns, a record per line with its bytes and
// encoding, and the symbols (quarl_diagnostics, quarl_lines, quarl_symbols).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quarl.h"

// The protocol's severities, which number as the library's (QUARL_SEVERITY_...) do.
enum Severity { SEVERITY_ERROR = 1, SEVERITY_WARNING = 2, SEVERITY_INFORMATION = 3 };

struct Diagnostic {
    // 0-based: the statement's first line; a message that names no line stands on the first
    int line = 0;
    Severity severity = SEVERITY_ERROR;
    std::string message;                     // the assembler's text, without file and line
    int last_line = 0;                       // the statement's last line (when it is after `line`)
    int column_start = -1, column_end = -1;  // byte columns on `line`, the end exclusive (-1: none)
    bool suppressed = false;                 // kept out of the texts and the count (one warning a line)
};

struct LineRecord {
    int kind = QUARL_LINE_EMPTY;  // QUARL_LINE_...
    uint32_t address = 0, position = 0;
    uint64_t size = 0;                // the bytes the line put out (all of a DUP)
    std::array<uint8_t, 16> bytes{};  // the first of them
    size_t kept = 0;                  // how many of `bytes` hold some (at most `size`)
    quarl_encoding encoding{};        // an instruction's
};

struct Symbol {
    std::string name;               // as first written
    int kind = QUARL_SYMBOL_LABEL;  // QUARL_SYMBOL_...
    uint32_t value = 0, position = 0;
    std::string text;       // a text macro's
    int line = -1;          // 0-based: the line that defines it (-1: never defined)
    std::vector<int> uses;  // 0-based, ascending
    bool unresolved = false, moving = false;
};

struct Analysis {
    std::string text;  // what was assembled
    int status = 0;
    bool unsettled = false;  // labels were still moving in the last pass
    std::vector<Diagnostic> diagnostics;
    std::map<int, LineRecord> rows;         // by 0-based line
    std::map<std::string, Symbol> symbols;  // by name key
};

// `name` is what the command line would get (`prog.asm`); `options` are the client's.
Analysis analyse(const std::string& text, const std::string& name, const std::vector<std::string>& options);
