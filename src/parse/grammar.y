/* The grammar of the source language. Every action is one call: the modules under encode/,
   parse/ and symbols/ do the work, so this file reads as the language's definition. */

%code requires {
#include <optional>

#include "core/context.h"
#include "core/exit_status.h"
#include "core/semvalue.h"
}

%code {
#include "diag/diag.h"
#include "encode/emit.h"
#include "encode/control.h"
#include "encode/fpu.h"
#include "encode/alu.h"
#include "encode/forms.h"
#include "encode/io.h"
#include "encode/mmx.h"
#include "encode/moves.h"
#include "encode/shifts_bits.h"
#include "encode/stack.h"
#include "encode/strings.h"
#include "encode/system.h"
#include "parse/data.h"
#include "parse/statements.h"
#include "parse/expr.h"
#include "parse/notes.h"
#include "parse/operands.h"
#include "parse/parser.h"
#include "scan/scanner.h"
#include "symbols/labels.h"

// The parser's token reader: a line has been read whole when the parser asks for the token
// after its line end, since by then every action of the line has run.
static int yylex(SemValue* value, Context& cx) {
    Context::Reader& reader = cx.reader;
    int32_t line_read = reader.line_read;  // once: none of the calls below changes it
    if (line_read) {
        reader.shifted = 0;  // the line's end was shifted: the next line's tokens count from here
        cx.statement_echoes = cx.echoed_line_ends;
        if (cx.line_number == reader.notes_line) return 0;
        // A parse that takes over from a walk at a line's start begins as if after the line end
        // that the walk read last: the parser's stack is then as the walk left it.
        if (reader.resumed) {
            reader.resumed = false;
            return '\n';
        }
    }
    int kind = cx.notes->token_read(cx, line_read);
    reader.line_read = kind == '\n' ? cx.line_number - 1 : 0;
    *value = cx.scan->token_value;
    return kind;
}

// A syntax error ends the run, but not from inside yyparse: its stacks, once they outgrow their
// first size, are freed only on its way out. The error is printed here and the run's end kept;
// the parser, which has no error rules, then returns, and parse() ends the run.
static void yyerror(Context& cx, std::optional<RunEnd>& ended, const char*) {
    try {
        syntax_error(cx);
    } catch (const RunEnd& end) {
        ended = end;
    }
}
}

// The parser keeps nothing of its own between calls: its stacks, look-ahead and value are
// yyparse's locals, and what the token reader keeps is in the run's Context.
%define api.pure full
%param {Context& cx}
%parse-param {std::optional<RunEnd>& ended}
%define api.value.type {SemValue}
%expect 0

/* Registers */
%token AL CL DL BL AH CH DH BH AX CX DX BX SP BP SI DI EAX ECX EDX EBX ESP EBP ESI EDI ES CS SS DS
%token FS GS CR0 CR1 CR2 CR3 CR4 CR5 CR6 CR7 DR0 DR1 DR2 DR3 DR4 DR5 DR6 DR7 TR0 TR1 TR2 TR3 TR4 TR5
%token TR6 TR7 MM0 MM1 MM2 MM3 MM4 MM5 MM6 MM7 ST
/* Sizes, distances, data and directive words, prefixes, mnemonics with a grammar of their own */
%token BYTE WORD DWORD QWORD TBYTE SHORT NEAR FAR PTR DB DW DD DQ DF DUP EQU OFS SEG USE16 USE32
%token OFFSET END LOCK REP REPE REPNE ARPL BOUND BSWAP CALL CMPXCHG8B ENTER FFREE FIST FNSTSW FST
%token FSTCW FSTSW IMUL IN INT JCXZ JECXZ JMP LEA MOV MOVD MOVQ OUT POP PUSH TEST XCHG
/* Mnemonic groups: op and ext tell the members apart */
%token OP_NOARG OP_AAD OP_ALU OP_BITSCAN OP_BT OP_NOARG16 OP_NOARG32 OP_NOARG0F OP_CMOV OP_CMPS_B
%token OP_CMPS_W OP_CMPS_D OP_XCHGADD OP_INCDEC OP_UNARY FOP_NOARG FOP_ARITH FOP_ARITHP FOP_IARITH
%token FOP_BCD FOP_CLEX FOP_NCLEX FOP_FCMOV FOP_COM FOP_COMPP FOP_COMI FOP_ILD FOP_LD FOP_CW FOP_ENV
%token FOP_ENVW FOP_UCOM OP_STR_B OP_STR_W OP_STR_D OP_DESC OP_JCC OP_LDS OP_LFS OP_SYSREG OP_LOOP
%token OP_MOVX OP_MMX OP_MMXSHIFT OP_SHIFT OP_RET OP_SETCC OP_SHXD
/* Literals */
%token NUMBER FLOAT STRING IDENT EQUTEXT

%start program

%%

/* ---- Statements and directives ---- */

program
    : lines
    ;

lines
    : lines '\n' line
    | line
    ;

line
    : '.' dot_directive
    | equ_def
    | data_label data_stmt
    | labels instr_stmt
    ;

labels
    : IDENT ':' labels                  { define_label(cx, $1.str); }
    | %empty
    ;

instr_stmt
    : lock_opt instruction
    | %empty
    ;

lock_opt
    : LOCK                              { lock_prefix(cx); }
    | %empty
    ;

dot_directive
    : USE16                             { set_default_size(cx, false); }
    | USE32                             { set_default_size(cx, true); }
    | OFFSET expr                       { set_location_counter(cx, $2.num); }
    | END                               { YYACCEPT; }
    ;

equ_def
    : IDENT EQU EQUTEXT                 { define_macro(cx, $1.str, $3.str); }
    ;

/* ---- Data definitions ---- */

data_label
    : IDENT                             { define_label(cx, $1.str); }
    | %empty
    ;

data_stmt
    : db_list
    | dw_list
    | dd_list
    | dq_list
    | df_list
    ;

db_head
    : DB
    | db_list ','
    ;

dw_head
    : DW
    | dw_list ','
    ;

dd_head
    : DD
    | dd_list ','
    ;

dq_head
    : DQ
    | dq_list ','
    ;

df_head
    : DF
    | df_list ','
    ;

db_list
    : db_head expr                      { emit_imm8(cx, $2.num); }
    | db_head STRING                    { emit_string(cx, $2.str); }
    | db_head expr DUP '(' expr ')'     { dup_imm8(cx, $2.num, $5.num); }
    ;

dw_list
    : dw_head expr                      { emit_imm16(cx, $2.num); }
    | dw_head STRING                    { emit_string_words(cx, $2.str); }
    | dw_head expr DUP '(' expr ')'     { dup_imm16(cx, $2.num, $5.num); }
    ;

dd_list
    : dd_head expr                      { emit_imm32(cx, $2.num); }
    | dd_head fexpr                     { emit_real4(cx, $2.real); }
    | dd_head expr DUP '(' expr ')'     { dup_imm32(cx, $2.num, $5.num); }
    | dd_head expr DUP '(' fexpr ')'    { dup_real4(cx, $2.num, $5.real); }
    ;

dq_list
    : dq_head fexpr                     { emit_real8(cx, $2.real); }
    | dq_head expr DUP '(' fexpr ')'    { dup_real8(cx, $2.num, $5.real); }
    ;

df_list
    : df_head far_ptr                   { emit_far_pointer(cx, $2.far); }
    | df_head expr DUP '(' far_ptr ')'  { dup_far_pointer(cx, $2.num, $5.far); }
    ;

