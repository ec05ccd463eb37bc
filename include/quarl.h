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

typedef struct quarl_result quarl_result;

/* Assembles the `size` bytes at `source` as if they were the file `name` names (`prog` or
   `prog.asm`, as the command line takes it: it names the source in diagnostics and the image in
   the report). `args` holds `argc` options of the command line (`-p 20`, `-X gnu`, `-Werror`,
   `-q`, `-f ihex`; `-l` and `-m` with any file name ask for the listing and the map; `-o` names the
   image in the report); with none, the run is the one-argument form. Returns null only when
   memory runs out. */
quarl_result* quarl_assemble(const char* source, size_t size, const char* name, const char* const* args, int argc);

/* The exit status the command line would return. */
int quarl_status(const quarl_result* result);
/* The outputs; `size` (may be null) receives the length. A text is also terminated by a zero
   byte. An output the run did not write (no -l, a syntax error, -Werror with a warning) is empty. */
const unsigned char* quarl_image(const quarl_result* result, size_t* size);
const char* quarl_listing(const quarl_result* result, size_t* size);
const char* quarl_map(const quarl_result* result, size_t* size);
const char* quarl_stdout(const quarl_result* result, size_t* size);
const char* quarl_stderr(const quarl_result* result, size_t* size);

void quarl_free(quarl_result* result);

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
