/* The line records and symbols of a small program, read from C as a caller of the library
   would: a DUP item's size and first bytes with no image asked for, a label used on several
   lines, an unresolved label, labels still moving under -p 2, a text macro, and the encoding
   fields of a few instructions. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "quarl.h"

static int failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                        \
        }                                                                      \
    } while (0)

static const char PROGRAM[] =
    "start:  mov ax, 5\n"                                 /* 1 */
    "        jmp fwd\n"                                   /* 2: short in the first pass, near in the second */
    "buf     DB 3 DUP (7), 1\n"                           /* 3 */
    "pad     DW 100 DUP (0AB12h)\n"                       /* 4 */
    "X EQU 12\n"                                          /* 5 */
    "        mov cx, X\n"                                 /* 6 */
    "        mov bx, start\n"                             /* 7 */
    "        mov dx, undef\n"                             /* 8 */
    "fwd:    add ax, X\n"                                 /* 9 */
    "        jmp start\n"                                 /* 10 */
    "        LOCK ADD ES:WORD PTR [EBX+ESI*4+300h], -2\n" /* 11 */
    "        DB 0 DUP (1)\n";                             /* 12 */

static const quarl_symbol* symbol_named(const quarl_symbol* symbols, size_t count, const char* name) {
    for (size_t i = 0; i < count; i++)
        if (strcmp(symbols[i].name, name) == 0) return &symbols[i];
    return NULL;
}

static int name_order(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = toupper((unsigned char)*a), cb = toupper((unsigned char)*b);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

static int uses_are(const quarl_symbol* s, const int* lines, size_t count) {
    if (!s || s->use_count != count) return 0;
    for (size_t i = 0; i < count; i++)
        if (s->uses[i] != lines[i]) return 0;
    return 1;
}

int main(void) {
    quarl_options options;
    quarl_options_init(&options);
    options.outputs = QUARL_OUTPUT_LINES | QUARL_OUTPUT_SYMBOLS;
    const char* args[] = {"-p", "2"};
    quarl_result* r = quarl_assemble_with(PROGRAM, sizeof PROGRAM - 1, "prog", &options, args, 2);
    CHECK(r != NULL);
    if (!r) return 1;
    CHECK(quarl_status(r) == 2); /* labels still moving */

    size_t n = 0;
    const quarl_line* lines = quarl_lines(r, &n);
    CHECK(n == 12);
    if (n != 12) return 1;
    for (size_t i = 0; i < n; i++) CHECK(lines[i].line == (int)i + 1);

    /* mov ax,5: the register in the opcode, a word immediate. */
    CHECK(lines[0].kind == QUARL_LINE_INSTRUCTION && lines[0].size == 3);
    CHECK(lines[0].encoding.opcode_size == 1 && lines[0].encoding.opcode[0] == 0xB8);
    CHECK(lines[0].encoding.immediate_size == 2 && lines[0].encoding.immediate == 5);
    CHECK(lines[0].encoding.form == QUARL_FORM_REGISTER_IN_OPCODE && !lines[0].encoding.has_modrm);

    /* jmp fwd: near in the final pass, as its target is over 127 bytes on. */
    CHECK(lines[1].encoding.form == QUARL_FORM_NEAR_JUMP && lines[1].encoding.displacement_size == 2);
    CHECK(lines[1].address == 3 && lines[1].position == 3);

    /* The data: every byte of a DUP counted, the first 16 kept without an image. */
    static const unsigned char buf_bytes[] = {7, 7, 7, 1};
    CHECK(lines[2].kind == QUARL_LINE_DATA && lines[2].size == 4 && memcmp(lines[2].bytes, buf_bytes, 4) == 0);
    CHECK(lines[2].encoding.opcode_size == 0 && lines[2].encoding.immediate_size == 0);
    CHECK(lines[3].kind == QUARL_LINE_DATA && lines[3].size == 200 && lines[3].address == 10);
    for (int i = 0; i < 16; i++) CHECK(lines[3].bytes[i] == (i % 2 ? 0xAB : 0x12));
    CHECK(lines[4].kind == QUARL_LINE_EMPTY && lines[4].size == 0 && lines[4].address == 210);
    CHECK(lines[11].kind == QUARL_LINE_DATA && lines[11].size == 0);

    /* add ax,X: the accumulator form. */
    CHECK(lines[8].encoding.form == QUARL_FORM_ACCUMULATOR && lines[8].encoding.opcode[0] == 0x05);

    /* Prefixes in order, ModRM, SIB, a 32-bit displacement, a sign-extended byte. */
    const quarl_encoding* e = &lines[10].encoding;
    static const unsigned char prefixes[] = {0xF0, 0x26, 0x67};
    CHECK(e->prefix_count == 3 && memcmp(e->prefixes, prefixes, 3) == 0);
    CHECK(e->opcode_size == 1 && e->opcode[0] == 0x83);
    CHECK(e->has_modrm && e->modrm == 0x84 && e->has_sib && e->sib == 0xB3);
    CHECK(e->displacement_size == 4 && e->displacement == 0x300);
    CHECK(e->immediate_size == 1 && e->immediate == 0xFE && e->immediate2_size == 0);
    CHECK(e->form == QUARL_FORM_SIGN_EXTENDED_IMM8);
    CHECK(lines[10].size == 11);

    const quarl_symbol* symbols = quarl_symbols(r, &n);
    CHECK(n == 6);
    /* Sorted by name, case aside: ... undef, X. */
    for (size_t i = 1; i < n; i++) CHECK(name_order(symbols[i - 1].name, symbols[i].name) < 0);
    const quarl_symbol* start = symbol_named(symbols, n, "start");
    static const int start_uses[] = {7, 10};
    CHECK(start && start->kind == QUARL_SYMBOL_LABEL && start->line == 1 && start->value == 0);
    CHECK(uses_are(start, start_uses, 2) && !start->unresolved && !start->moving);
    const quarl_symbol* fwd = symbol_named(symbols, n, "fwd");
    static const int fwd_uses[] = {2};
    CHECK(fwd && fwd->line == 9 && fwd->value == 219 && fwd->position == 219 && fwd->moving);
    CHECK(uses_are(fwd, fwd_uses, 1));
    const quarl_symbol* buf = symbol_named(symbols, n, "buf");
    CHECK(buf && buf->kind == QUARL_SYMBOL_DATA && buf->line == 3 && buf->use_count == 0 && buf->moving);
    const quarl_symbol* undef = symbol_named(symbols, n, "undef");
    static const int undef_uses[] = {8};
    CHECK(undef && undef->unresolved && undef->line == 0 && uses_are(undef, undef_uses, 1));
    const quarl_symbol* x = symbol_named(symbols, n, "X");
    static const int x_uses[] = {6, 9};
    CHECK(x && x->kind == QUARL_SYMBOL_MACRO && x->line == 5 && x->text && strcmp(x->text, " 12") == 0);
    CHECK(uses_are(x, x_uses, 2));
    quarl_free(r);

    /* Without the outputs asked for, no records; a null result has none. */
    r = quarl_assemble(PROGRAM, sizeof PROGRAM - 1, "prog", NULL, 0);
    CHECK(r && quarl_lines(r, &n) == NULL && n == 0 && quarl_symbols(r, &n) == NULL && n == 0);
    quarl_free(r);
    CHECK(quarl_lines(NULL, &n) == NULL && n == 0);

    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures != 0;
}