/* ---- Constant expressions ---- */

expr
    : shift_expr
    | expr '&' shift_expr               { $$.num = $1.num & $3.num; }
    | expr '|' shift_expr               { $$.num = $1.num | $3.num; }
    | expr '^' shift_expr               { $$.num = $1.num ^ $3.num; }
    ;

shift_expr
    : add_expr
    | shift_expr '<' add_expr           { $$.num = expr_shl($1.num, $3.num); }
    | shift_expr '>' add_expr           { $$.num = expr_sar($1.num, $3.num); }
    ;

add_expr
    : mul_expr
    | add_head mul_expr                 { $$.num = expr_add($1.num, $2.num); }
    | sub_head mul_expr                 { $$.num = expr_sub($1.num, $2.num); }
    ;

mul_expr
    : primary
    | mul_head primary                  { $$.num = expr_mul($1.num, $2.num); }
    | div_head primary                  { $$.num = expr_div(cx, $1.num, $2.num); }
    | mul_expr '%' primary              { $$.num = expr_mod(cx, $1.num, $3.num); }
    ;

add_head
    : add_expr '+'
    ;

sub_head
    : add_expr '-'
    ;

mul_head
    : mul_expr '*'
    ;

div_head
    : mul_expr '/'
    ;

scale
    : '*' mul_expr                      { $$.num = $2.num; }
    ;

primary
    : NUMBER
    | '+' primary                       { $$.num = $2.num; }
    | '-' primary                       { $$.num = expr_sub(0, $2.num); }
    | '~' primary                       { $$.num = ~$2.num; }
    | '(' expr ')'                      { $$.num = $2.num; }
    | OFS '(' far_ptr ')'               { $$.num = $3.far.offset; }
    | SEG '(' far_ptr ')'               { $$.num = $3.far.segment; }
    | IDENT                             { $$.num = label_value_of(cx, $1.str); }
    | '#' IDENT                         { $$.num = label_file_offset_of(cx, $2.str); }
    ;

fexpr
    : fterm
    | fexpr '+' fterm                   { $$.real = $1.real + $3.real; }
    | fexpr '+' mul_expr                { $$.real = $1.real + $3.num; }
    | add_head fterm                    { $$.real = $1.num + $2.real; }
    | fexpr '-' fterm                   { $$.real = $1.real - $3.real; }
    | fexpr '-' mul_expr                { $$.real = $1.real - $3.num; }
    | sub_head fterm                    { $$.real = $1.num - $2.real; }
    ;

fterm
    : fprimary
    | fterm '*' fprimary                { $$.real = $1.real * $3.real; }
    | fterm '*' primary                 { $$.real = $1.real * $3.num; }
    | mul_head fprimary                 { $$.real = $1.num * $2.real; }
    | fterm '/' fprimary                { $$.real = real_div(cx, $1.real, $3.real); }
    | fterm '/' primary                 { $$.real = real_div(cx, $1.real, $3.num); }
    | div_head fprimary                 { $$.real = real_div(cx, $1.num, $2.real); }
    ;

fprimary
    : FLOAT
    | '+' fprimary                      { $$.real = $2.real; }
    | '-' fprimary                      { $$.real = -$2.real; }
    | '(' fexpr ')'                     { $$.real = $2.real; }
    ;

far_ptr
    : expr ':' expr                     { $$.far = FarPointer{$3.num, $1.num}; }
    ;

/* ---- Registers ---- */

reg8
    : AL  { $$.reg = 0; } | CL  { $$.reg = 1; } | DL  { $$.reg = 2; } | BL  { $$.reg = 3; }
    | AH  { $$.reg = 4; } | CH  { $$.reg = 5; } | DH  { $$.reg = 6; } | BH  { $$.reg = 7; }
    ;

reg16
    : AX  { $$.reg = 0; } | CX  { $$.reg = 1; } | DX  { $$.reg = 2; } | BX  { $$.reg = 3; }
    | SP  { $$.reg = 4; } | BP  { $$.reg = 5; } | SI  { $$.reg = 6; } | DI  { $$.reg = 7; }
    ;

reg32
    : EAX { $$.reg = 0; } | ECX { $$.reg = 1; } | EDX { $$.reg = 2; } | EBX { $$.reg = 3; }
    | ESP { $$.reg = 4; } | EBP { $$.reg = 5; } | ESI { $$.reg = 6; } | EDI { $$.reg = 7; }
    ;

sreg
    : ES  { $$.reg = 0; } | CS  { $$.reg = 1; } | SS  { $$.reg = 2; } | DS  { $$.reg = 3; }
    | FS  { $$.reg = 4; } | GS  { $$.reg = 5; }
    ;

cr_reg
    : CR0 { $$.reg = 0; } | CR1 { $$.reg = 1; } | CR2 { $$.reg = 2; } | CR3 { $$.reg = 3; }
    | CR4 { $$.reg = 4; } | CR5 { $$.reg = 5; } | CR6 { $$.reg = 6; } | CR7 { $$.reg = 7; }
    ;

dr_reg
    : DR0 { $$.reg = 0; } | DR1 { $$.reg = 1; } | DR2 { $$.reg = 2; } | DR3 { $$.reg = 3; }
    | DR4 { $$.reg = 4; } | DR5 { $$.reg = 5; } | DR6 { $$.reg = 6; } | DR7 { $$.reg = 7; }
    ;

tr_reg
    : TR0 { $$.reg = 0; } | TR1 { $$.reg = 1; } | TR2 { $$.reg = 2; } | TR3 { $$.reg = 3; }
    | TR4 { $$.reg = 4; } | TR5 { $$.reg = 5; } | TR6 { $$.reg = 6; } | TR7 { $$.reg = 7; }
    ;

mmx_reg
    : MM0 { $$.reg = 0; } | MM1 { $$.reg = 1; } | MM2 { $$.reg = 2; } | MM3 { $$.reg = 3; }
    | MM4 { $$.reg = 4; } | MM5 { $$.reg = 5; } | MM6 { $$.reg = 6; } | MM7 { $$.reg = 7; }
    ;

st_reg
    : ST                                { $$.reg = 0; }
    | ST '(' expr ')'                   { $$.reg = st_index(cx, $3.num); }
    ;

/* ---- Memory operands ---- */

seg_override
    : ES ':'                            { segment_prefix(cx, SEG_ES); }
    | CS ':'                            { segment_prefix(cx, SEG_CS); }
    | SS ':'                            { segment_prefix(cx, SEG_SS); }
    | DS ':'                            { segment_prefix(cx, SEG_DS); }
    | FS ':'                            { segment_prefix(cx, SEG_FS); }
    | GS ':'                            { segment_prefix(cx, SEG_GS); }
    ;

mem_any
    : '[' address ']'                               { $$ = $2; }
    | seg_override '[' address ']'                  { $$ = $3; }
    ;

mem_byte
    : BYTE PTR '[' address ']'                      { $$ = $4; }
    | seg_override BYTE PTR '[' address ']'         { $$ = $5; }
    ;

mem_word
    : WORD PTR '[' address ']'                      { $$ = $4; }
    | seg_override WORD PTR '[' address ']'         { $$ = $5; }
    ;

mem_dword
    : DWORD PTR '[' address ']'                     { $$ = $4; }
    | seg_override DWORD PTR '[' address ']'        { $$ = $5; }
    ;

mem_qword
    : QWORD PTR '[' address ']'                     { $$ = $4; }
    | seg_override QWORD PTR '[' address ']'        { $$ = $5; }
    ;

