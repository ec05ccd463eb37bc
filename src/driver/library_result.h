// What a library call keeps (include/quarl.h): the texts and outputs, and the results as data
// that the accessors of library_data.cpp hand out. The C structs point into the strings and
// vectors here, so a result is never copied once filled.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "core/context.h"
#include "quarl.h"

struct quarl_result {
    int status = 0;
    std::string image, listing, map, out, err;
    // Owned texts the records point into (a deque keeps them where they are as it grows).
    std::deque<std::string> texts;
    std::vector<quarl_diagnostic> diagnostics;
    std::vector<quarl_line> lines;
    std::vector<quarl_symbol> symbols;
    std::deque<std::vector<int>> uses;  // each symbol's lines of use
};

struct MemoryIo;

// The line records and symbols the run on `io` gathered, if asked for, handed out as the C
// structs (records past the text's last line are dropped: the end of the pass names one).
void library_take_records(quarl_result& result, MemoryIo& io);

// The run keeps its diagnostics as records (called before it starts) ...
void library_keep_diagnostics(Context& cx);
// ... and the result takes them once it is over (library_data.cpp).
void library_take_diagnostics(quarl_result& result, Context& cx);
