// One assembly's state. The driver makes one for each run and hands it to the parser, which hands
// it on to its token reader. The other modules still keep their state to themselves; this is
// where it goes as they learn to take it from their caller.
#pragma once
#include <cstdint>

struct Context {
    // What the parser's token reader keeps between two of its calls (parse/grammar.y).
    struct Reader {
        // The line whose end the parser read last, while the actions of that line may still run
        // (0: none). The line is done when the parser asks for the token after its end.
        int32_t line_read = 0;
        // A pass that walks the notes of an earlier one from this line on parses only the lines
        // before it: the input ends there for the parser (0: it ends with the text).
        int32_t notes_line = 0;
    };
    Reader reader;
};