mem_tbyte
    : TBYTE PTR '[' address ']'                     { $$ = $4; }
    | seg_override TBYTE PTR '[' address ']'        { $$ = $5; }
    ;

mem_near
    : NEAR PTR '[' address ']'                      { $$ = $4; }
    | seg_override NEAR PTR '[' address ']'         { $$ = $5; }
    ;

mem_far
    : FAR PTR '[' address ']'                       { $$ = $4; }
    | seg_override FAR PTR '[' address ']'          { $$ = $5; }
    ;

dst_m8   : mem_any ',' | mem_byte ','  ;
dst_m16  : mem_any ',' | mem_word ','  ;
dst_m32  : mem_any ',' | mem_dword ',' ;
dst_m64  : mem_any ',' | mem_qword ',' ;

src_m8   : mem_any | mem_byte  ;
src_m16  : mem_any | mem_word  ;
src_m32  : mem_any | mem_dword ;
src_m64  : mem_any | mem_qword ;
src_m80  : mem_any | mem_tbyte ;
src_mfar : mem_any | mem_far   ;

address
    : expr                              { $$.mem = address_direct(cx, $1.num); }
    | index16 disp_opt                  { $$.mem = address16_one(cx, $1.reg, $2.num); }
    | base16 disp_opt                   { $$.mem = address16_one(cx, $1.reg, $2.num); }
    | index16 '+' base16 disp_opt       { $$.mem = address16_pair(cx, $3.reg, $1.reg, $4.num); }
    | base16 '+' index16 disp_opt       { $$.mem = address16_pair(cx, $1.reg, $3.reg, $4.num); }
    | reg32 disp_opt                    { $$.mem = address32_one(cx, $1.reg, $2.num); }
    | scaled32 disp_opt                 { $$.mem = address32_scaled(cx, $1.scaled, $2.num); }
    | reg32 '+' reg32 disp_opt          { $$.mem = address32_pair(cx, $1.reg, $3.reg, $4.num); }
    | scaled32 '+' reg32 disp_opt       { $$.mem = address32_scaled_base(cx, $1.scaled, $3.reg, $4.num); }
    | reg32 '+' scaled32 disp_opt       { $$.mem = address32_scaled_base(cx, $3.scaled, $1.reg, $4.num); }
    ;

base16
    : BP                                { $$.reg = 6; }
    | BX                                { $$.reg = 7; }
    ;

index16
    : SI                                { $$.reg = 4; }
    | DI                                { $$.reg = 5; }
    ;

scaled32
    : reg32 scale                       { $$.scaled = scaled_index(cx, $1.reg, $2.num); }
    | mul_head reg32                    { $$.scaled = scaled_index(cx, $2.reg, $1.num); }
    ;

disp_opt
    : '+' expr                          { $$.num = $2.num; }
    | '-' expr                          { $$.num = expr_sub(0, $2.num); }
    | %empty                            { $$.num = 0; }
    ;

/* ---- Operand-less instructions of every family (their rows: isa/<family>.def) ---- */

