/* quarl as a library: one call assembles a source held in memory, exactly as the command line
   would assemble a file of that name with those options, and keeps every output in memory: the
   image, the listing, the map, and the texts the command line prints on standard output and
   standard error. Nothing touches the file system. Each call is a run of its own, so calls may
   go on one after another or at the same time on different threads. */
#ifndef QUARL_H
#define QUARL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface: it grows when a struct below gains a field or a call is added.
   A caller puts the version it was compiled with into `quarl_options.version`. */
#define QUARL_API_VERSION 2

typedef struct quarl_result quarl_result;

/* Assembles the `size` bytes at `source` as if they were the file `name` names (`prog` or
   `prog.asm`, as the command line takes it: it names the source in diagnostics and the image in
   the report). `args` holds `argc` options of the command line (`-p 20`, `-X gnu`, `-Werror`,
   `-q`, `-f ihex`; `-l` and `-m` with a file name ask for the listing and the map; `-o` names the
   image in the report); with none, the run is the one-argument form. The names are checked as
   the command line checks them, compared as paths written out since no file is opened: two of
   the source, the image, the listing and the map that are one path (`a.x`, `./a.x`, `d/../a.x`)
   are the usage error `'a.x' is named twice`, status 255.

   The arguments are checked first: a negative `argc`, a null `args` with `argc` above 0, a null
   entry in `args`, or a null `source` with `size` above 0 give a result of status 255 (the
   usage status) whose standard error says which; `args` may be null when `argc` is 0, and
   `source` when `size` is 0; a null `name` is the empty name. No call lets an exception out.
   Returns null only when memory runs out. */
quarl_result* quarl_assemble(const char* source, size_t size, const char* name, const char* const* args, int argc);

/* The exit status the command line would return. Every accessor takes a null result too (as
   one of status 254 with empty outputs), so a call that ran out of memory needs no test first. */
int quarl_status(const quarl_result* result);
/* The outputs; `size` (may be null) receives the length. A text is also terminated by a zero
   byte. An output the run did not write (no -l, a syntax error, -Werror with a warning) is empty. */
const unsigned char* quarl_image(const quarl_result* result, size_t* size);
const char* quarl_listing(const quarl_result* result, size_t* size);
const char* quarl_map(const quarl_result* result, size_t* size);
const char* quarl_stdout(const quarl_result* result, size_t* size);
const char* quarl_stderr(const quarl_result* result, size_t* size);

void quarl_free(quarl_result* result);

/* ---- Typed options and the outputs a call produces ---------------------------------------- */

/* What a call produces (quarl_options.outputs). The texts on standard output and standard error
   and the diagnostics as data are always kept. An output not asked for is never held in memory:
   without QUARL_OUTPUT_IMAGE the image's bytes are counted and dropped, so `DD 2147483647 DUP
   (0)` costs nothing, and the run (status, report, diagnostics) is the one with the image. */
enum {
    QUARL_OUTPUT_IMAGE = 1,
    QUARL_OUTPUT_LISTING = 2,
    QUARL_OUTPUT_MAP = 4,
    QUARL_OUTPUT_LINES = 8,    /* quarl_lines: one record per source line of the final pass */
    QUARL_OUTPUT_SYMBOLS = 16  /* quarl_symbols: the labels and text macros */
};

enum { QUARL_FORMAT_BIN = 0, QUARL_FORMAT_IHEX = 1, QUARL_FORMAT_SREC = 2 };

/* A field out of its range (a version this library does not know, passes 1 or 101, threads
   below 0 or above 1024, an unknown format) gives a result of status 255 that says which. Bits
   of `outputs` beyond those above are ignored. */
typedef struct quarl_options {
    int version;          /* QUARL_API_VERSION as the caller was compiled */
    unsigned outputs;     /* QUARL_OUTPUT_... */
    int passes;           /* the pass limit, 2 to 100; 0: the default, 8 */
    int fatal_warnings;   /* as -Werror */
    int format;           /* QUARL_FORMAT_...: the image's format */
    int threads;          /* threads of the first reading; 0: one (a call reads on one thread unless asked) */
    int gnu_diagnostics;  /* as -X gnu: the texts on standard error name file, line and column */
    int quiet;            /* as -q */
} quarl_options;

/* Fills `options` with the defaults: the current version, the image alone, everything else 0. */
void quarl_options_init(quarl_options* options);

