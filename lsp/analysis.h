// One assembly of a document's text through the library, read back from what it prints: the
// `-X gnu` diagnostics, the listing's rows and the map's labels and text macros.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quarl.h"

enum Severity { SEVERITY_ERROR = 1, SEVERITY_WARNING = 2, SEVERITY_INFORMATION = 3 };

struct Diagnostic {
    int line;  // 0-based; a message that names no line stands on the first
    Severity severity;
    std::string message;  // the assembler's text
    int column_start = -1, column_end = -1;  // byte columns of the operand or token (-1: the line)
};

struct ListingRow {
    uint32_t address = 0, position = 0;
    std::string bytes;  // as the listing shows them: `B8 05 00`, `10 DUP (00)`
};

struct LabelValue {
    bool resolved = false;
    std::string address, position;  // eight hex digits each, as the map writes them
    int first_use = 0;              // unresolved: the line (1-based) that used it first
};

struct Analysis {
    std::string text;  // what was assembled
    int status = 0;
    bool unsettled = false;  // labels were still moving when the pass limit was reached
    std::vector<Diagnostic> diagnostics;
    std::map<int, ListingRow> rows;             // by 0-based line
    std::map<std::string, LabelValue> labels;   // by name key
    std::map<std::string, std::string> macros;  // name key -> text
};

// `name` is what the command line would get (`prog.asm`); `options` are the client's.
Analysis analyse(const std::string& text, const std::string& name, const std::vector<std::string>& options);

// The parts, for the tests and the analysis itself.
// The diagnostics of a library call, from its data (quarl_diagnostics): the suppressed warnings
// too, which the command line does not print.
std::vector<Diagnostic> diagnostics_of_result(const quarl_result* r);
std::map<int, ListingRow> parse_listing(const std::string& listing, const std::string& text);
void parse_map(const std::string& map, Analysis& into);