instruction
    : OP_NOARG                          { encode_noarg(cx, SIZE_NONE, $1.op); }
    | OP_AAD                            { encode_aad(cx, $1.op); }
    | OP_NOARG16                        { encode_noarg(cx, SIZE_16, $1.op); }
    | OP_NOARG32                        { encode_noarg(cx, SIZE_32, $1.op); }
    | OP_NOARG0F                        { encode_noarg(cx, SIZE_NONE, OP_0F($1.op)); }

    /* ---- Arithmetic and logic (encode/alu) ---- */
    | OP_ALU reg8 ',' reg8              { alu_reg_reg(cx, SIZE_8, $1.op, $2.reg, $4.reg); }
    | OP_ALU reg16 ',' reg16            { alu_reg_reg(cx, SIZE_16, $1.op, $2.reg, $4.reg); }
    | OP_ALU reg32 ',' reg32            { alu_reg_reg(cx, SIZE_32, $1.op, $2.reg, $4.reg); }
    | OP_ALU dst_m8 reg8                { alu_mem_reg(cx, SIZE_8, $1.op, $2.mem, $3.reg); }
    | OP_ALU dst_m16 reg16              { alu_mem_reg(cx, SIZE_16, $1.op, $2.mem, $3.reg); }
    | OP_ALU dst_m32 reg32              { alu_mem_reg(cx, SIZE_32, $1.op, $2.mem, $3.reg); }
    | OP_ALU reg8 ',' src_m8            { alu_reg_mem(cx, SIZE_8, $1.op, $2.reg, $4.mem); }
    | OP_ALU reg16 ',' src_m16          { alu_reg_mem(cx, SIZE_16, $1.op, $2.reg, $4.mem); }
    | OP_ALU reg32 ',' src_m32          { alu_reg_mem(cx, SIZE_32, $1.op, $2.reg, $4.mem); }
    | OP_ALU reg8 ',' expr              { alu_reg_imm(cx, SIZE_8, $1.op, $1.ext, $2.reg, $4.num); }
    | OP_ALU reg16 ',' expr             { alu_reg_imm(cx, SIZE_16, $1.op, $1.ext, $2.reg, $4.num); }
    | OP_ALU reg32 ',' expr             { alu_reg_imm(cx, SIZE_32, $1.op, $1.ext, $2.reg, $4.num); }
    | OP_ALU mem_byte ',' expr          { alu_mem_imm(cx, SIZE_8, $1.ext, $2.mem, $4.num); }
    | OP_ALU mem_word ',' expr          { alu_mem_imm(cx, SIZE_16, $1.ext, $2.mem, $4.num); }
    | OP_ALU mem_dword ',' expr         { alu_mem_imm(cx, SIZE_32, $1.ext, $2.mem, $4.num); }

    | OP_INCDEC reg8                    { incdec_reg(cx, SIZE_8, $1.op, $1.ext, $2.reg); }
    | OP_INCDEC reg16                   { incdec_reg(cx, SIZE_16, $1.op, $1.ext, $2.reg); }
    | OP_INCDEC reg32                   { incdec_reg(cx, SIZE_32, $1.op, $1.ext, $2.reg); }
    | OP_INCDEC mem_byte                { incdec_mem(cx, SIZE_8, $1.ext, $2.mem); }
    | OP_INCDEC mem_word                { incdec_mem(cx, SIZE_16, $1.ext, $2.mem); }
    | OP_INCDEC mem_dword               { incdec_mem(cx, SIZE_32, $1.ext, $2.mem); }

    | OP_UNARY reg8                     { unary_reg(cx, SIZE_8, $1.op, $2.reg); }
    | OP_UNARY reg16                    { unary_reg(cx, SIZE_16, $1.op, $2.reg); }
    | OP_UNARY reg32                    { unary_reg(cx, SIZE_32, $1.op, $2.reg); }
    | OP_UNARY mem_byte                 { unary_mem(cx, SIZE_8, $1.op, $2.mem); }
    | OP_UNARY mem_word                 { unary_mem(cx, SIZE_16, $1.op, $2.mem); }
    | OP_UNARY mem_dword                { unary_mem(cx, SIZE_32, $1.op, $2.mem); }

    | IMUL reg8                         { unary_reg(cx, SIZE_8, IMUL_DIGIT, $2.reg); }
    | IMUL reg16                        { unary_reg(cx, SIZE_16, IMUL_DIGIT, $2.reg); }
    | IMUL reg32                        { unary_reg(cx, SIZE_32, IMUL_DIGIT, $2.reg); }
    | IMUL mem_byte                     { unary_mem(cx, SIZE_8, IMUL_DIGIT, $2.mem); }
    | IMUL mem_word                     { unary_mem(cx, SIZE_16, IMUL_DIGIT, $2.mem); }
    | IMUL mem_dword                    { unary_mem(cx, SIZE_32, IMUL_DIGIT, $2.mem); }
    | IMUL reg16 ',' reg16              { imul_reg_reg(cx, SIZE_16, $2.reg, $4.reg); }
    | IMUL reg32 ',' reg32              { imul_reg_reg(cx, SIZE_32, $2.reg, $4.reg); }
    | IMUL reg16 ',' src_m16            { imul_reg_mem(cx, SIZE_16, $2.reg, $4.mem); }
    | IMUL reg32 ',' src_m32            { imul_reg_mem(cx, SIZE_32, $2.reg, $4.mem); }
    | IMUL reg16 ',' reg16 ',' expr     { imul_reg_reg_imm(cx, SIZE_16, $2.reg, $4.reg, $6.num); }
    | IMUL reg32 ',' reg32 ',' expr     { imul_reg_reg_imm(cx, SIZE_32, $2.reg, $4.reg, $6.num); }
    | IMUL reg16 ',' src_m16 ',' expr   { imul_reg_mem_imm(cx, SIZE_16, $2.reg, $4.mem, $6.num); }
    | IMUL reg32 ',' src_m32 ',' expr   { imul_reg_mem_imm(cx, SIZE_32, $2.reg, $4.mem, $6.num); }
    | IMUL reg16 ',' expr               { imul_reg_reg_imm(cx, SIZE_16, $2.reg, $2.reg, $4.num); }
    | IMUL reg32 ',' expr               { imul_reg_reg_imm(cx, SIZE_32, $2.reg, $2.reg, $4.num); }

    /* ---- Moves (encode/moves) ---- */
    | MOV reg8 ',' reg8                 { mov_reg_reg(cx, SIZE_8, $2.reg, $4.reg); }
    | MOV reg16 ',' reg16               { mov_reg_reg(cx, SIZE_16, $2.reg, $4.reg); }
    | MOV reg32 ',' reg32               { mov_reg_reg(cx, SIZE_32, $2.reg, $4.reg); }
    | MOV dst_m8 reg8                   { mov_mem_reg(cx, SIZE_8, $2.mem, $3.reg); }
    | MOV dst_m16 reg16                 { mov_mem_reg(cx, SIZE_16, $2.mem, $3.reg); }
    | MOV dst_m32 reg32                 { mov_mem_reg(cx, SIZE_32, $2.mem, $3.reg); }
    | MOV reg8 ',' src_m8               { mov_reg_mem(cx, SIZE_8, $2.reg, $4.mem); }
    | MOV reg16 ',' src_m16             { mov_reg_mem(cx, SIZE_16, $2.reg, $4.mem); }
    | MOV reg32 ',' src_m32             { mov_reg_mem(cx, SIZE_32, $2.reg, $4.mem); }
    | MOV reg8 ',' expr                 { mov_reg_imm(cx, SIZE_8, $2.reg, $4.num); }
    | MOV reg16 ',' expr                { mov_reg_imm(cx, SIZE_16, $2.reg, $4.num); }
    | MOV reg32 ',' expr                { mov_reg_imm(cx, SIZE_32, $2.reg, $4.num); }
    | MOV mem_byte ',' expr             { mov_mem_imm(cx, SIZE_8, $2.mem, $4.num); }
    | MOV mem_word ',' expr             { mov_mem_imm(cx, SIZE_16, $2.mem, $4.num); }
    | MOV mem_dword ',' expr            { mov_mem_imm(cx, SIZE_32, $2.mem, $4.num); }

    /* ---- Arithmetic and logic: TEST (encode/alu) ---- */
    | TEST reg8 ',' reg8                { test_reg_reg(cx, SIZE_8, $2.reg, $4.reg); }
    | TEST reg16 ',' reg16              { test_reg_reg(cx, SIZE_16, $2.reg, $4.reg); }
    | TEST reg32 ',' reg32              { test_reg_reg(cx, SIZE_32, $2.reg, $4.reg); }
    | TEST dst_m8 reg8                  { test_mem_reg(cx, SIZE_8, $2.mem, $3.reg); }
    | TEST dst_m16 reg16                { test_mem_reg(cx, SIZE_16, $2.mem, $3.reg); }
    | TEST dst_m32 reg32                { test_mem_reg(cx, SIZE_32, $2.mem, $3.reg); }
    | TEST reg8 ',' expr                { test_reg_imm(cx, SIZE_8, $2.reg, $4.num); }
    | TEST reg16 ',' expr               { test_reg_imm(cx, SIZE_16, $2.reg, $4.num); }
    | TEST reg32 ',' expr               { test_reg_imm(cx, SIZE_32, $2.reg, $4.num); }
    | TEST mem_byte ',' expr            { test_mem_imm(cx, SIZE_8, $2.mem, $4.num); }
    | TEST mem_word ',' expr            { test_mem_imm(cx, SIZE_16, $2.mem, $4.num); }
    | TEST mem_dword ',' expr           { test_mem_imm(cx, SIZE_32, $2.mem, $4.num); }

    /* ---- Moves: XCHG (encode/moves) ---- */
    | XCHG reg8 ',' reg8                { xchg_reg_reg(cx, SIZE_8, $2.reg, $4.reg); }
    | XCHG dst_m8 reg8                  { xchg_mem_reg(cx, SIZE_8, $2.mem, $3.reg); }
    | XCHG reg8 ',' src_m8              { xchg_mem_reg(cx, SIZE_8, $4.mem, $2.reg); }
    | XCHG reg16 ',' reg16              { xchg_reg_reg(cx, SIZE_16, $2.reg, $4.reg); }
    | XCHG dst_m16 reg16                { xchg_mem_reg(cx, SIZE_16, $2.mem, $3.reg); }
    | XCHG reg16 ',' src_m16            { xchg_mem_reg(cx, SIZE_16, $4.mem, $2.reg); }
    | XCHG reg32 ',' reg32              { xchg_reg_reg(cx, SIZE_32, $2.reg, $4.reg); }
    | XCHG dst_m32 reg32                { xchg_mem_reg(cx, SIZE_32, $2.mem, $3.reg); }
    | XCHG reg32 ',' src_m32            { xchg_mem_reg(cx, SIZE_32, $4.mem, $2.reg); }
    ;


/* ---- Control transfer: JMP, CALL, Jcc, JCXZ/JECXZ, LOOP, RET, INT (encode/control) ---- */