/* As quarl_assemble, with typed options beside the argument vector (which may be empty). The
   typed options apply as if given before `args` (so `-p 20` in `args` overrides `passes`); any
   of them that is not its default, or a listing or a map in `outputs`, makes the run the options
   form, as its option would. Only the outputs `options->outputs` names are produced; `-l`, `-m`
   and `-o` in `args` then only name them. `options` may be null: then the call is
   quarl_assemble's. Under `gnu_diagnostics` (or `-X gnu`) an illegal character of the source
   is shown whole where it is valid UTF-8 and as \xHH (upper case) where it is not, or where it
   is a control character; the other forms print its first byte as the command line does. */
quarl_result* quarl_assemble_with(const char* source, size_t size, const char* name, const quarl_options* options,
                                  const char* const* args, int argc);

/* ---- Results as data ---------------------------------------------------------------------
   Lines are 1-based, as the diagnostics count them; columns are 0-based byte offsets into the
   line's UTF-8 text (a tab is one byte). A pointer into a result lives as long as the result. */

enum { QUARL_SEVERITY_ERROR = 1, QUARL_SEVERITY_WARNING = 2, QUARL_SEVERITY_NOTE = 3 };

typedef struct quarl_diagnostic {
    int severity;         /* QUARL_SEVERITY_...: a fatal error and the syntax error are errors */
    const char* message;  /* the text without file and line: "8-bit constant out of range" */
    int printed_line;     /* the line the command line prints with it (0: none) */
    int first_line;       /* the statement it belongs to (0: it names no line) */
    int last_line;
    int column_start;     /* on first_line, the operand or token concerned (-1: none) */
    int column_end;       /* exclusive */
    int suppressed;       /* 1: the one-warning-a-line rule kept it from being printed and counted */
} quarl_diagnostic;

/* Sets *count (may be null) and returns the diagnostics in the order the run met them, whatever
   the options: the statement a diagnostic belongs to is the one whose reading produced it (the
   data item or immediate out of range, the first use of an unresolved label, the token that
   could not be read), where printed_line is the one-argument form's (the line after the
   statement when its end had to be read first). The hint after a syntax error (or an illegal
   double quote, an unresolved `$`) follows its diagnostic as a QUARL_SEVERITY_NOTE record with
   the same place. */
const quarl_diagnostic* quarl_diagnostics(const quarl_result* result, size_t* count);

/* A line of data put out DB ... DF items (perhaps none: 0 DUP); an empty line nothing (a label
   alone, EQU, a directive, a comment). */
enum { QUARL_LINE_EMPTY = 0, QUARL_LINE_INSTRUCTION = 1, QUARL_LINE_DATA = 2 };

/* How an instruction's encoding was chosen (quarl_encoding.form, a bit set: a form with no
   choice, such as MOV r/m,r, sets none). */
enum {
    QUARL_FORM_SHORT_JUMP = 1,         /* an 8-bit displacement */
    QUARL_FORM_NEAR_JUMP = 2,          /* a 16- or 32-bit displacement */
    QUARL_FORM_SIGN_EXTENDED_IMM8 = 4, /* a byte immediate that the CPU sign-extends */
    QUARL_FORM_FULL_IMMEDIATE = 8,     /* an immediate of the operand's size */
    QUARL_FORM_ACCUMULATOR = 16,       /* the short form for AL, AX or EAX */
    QUARL_FORM_REGISTER_IN_OPCODE = 32, /* the register is added to the opcode byte */
    QUARL_FORM_SHIFT_BY_ONE = 64,       /* a shift or rotate by 1 without a count byte (D0, D1) */
    QUARL_FORM_BREAKPOINT = 128         /* INT 3 as the one-byte CC */
};

/* An instruction's bytes as fields; laid end to end in this order they are the line's bytes.
   Values are as the bytes hold them (little-endian, not sign-extended). */
typedef struct quarl_encoding {
    unsigned char prefixes[8]; /* as they stand: LOCK or REP, segment, 0x67, wait (0x9B), 0x66 */
    int prefix_count;
    unsigned char opcode[3];   /* 0x0F included; an x87 form without ModRM has two bytes (D9 E8) */
    int opcode_size;
    int has_modrm;
    unsigned char modrm;
    int has_sib;
    unsigned char sib;
    int displacement_size;     /* bytes: 0, 1, 2 or 4; a memory operand's, a direct address, a jump's */
    unsigned int displacement;
    int immediate_size;        /* bytes: 0, 1, 2 or 4 */
    unsigned int immediate;
    int immediate2_size;       /* a second immediate: ENTER's level, a far pointer's segment */
    unsigned int immediate2;
    unsigned int form;         /* QUARL_FORM_... */
} quarl_encoding;

