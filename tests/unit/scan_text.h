// A text made the scanner's main source, for the tests that scan it token by token.
#pragma once
#include <cstdio>
#include <string>

#include "core/context.h"
#include "scan/buffers.h"
#include "scan/scanner.h"

inline FILE* file_with(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// Makes a text the main source, the way every pass after the first starts.
inline FILE* start_scan(Context& cx, const std::string& text) {
    FILE* f = file_with(text);
    scanner_attach(cx, f, "t.asm");
    scanner_restart(cx, f);
    source_rewind(cx, f);
    cx.scan->scan_mode = SCAN_NORMAL;
    cx.line_number = 1;
    cx.scan->line_token_count = -1;
    return f;
}