instruction
    : JMP expr                          { jmp_relative(cx, $2.num); }
    | JMP SHORT expr                    { jmp_short(cx, $3.num); }
    | JMP WORD expr                     { transfer_near(cx, XFER_JMP, SIZE_16, $3.num); }
    | JMP DWORD expr                    { transfer_near(cx, XFER_JMP, SIZE_32, $3.num); }
    | JMP reg16                         { transfer_reg(cx, XFER_JMP, SIZE_16, $2.reg); }
    | JMP reg32                         { transfer_reg(cx, XFER_JMP, SIZE_32, $2.reg); }
    | JMP mem_near                      { transfer_mem(cx, XFER_JMP, false, $2.mem); }
    | JMP FAR far_ptr                   { transfer_far(cx, XFER_JMP, $3.far); }
    | JMP mem_far                       { transfer_mem(cx, XFER_JMP, true, $2.mem); }
    | CALL expr                         { transfer_near(cx, XFER_CALL, SIZE_NONE, $2.num); }
    | CALL WORD expr                    { transfer_near(cx, XFER_CALL, SIZE_16, $3.num); }
    | CALL DWORD expr                   { transfer_near(cx, XFER_CALL, SIZE_32, $3.num); }
    | CALL reg16                        { transfer_reg(cx, XFER_CALL, SIZE_16, $2.reg); }
    | CALL reg32                        { transfer_reg(cx, XFER_CALL, SIZE_32, $2.reg); }
    | CALL mem_near                     { transfer_mem(cx, XFER_CALL, false, $2.mem); }
    | CALL FAR far_ptr                  { transfer_far(cx, XFER_CALL, $3.far); }
    | CALL mem_far                      { transfer_mem(cx, XFER_CALL, true, $2.mem); }
    | OP_JCC expr                       { jcc_relative(cx, $1.op, $2.num); }
    | OP_JCC SHORT expr                 { jcc_short(cx, $1.op, $3.num); }
    | OP_JCC WORD expr                  { jcc_near(cx, SIZE_16, $1.op, $3.num); }
    | OP_JCC DWORD expr                 { jcc_near(cx, SIZE_32, $1.op, $3.num); }
    | JCXZ expr                         { jcxz(cx, SIZE_16, $2.num); }
    | JECXZ expr                        { jcxz(cx, SIZE_32, $2.num); }
    | OP_LOOP expr                      { loop_relative(cx, $1.op, $2.num); }
    | OP_RET                            { ret_plain(cx, $1.op); }
    | OP_RET expr                       { ret_imm(cx, $1.op, $2.num); }
    | INT expr                          { int_imm(cx, $2.num); }
    ;


/* ---- Shifts and rotates (encode/shifts_bits) ---- */

instruction
    : OP_SHIFT reg8 ',' expr                { shift_by_count(cx, SIZE_8, mnemonic($1), rm_reg($2.reg), $4.num); }
    | OP_SHIFT reg16 ',' expr               { shift_by_count(cx, SIZE_16, mnemonic($1), rm_reg($2.reg), $4.num); }
    | OP_SHIFT reg32 ',' expr               { shift_by_count(cx, SIZE_32, mnemonic($1), rm_reg($2.reg), $4.num); }
    | OP_SHIFT mem_byte ',' expr            { shift_by_count(cx, SIZE_8, mnemonic($1), rm_mem($2.mem), $4.num); }
    | OP_SHIFT mem_word ',' expr            { shift_by_count(cx, SIZE_16, mnemonic($1), rm_mem($2.mem), $4.num); }
    | OP_SHIFT mem_dword ',' expr           { shift_by_count(cx, SIZE_32, mnemonic($1), rm_mem($2.mem), $4.num); }
    | OP_SHIFT reg8 ',' CL                  { digit_form(cx, RM_SHIFT_CL, SIZE_8, mnemonic($1), rm_reg($2.reg)); }
    | OP_SHIFT reg16 ',' CL                 { digit_form(cx, RM_SHIFT_CL, SIZE_16, mnemonic($1), rm_reg($2.reg)); }
    | OP_SHIFT reg32 ',' CL                 { digit_form(cx, RM_SHIFT_CL, SIZE_32, mnemonic($1), rm_reg($2.reg)); }
    | OP_SHIFT mem_byte ',' CL              { digit_form(cx, RM_SHIFT_CL, SIZE_8, mnemonic($1), rm_mem($2.mem)); }
    | OP_SHIFT mem_word ',' CL              { digit_form(cx, RM_SHIFT_CL, SIZE_16, mnemonic($1), rm_mem($2.mem)); }
    | OP_SHIFT mem_dword ',' CL             { digit_form(cx, RM_SHIFT_CL, SIZE_32, mnemonic($1), rm_mem($2.mem)); }
    ;

/* ---- Double shifts (encode/shifts_bits) ---- */

instruction
    : OP_SHXD reg16 ',' reg16 ',' expr      { rm_form(cx, RM_SHXD_IMM, SIZE_16, mnemonic($1), $4.reg, rm_reg($2.reg), $6.num); }
    | OP_SHXD reg32 ',' reg32 ',' expr      { rm_form(cx, RM_SHXD_IMM, SIZE_32, mnemonic($1), $4.reg, rm_reg($2.reg), $6.num); }
    | OP_SHXD dst_m16 reg16 ',' expr        { rm_form(cx, RM_SHXD_IMM, SIZE_16, mnemonic($1), $3.reg, rm_mem($2.mem), $5.num); }
    | OP_SHXD dst_m32 reg32 ',' expr        { rm_form(cx, RM_SHXD_IMM, SIZE_32, mnemonic($1), $3.reg, rm_mem($2.mem), $5.num); }
    | OP_SHXD reg16 ',' reg16 ',' CL        { rm_form(cx, RM_SHXD_CL, SIZE_16, mnemonic($1), $4.reg, rm_reg($2.reg)); }
    | OP_SHXD reg32 ',' reg32 ',' CL        { rm_form(cx, RM_SHXD_CL, SIZE_32, mnemonic($1), $4.reg, rm_reg($2.reg)); }
    | OP_SHXD dst_m16 reg16 ',' CL          { rm_form(cx, RM_SHXD_CL, SIZE_16, mnemonic($1), $3.reg, rm_mem($2.mem)); }
    | OP_SHXD dst_m32 reg32 ',' CL          { rm_form(cx, RM_SHXD_CL, SIZE_32, mnemonic($1), $3.reg, rm_mem($2.mem)); }
    ;

/* ---- Bit tests (encode/shifts_bits) ---- */

instruction
    : OP_BT reg16 ',' reg16                 { rm_form(cx, RM_BT_REG, SIZE_16, mnemonic($1), $4.reg, rm_reg($2.reg)); }
    | OP_BT dst_m16 reg16                   { rm_form(cx, RM_BT_REG, SIZE_16, mnemonic($1), $3.reg, rm_mem($2.mem)); }
    | OP_BT reg32 ',' reg32                 { rm_form(cx, RM_BT_REG, SIZE_32, mnemonic($1), $4.reg, rm_reg($2.reg)); }
    | OP_BT dst_m32 reg32                   { rm_form(cx, RM_BT_REG, SIZE_32, mnemonic($1), $3.reg, rm_mem($2.mem)); }
    | OP_BT reg16 ',' expr                  { digit_form(cx, RM_BT_IMM, SIZE_16, mnemonic($1), rm_reg($2.reg), $4.num); }
    | OP_BT mem_word ',' expr               { digit_form(cx, RM_BT_IMM, SIZE_16, mnemonic($1), rm_mem($2.mem), $4.num); }
    | OP_BT reg32 ',' expr                  { digit_form(cx, RM_BT_IMM, SIZE_32, mnemonic($1), rm_reg($2.reg), $4.num); }
    | OP_BT mem_dword ',' expr              { digit_form(cx, RM_BT_IMM, SIZE_32, mnemonic($1), rm_mem($2.mem), $4.num); }
    ;

/* ---- Bit scans (encode/shifts_bits); CMOVcc, LAR and LSL (encode/moves, encode/system) ---- */