typedef struct quarl_line {
    int line;
    int kind;                    /* QUARL_LINE_... */
    unsigned int address;        /* the location counter where the line starts (the listing's) */
    unsigned int position;       /* the offset in the image of its first byte */
    unsigned long long size;     /* the bytes it put out (all of a DUP) */
    unsigned char bytes[16];     /* the first of them (also when no image was asked for) */
    quarl_encoding encoding;     /* for an instruction; all zero otherwise */
} quarl_line;

/* With QUARL_OUTPUT_LINES: one record per source line of the final pass, in line order from
   line 1 (lines[i].line is i + 1), up to the last line read (.END's, or the last of the text);
   each one's position is where the one before ended. Null (and *count 0) when not asked for.
   The fields are taken from the encoders as they put the bytes out, so a call that asks for
   lines or symbols reads every line of its final pass again, as the reference build does,
   instead of replaying what an earlier pass did: on a large source it takes longer (the other
   outputs are the same). */
const quarl_line* quarl_lines(const quarl_result* result, size_t* count);

enum { QUARL_SYMBOL_LABEL = 0, QUARL_SYMBOL_DATA = 1, QUARL_SYMBOL_MACRO = 2 };

typedef struct quarl_symbol {
    const char* name;          /* as first written */
    int kind;                  /* QUARL_SYMBOL_...: DATA is a name before DB ... DF */
    unsigned int value;        /* a label's address (0 for a macro) */
    unsigned int position;     /* a label's offset in the image */
    const char* text;          /* a text macro's text, all that follows EQU (else null) */
    int line;                  /* the line that defines it (0: never defined) */
    const int* uses;           /* the lines of the final pass that use it, ascending, each once */
    size_t use_count;
    int unresolved;            /* used and never defined */
    int moving;                /* its value still changed in the last pass ("(still)") */
} quarl_symbol;

/* With QUARL_OUTPUT_SYMBOLS: the labels and text macros, sorted by name as the map compares
   names (case aside). Null (and *count 0) when not asked for. */
const quarl_symbol* quarl_symbols(const quarl_result* result, size_t* count);

/* The length of the name (label or macro) that starts at `text`, read as the assembler reads
   it; 0 when none starts there. Reserved words are names too here (see quarl_reserved). */
size_t quarl_identifier(const char* text, size_t size);

/* The names of a source, found by reading its text alone (it need not assemble), for editors:
   each occurrence with its place and whether it defines the name. Reserved words, numbers,
   strings and comments are left out, and nothing after `.END` is read. */
enum {
    QUARL_NAME_USE = 0,   /* any other place the name stands */
    QUARL_NAME_LABEL = 1, /* `name:` */
    QUARL_NAME_DATA = 2,  /* `name DB ...` (DW, DD, DQ, DF) */
    QUARL_NAME_EQU = 3    /* `name EQU text` */
};
typedef struct quarl_name {
    size_t start;  /* byte offset of the name in the source */
    size_t length; /* in bytes */
    int line;      /* 1-based, as the diagnostics count */
    int column;    /* byte offset in the line, 0-based */
    int kind;      /* QUARL_NAME_... */
} quarl_name;
/* Writes at most `capacity` names to `names` (may be null when 0) and returns how many the source
   holds: call again with a larger array when that is more. */
size_t quarl_names(const char* source, size_t size, quarl_name* names, size_t capacity);

/* The reserved words of the language, sorted by name, in upper case, with their class. */
enum {
    QUARL_WORD_MNEMONIC = 0,
    QUARL_WORD_REGISTER = 1,
    QUARL_WORD_SIZE = 2,      /* BYTE, WORD, PTR, SHORT, ... */
    QUARL_WORD_DATA = 3,      /* DB, DW, DD, DQ, DF, DUP, EQU */
    QUARL_WORD_OPERATOR = 4,  /* SEG, OFS */
    QUARL_WORD_DIRECTIVE = 5, /* written after a full stop: USE16, USE32, OFFSET, END */
    QUARL_WORD_PREFIX = 6     /* LOCK, REP, ... */
};
typedef struct quarl_word {
    const char* name;
    int word_class; /* QUARL_WORD_... */
} quarl_word;
/* Sets *words to the table (which lives as long as the program) and returns its length. */
size_t quarl_words(const quarl_word** words);
/* 1 when the `length` characters at `word` spell a reserved word, in any case; else 0. */
int quarl_reserved(const char* word, size_t length);

#ifdef __cplusplus
}
#endif

#endif