instruction
    : OP_BITSCAN reg16 ',' reg16            { rm_form(cx, RM_BITSCAN, SIZE_16, mnemonic($1), $2.reg, rm_reg($4.reg)); }
    | OP_BITSCAN reg16 ',' src_m16          { rm_form(cx, RM_BITSCAN, SIZE_16, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_BITSCAN reg32 ',' reg32            { rm_form(cx, RM_BITSCAN, SIZE_32, mnemonic($1), $2.reg, rm_reg($4.reg)); }
    | OP_BITSCAN reg32 ',' src_m32          { rm_form(cx, RM_BITSCAN, SIZE_32, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_CMOV reg16 ',' reg16               { rm_form(cx, RM_CMOV, SIZE_16, mnemonic($1), $2.reg, rm_reg($4.reg)); }
    | OP_CMOV reg32 ',' reg32               { rm_form(cx, RM_CMOV, SIZE_32, mnemonic($1), $2.reg, rm_reg($4.reg)); }
    | OP_CMOV reg16 ',' src_m16             { rm_form(cx, RM_CMOV, SIZE_16, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_CMOV reg32 ',' src_m32             { rm_form(cx, RM_CMOV, SIZE_32, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    ;

/* ---- MOVSX/MOVZX (encode/moves); SETcc (encode/shifts_bits) ---- */

instruction
    : OP_MOVX reg16 ',' reg8                { rm_form(cx, RM_MOVX_BYTE, SIZE_16, mnemonic($1), $2.reg, rm_reg($4.reg)); }
    | OP_MOVX reg32 ',' reg8                { rm_form(cx, RM_MOVX_BYTE, SIZE_32, mnemonic($1), $2.reg, rm_reg($4.reg)); }
    | OP_MOVX reg32 ',' reg16               { rm_form(cx, RM_MOVX_WORD, SIZE_32, mnemonic($1), $2.reg, rm_reg($4.reg)); }
    | OP_MOVX reg16 ',' mem_byte            { rm_form(cx, RM_MOVX_BYTE, SIZE_16, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_MOVX reg32 ',' mem_byte            { rm_form(cx, RM_MOVX_BYTE, SIZE_32, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_MOVX reg32 ',' mem_word            { rm_form(cx, RM_MOVX_WORD, SIZE_32, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_SETCC reg8                         { digit_form(cx, RM_SETCC, SIZE_8, mnemonic($1), rm_reg($2.reg)); }
    | OP_SETCC src_m8                       { digit_form(cx, RM_SETCC, SIZE_8, mnemonic($1), rm_mem($2.mem)); }
    ;

/* ---- Exchanges and BSWAP (encode/moves) ---- */

instruction
    : OP_XCHGADD reg8 ',' reg8              { rm_form(cx, RM_XCHGADD, SIZE_8, mnemonic($1), $4.reg, rm_reg($2.reg)); }
    | OP_XCHGADD reg16 ',' reg16            { rm_form(cx, RM_XCHGADD, SIZE_16, mnemonic($1), $4.reg, rm_reg($2.reg)); }
    | OP_XCHGADD reg32 ',' reg32            { rm_form(cx, RM_XCHGADD, SIZE_32, mnemonic($1), $4.reg, rm_reg($2.reg)); }
    | OP_XCHGADD dst_m8 reg8                { rm_form(cx, RM_XCHGADD, SIZE_8, mnemonic($1), $3.reg, rm_mem($2.mem)); }
    | OP_XCHGADD dst_m16 reg16              { rm_form(cx, RM_XCHGADD, SIZE_16, mnemonic($1), $3.reg, rm_mem($2.mem)); }
    | OP_XCHGADD dst_m32 reg32              { rm_form(cx, RM_XCHGADD, SIZE_32, mnemonic($1), $3.reg, rm_mem($2.mem)); }
    | CMPXCHG8B src_m64                     { digit_form(cx, RM_CMPXCHG8B, SIZE_NONE, mnemonic($1), rm_mem($2.mem)); }
    | BSWAP reg32                           { reg_opcode_form(cx, OPC_BSWAP, SIZE_32, $2.reg); }
    ;

/* ---- LEA and the far-pointer loads (encode/moves) ---- */

instruction
    : LEA reg16 ',' mem_any                 { rm_form(cx, RM_LEA, SIZE_16, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | LEA reg32 ',' mem_any                 { rm_form(cx, RM_LEA, SIZE_32, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_LDS reg16 ',' src_mfar             { rm_form(cx, RM_LDS, SIZE_16, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_LDS reg32 ',' src_mfar             { rm_form(cx, RM_LDS, SIZE_32, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_LFS reg16 ',' src_mfar             { rm_form(cx, RM_LFS, SIZE_16, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | OP_LFS reg32 ',' src_mfar             { rm_form(cx, RM_LFS, SIZE_32, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    ;

/* ---- The stack: PUSH and POP (encode/stack) ---- */

instruction
    : POP reg16                             { reg_opcode_form(cx, OPC_POP_REG, SIZE_16, $2.reg); }
    | POP reg32                             { reg_opcode_form(cx, OPC_POP_REG, SIZE_32, $2.reg); }
    | POP mem_any                           { digit_form(cx, RM_POP_MEM, SIZE_NONE, mnemonic($1), rm_mem($2.mem)); }
    | POP mem_word                          { digit_form(cx, RM_POP_MEM, SIZE_16, mnemonic($1), rm_mem($2.mem)); }
    | POP mem_dword                         { digit_form(cx, RM_POP_MEM, SIZE_32, mnemonic($1), rm_mem($2.mem)); }
    | POP ES                                { pop_segment(cx, SEG_ES); }
    | POP SS                                { pop_segment(cx, SEG_SS); }
    | POP DS                                { pop_segment(cx, SEG_DS); }
    | POP FS                                { pop_segment(cx, SEG_FS); }
    | POP GS                                { pop_segment(cx, SEG_GS); }
    | PUSH reg16                            { reg_opcode_form(cx, OPC_PUSH_REG, SIZE_16, $2.reg); }
    | PUSH reg32                            { reg_opcode_form(cx, OPC_PUSH_REG, SIZE_32, $2.reg); }
    | PUSH mem_any                          { digit_form(cx, RM_PUSH_MEM, SIZE_NONE, mnemonic($1), rm_mem($2.mem)); }
    | PUSH mem_word                         { digit_form(cx, RM_PUSH_MEM, SIZE_16, mnemonic($1), rm_mem($2.mem)); }
    | PUSH mem_dword                        { digit_form(cx, RM_PUSH_MEM, SIZE_32, mnemonic($1), rm_mem($2.mem)); }
    | PUSH ES                               { push_segment(cx, SEG_ES); }
    | PUSH CS                               { push_segment(cx, SEG_CS); }
    | PUSH SS                               { push_segment(cx, SEG_SS); }
    | PUSH DS                               { push_segment(cx, SEG_DS); }
    | PUSH FS                               { push_segment(cx, SEG_FS); }
    | PUSH GS                               { push_segment(cx, SEG_GS); }
    | PUSH expr                             { push_immediate(cx, SIZE_NONE, $2.num); }
    | PUSH WORD expr                        { push_immediate(cx, SIZE_16, $3.num); }
    | PUSH DWORD expr                       { push_immediate(cx, SIZE_32, $3.num); }
    ;

/* ---- Port input and output (encode/io) ---- */

instruction
    : IN AL ',' DX                          { port_form(cx, PORT_IN_DX, SIZE_8); }
    | IN AX ',' DX                          { port_form(cx, PORT_IN_DX, SIZE_16); }
    | IN EAX ',' DX                         { port_form(cx, PORT_IN_DX, SIZE_32); }
    | IN AL ',' expr                        { port_form(cx, PORT_IN_IMM, SIZE_8, $4.num); }
    | IN AX ',' expr                        { port_form(cx, PORT_IN_IMM, SIZE_16, $4.num); }
    | IN EAX ',' expr                       { port_form(cx, PORT_IN_IMM, SIZE_32, $4.num); }
    | OUT DX ',' AL                         { port_form(cx, PORT_OUT_DX, SIZE_8); }
    | OUT DX ',' AX                         { port_form(cx, PORT_OUT_DX, SIZE_16); }
    | OUT DX ',' EAX                        { port_form(cx, PORT_OUT_DX, SIZE_32); }
    | OUT expr ',' AL                       { port_form(cx, PORT_OUT_IMM, SIZE_8, $2.num); }
    | OUT expr ',' AX                       { port_form(cx, PORT_OUT_IMM, SIZE_16, $2.num); }
    | OUT expr ',' EAX                      { port_form(cx, PORT_OUT_IMM, SIZE_32, $2.num); }
    ;

/* ---- String instructions and their repeat prefixes (encode/strings) ---- */

rep_opt
    : REP                                   { rep_prefix(cx); }
    | %empty
    ;

repcc_opt
    : REPE                                  { rep_prefix(cx); }
    | REPNE                                 { repne_prefix(cx); }
    | %empty
    ;

instruction
    : rep_opt OP_STR_B                      { string_form(cx, SIZE_8, mnemonic($2)); }
    | rep_opt OP_STR_W                      { string_form(cx, SIZE_16, mnemonic($2)); }
    | rep_opt OP_STR_D                      { string_form(cx, SIZE_32, mnemonic($2)); }
    | repcc_opt OP_CMPS_B                   { string_form(cx, SIZE_8, mnemonic($2)); }
    | repcc_opt OP_CMPS_W                   { string_form(cx, SIZE_16, mnemonic($2)); }
    | repcc_opt OP_CMPS_D                   { string_form(cx, SIZE_32, mnemonic($2)); }
    ;

/* ---- ENTER (encode/stack), BOUND (encode/control), ARPL (encode/system) ---- */

instruction
    : ENTER expr ',' expr                   { enter_frame(cx, $2.num, $4.num); }
    | BOUND reg16 ',' src_m32               { rm_form(cx, RM_BOUND, SIZE_16, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | BOUND reg32 ',' src_m64               { rm_form(cx, RM_BOUND, SIZE_32, mnemonic($1), $2.reg, rm_mem($4.mem)); }
    | ARPL reg16 ',' reg16                  { rm_form(cx, RM_ARPL, SIZE_NONE, mnemonic($1), $4.reg, rm_reg($2.reg)); }
    | ARPL dst_m16 reg16                    { rm_form(cx, RM_ARPL, SIZE_NONE, mnemonic($1), $3.reg, rm_mem($2.mem)); }
    ;


/* ---- Floating-point instructions (encode/fpu) ---- */

instruction
    : FOP_NOARG                         { fpu_bare(cx, FPU_NOARG, mnemonic($1)); }
    | FOP_CLEX                          { fpu_bare(cx, FPU_CLEX, mnemonic($1)); }
    | FOP_NCLEX                         { fpu_bare(cx, FPU_NCLEX, mnemonic($1)); }
    | FOP_COMPP                         { fpu_bare(cx, FPU_COMPP, mnemonic($1)); }
    | FSTSW AX                          { fpu_bare(cx, FPU_STSW_AX, mnemonic($1)); }
    | FNSTSW AX                         { fpu_bare(cx, FPU_NSTSW_AX, mnemonic($1)); }
    | FOP_ARITH mem_dword               { fpu_mem(cx, FPU_ARITH_M32, mnemonic($1), $2.mem); }
    | FOP_ARITH mem_qword               { fpu_mem(cx, FPU_ARITH_M64, mnemonic($1), $2.mem); }
    | FOP_ARITH st_reg ',' st_reg       { fpu_pair(cx, FPU_PAIR_ARITH, mnemonic($1), $2.reg, $4.reg); }
    | FOP_ARITHP                        { fpu_reg(cx, FPU_ARITHP_ST, mnemonic($1), 1); }
    | FOP_ARITHP st_reg ',' st_reg      { fpu_pair(cx, FPU_PAIR_ARITHP, mnemonic($1), $2.reg, $4.reg); }
    | FOP_IARITH mem_word               { fpu_mem(cx, FPU_IARITH_M16, mnemonic($1), $2.mem); }
    | FOP_IARITH mem_dword              { fpu_mem(cx, FPU_IARITH_M32, mnemonic($1), $2.mem); }
    | FOP_BCD src_m80                   { fpu_mem(cx, FPU_BCD_M80, mnemonic($1), $2.mem); }
    | FOP_FCMOV st_reg ',' st_reg       { fpu_pair(cx, FPU_PAIR_FCMOV, mnemonic($1), $2.reg, $4.reg); }
    | FOP_COM mem_dword                 { fpu_mem(cx, FPU_COM_M32, mnemonic($1), $2.mem); }
    | FOP_COM mem_qword                 { fpu_mem(cx, FPU_COM_M64, mnemonic($1), $2.mem); }
    | FOP_COM st_reg                    { fpu_reg(cx, FPU_COM_ST, mnemonic($1), $2.reg); }
    | FOP_COM                           { fpu_reg(cx, FPU_COM_ST, mnemonic($1), 1); }
    | FOP_COMI st_reg ',' st_reg        { fpu_pair(cx, FPU_PAIR_COMI, mnemonic($1), $2.reg, $4.reg); }
    | FFREE st_reg                      { fpu_reg(cx, FPU_FFREE_ST, mnemonic($1), $2.reg); }
    | FOP_ILD mem_word                  { fpu_mem(cx, FPU_ILD_M16, mnemonic($1), $2.mem); }
    | FOP_ILD mem_dword                 { fpu_mem(cx, FPU_ILD_M32, mnemonic($1), $2.mem); }
    | FOP_ILD mem_qword                 { fpu_mem(cx, FPU_ILD_M64, mnemonic($1), $2.mem); }
    | FIST mem_word                     { fpu_mem(cx, FPU_FIST_M16, mnemonic($1), $2.mem); }
    | FIST mem_dword                    { fpu_mem(cx, FPU_FIST_M32, mnemonic($1), $2.mem); }
    | FOP_LD mem_dword                  { fpu_mem(cx, FPU_LD_M32, mnemonic($1), $2.mem); }
    | FOP_LD mem_qword                  { fpu_mem(cx, FPU_LD_M64, mnemonic($1), $2.mem); }
    | FOP_LD mem_tbyte                  { fpu_mem(cx, FPU_LD_M80, mnemonic($1), $2.mem); }
    | FOP_LD st_reg                     { fpu_reg(cx, FPU_LD_ST, mnemonic($1), $2.reg); }
    | FOP_CW src_m16                    { fpu_mem(cx, FPU_CW_M16, mnemonic($1), $2.mem); }
    | FOP_ENV mem_any                   { fpu_mem(cx, FPU_ENV_M, mnemonic($1), $2.mem); }
    | FOP_ENVW mem_any                  { fpu_mem(cx, FPU_ENVW_M, mnemonic($1), $2.mem); }
    | FST mem_dword                     { fpu_mem(cx, FPU_ST_M32, mnemonic($1), $2.mem); }
    | FST mem_qword                     { fpu_mem(cx, FPU_ST_M64, mnemonic($1), $2.mem); }
    | FST st_reg                        { fpu_reg(cx, FPU_ST_ST, mnemonic($1), $2.reg); }
    | FSTCW src_m16                     { fpu_mem(cx, FPU_STCW_M16, mnemonic($1), $2.mem); }
    | FSTSW src_m16                     { fpu_mem(cx, FPU_STSW_M16, mnemonic($1), $2.mem); }
    | FNSTSW src_m16                    { fpu_mem(cx, FPU_NSTSW_M16, mnemonic($1), $2.mem); }
    | FOP_UCOM st_reg                   { fpu_reg(cx, FPU_UCOM_ST, mnemonic($1), $2.reg); }
    | FOP_UCOM                          { fpu_reg(cx, FPU_UCOM_ST, mnemonic($1), 1); }
    ;


/* ---- System: descriptor tables and system registers (encode/system) ---- */

instruction
    : OP_DESC mem_any                           { descriptor_table(cx, $1.op, $2.mem); }
    | OP_SYSREG reg16                           { system_register_reg(cx, $1.op, $1.ext, $2.reg); }
    | OP_SYSREG src_m16                         { system_register_mem(cx, $1.op, $1.ext, $2.mem); }
    /* ---- Moves with control, debug, test, segment and MMX registers (encode/moves) ---- */
    | MOV cr_reg ',' reg32                      { special_move_reg(cx, MOVE_TO_CR, $2.reg, $4.reg); }
    | MOV reg32 ',' cr_reg                      { special_move_reg(cx, MOVE_FROM_CR, $4.reg, $2.reg); }
    | MOV dr_reg ',' reg32                      { special_move_reg(cx, MOVE_TO_DR, $2.reg, $4.reg); }
    | MOV reg32 ',' dr_reg                      { special_move_reg(cx, MOVE_FROM_DR, $4.reg, $2.reg); }
    | MOV tr_reg ',' reg32                      { special_move_reg(cx, MOVE_TO_TR, $2.reg, $4.reg); }
    | MOV reg32 ',' tr_reg                      { special_move_reg(cx, MOVE_FROM_TR, $4.reg, $2.reg); }
    | MOV sreg ',' reg16                        { special_move_reg(cx, MOVE_TO_SREG, $2.reg, $4.reg); }
    | MOV reg16 ',' sreg                        { special_move_reg(cx, MOVE_FROM_SREG, $4.reg, $2.reg); }
    | MOV sreg ',' src_m16                      { special_move_mem(cx, MOVE_TO_SREG, $2.reg, $4.mem); }
    | MOV dst_m16 sreg                          { special_move_mem(cx, MOVE_FROM_SREG, $3.reg, $2.mem); }
    | MOVD mmx_reg ',' reg32                    { special_move_reg(cx, MOVE_TO_MMX_D, $2.reg, $4.reg); }
    | MOVD mmx_reg ',' src_m32                  { special_move_mem(cx, MOVE_TO_MMX_D, $2.reg, $4.mem); }
    | MOVD reg32 ',' mmx_reg                    { special_move_reg(cx, MOVE_FROM_MMX_D, $4.reg, $2.reg); }
    | MOVD dst_m32 mmx_reg                      { special_move_mem(cx, MOVE_FROM_MMX_D, $3.reg, $2.mem); }
    | MOVQ mmx_reg ',' mmx_reg                  { special_move_reg(cx, MOVE_TO_MMX_Q, $2.reg, $4.reg); }
    | MOVQ mmx_reg ',' src_m64                  { special_move_mem(cx, MOVE_TO_MMX_Q, $2.reg, $4.mem); }
    | MOVQ dst_m64 mmx_reg                      { special_move_mem(cx, MOVE_FROM_MMX_Q, $3.reg, $2.mem); }
    /* ---- MMX (encode/mmx) ---- */
    | OP_MMX mmx_reg ',' mmx_reg                { mmx_op_reg(cx, $1.op, $2.reg, $4.reg); }
    | OP_MMX mmx_reg ',' src_m64                { mmx_op_mem(cx, $1.op, $2.reg, $4.mem); }
    | OP_MMXSHIFT mmx_reg ',' mmx_reg           { mmx_op_reg(cx, $1.op, $2.reg, $4.reg); }
    | OP_MMXSHIFT mmx_reg ',' src_m64           { mmx_op_mem(cx, $1.op, $2.reg, $4.mem); }
    | OP_MMXSHIFT mmx_reg ',' expr              { mmx_shift_imm(cx, $1.op, $1.ext, $2.reg, $4.num); }
    ;

%%

static void parse(Context& cx) {
    std::optional<RunEnd> ended;
    yyparse(cx, ended);
    if (ended) throw *ended;
}

void parse_chunk(Context& cx) {
    cx.reader = {};
    parse(cx);
}

int32_t parse_prefix(Context& cx, int32_t first_noted_line) {
    if (first_noted_line <= 1) return 0;  // notes from the first line on: nothing to parse
    cx.reader = {0, first_noted_line, false, 0};
    parse(cx);
    cx.reader.notes_line = 0;
    return cx.reader.line_read;
}

void parse_source(Context& cx) {
    cx.reader = {};
    parse(cx);
    pass_done(cx, cx.reader.line_read);
}

void parse_rest(Context& cx, int32_t line_pending) {
    cx.reader = {line_pending, 0, true, 0};
    parse(cx);
    pass_done(cx, cx.reader.line_read);
}

// ---- Bison's parser, as the notes and their walk take it ----
// The walk of the notes (parse/notes.h) runs the parser's actions without the parser, so
// it depends on how Bison's generated parser keeps its tables and stacks. These lines are the only
// ones of the notes and the walk that name them; cmake/grammar_walk.cmake stops the build when
// the generated parser does not have each of them as these lines take it.

// Token kinds are numbered up to YYMAXUTOK, rules from 1 to YYNRULES. The lookups are made once,
// as the first run starts (even when two runs start at the same time on two threads, a
// function's static is made once and the other waits for it), and only read after.
const Notes::Lookups& Notes::lookups() {
    static const struct Tables {
        uint8_t shift_class[YYMAXUTOK + 1] = {};
        bool no_effect[YYNRULES + 1] = {};
        bool every_rule[YYNRULES + 1] = {};
        Lookups lookups = {shift_class, no_effect, every_rule};
        Tables() {
            learn_shift_classes(shift_class);
            // A rule of one symbol without an action leaves the value stack as it was.
            static const int with_action[] = {
#include "grammar_action_rules.inc"
            };
            for (int r = 0; r <= YYNRULES; r++) no_effect[r] = yyr2[r] == 1;
            for (int r : with_action) no_effect[r] = false;
            for (bool& r : every_rule) r = true;
        }
    } tables;
    return tables.lookups;
}
// The parser refuses, as bad syntax, the push that would make its stacks YYMAXDEPTH entries deep.
const int32_t grammar_max_depth = YYMAXDEPTH;
int grammar_rule_length(int rule) { return yyr2[rule]; }

// The cases are Bison's own action code, taken from the generated parser: they read the symbols
// at yyvsp and set yyval, which holds the first symbol's value before the action ('$$ = $1').
bool grammar_reduce(Context& cx, int rule, SemValue*& top) {
    SemValue* yyvsp = top;
    int yylen = yyr2[rule];
    SemValue yyval = yyvsp[1 - yylen];
#undef YYACCEPT
#define YYACCEPT return false
    switch (rule) {
#include "grammar_actions.inc"
    default:
        break;
    }
    top = yyvsp - yylen;
    *++top = yyval;
    return true;
}
