/* The grammar of the source language. Every action is one call: the modules under encode/,
   parse/ and symbols/ do the work, so this file reads as the language's definition. */

%code requires {
#include "parse/semvalue.h"
}

%code {
#include "diag/diag.h"
#include "driver/state.h"
#include "encode/emit.h"
#include "encode/control.h"
#include "encode/fpu.h"
#include "encode/integer.h"
#include "encode/integer_ext.h"
#include "encode/system_mmx.h"
#include "parse/data.h"
#include "parse/statements.h"
#include "parse/expr.h"
#include "parse/operands.h"
#include "parse/parser.h"
#include "scan/scanner.h"
#include "symbols/macros.h"

static int yylex() {
    int kind = next_token();
    yylval = token_value;
    return kind;
}

static void yyerror(const char*) { syntax_error(); }
}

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
    : IDENT ':' labels                  { define_label($1.str); }
    | %empty
    ;

instr_stmt
    : lock_opt instruction
    | %empty
    ;

lock_opt
    : LOCK                              { emit_byte(0xF0); }
    | %empty
    ;

dot_directive
    : USE16                             { set_default_size(false); }
    | USE32                             { set_default_size(true); }
    | OFFSET expr                       { location_counter = $2.num; }
    | END                               { YYACCEPT; }
    ;

equ_def
    : IDENT EQU EQUTEXT                 { macro_define($1.str, $3.str); }
    ;

/* ---- Data definitions ---- */

data_label
    : IDENT                             { define_label($1.str); }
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
    : db_head expr                      { emit_imm8($2.num); }
    | db_head STRING                    { emit_string($2.str); }
    | db_head expr DUP '(' expr ')'     { dup_imm8($2.num, $5.num); }
    ;

dw_list
    : dw_head expr                      { emit_imm16($2.num); }
    | dw_head STRING                    { emit_string_words($2.str); }
    | dw_head expr DUP '(' expr ')'     { dup_imm16($2.num, $5.num); }
    ;

dd_list
    : dd_head expr                      { emit_imm32($2.num); }
    | dd_head fexpr                     { emit_real4($2.real); }
    | dd_head expr DUP '(' expr ')'     { dup_imm32($2.num, $5.num); }
    | dd_head expr DUP '(' fexpr ')'    { dup_real4($2.num, $5.real); }
    ;

dq_list
    : dq_head fexpr                     { emit_real8($2.real); }
    | dq_head expr DUP '(' fexpr ')'    { dup_real8($2.num, $5.real); }
    ;

df_list
    : df_head far_ptr                   { emit_far_pointer($2.far); }
    | df_head expr DUP '(' far_ptr ')'  { dup_far_pointer($2.num, $5.far); }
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
    | div_head primary                  { $$.num = expr_div($1.num, $2.num); }
    | mul_expr '%' primary              { $$.num = expr_mod($1.num, $3.num); }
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
    | IDENT                             { $$.num = label_value_of($1.str); }
    | '#' IDENT                         { $$.num = label_file_offset_of($2.str); }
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
    | fterm '/' fprimary                { $$.real = real_div($1.real, $3.real); }
    | fterm '/' primary                 { $$.real = real_div($1.real, $3.num); }
    | div_head fprimary                 { $$.real = real_div($1.num, $2.real); }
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
    | ST '(' expr ')'                   { $$.reg = st_index($3.num); }
    ;

/* ---- Memory operands ---- */

seg_override
    : ES ':'                            { emit_byte(0x26); }
    | CS ':'                            { emit_byte(0x2E); }
    | SS ':'                            { emit_byte(0x36); }
    | DS ':'                            { emit_byte(0x3E); }
    | FS ':'                            { emit_byte(0x64); }
    | GS ':'                            { emit_byte(0x65); }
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
    : expr                              { $$.mem = address_direct($1.num); }
    | index16 disp_opt                  { $$.mem = address16_one($1.reg, $2.num); }
    | base16 disp_opt                   { $$.mem = address16_one($1.reg, $2.num); }
    | index16 '+' base16 disp_opt       { $$.mem = address16_pair($3.reg, $1.reg, $4.num); }
    | base16 '+' index16 disp_opt       { $$.mem = address16_pair($1.reg, $3.reg, $4.num); }
    | reg32 disp_opt                    { $$.mem = address32_one($1.reg, $2.num); }
    | scaled32 disp_opt                 { $$.mem = address32_scaled($1.scaled, $2.num); }
    | reg32 '+' reg32 disp_opt          { $$.mem = address32_pair($1.reg, $3.reg, $4.num); }
    | scaled32 '+' reg32 disp_opt       { $$.mem = address32_scaled_base($1.scaled, $3.reg, $4.num); }
    | reg32 '+' scaled32 disp_opt       { $$.mem = address32_scaled_base($3.scaled, $1.reg, $4.num); }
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
    : reg32 scale                       { $$.scaled = scaled_index($1.reg, $2.num); }
    | mul_head reg32                    { $$.scaled = scaled_index($2.reg, $1.num); }
    ;

disp_opt
    : '+' expr                          { $$.num = $2.num; }
    | '-' expr                          { $$.num = expr_sub(0, $2.num); }
    | %empty                            { $$.num = 0; }
    ;

/* ---- Integer instructions I: operand-less groups, ALU, INC/DEC, unary group, IMUL, MOV, TEST, XCHG ---- */

instruction
    : OP_NOARG                          { emit_byte($1.op); }
    ;

/* ---- end of integer instructions I ---- */


/* ---- Control transfer: JMP, CALL, Jcc, JCXZ/JECXZ, LOOP, RET, INT ---- */

/* ---- end of control transfer ---- */


/* ---- Integer instructions II: shifts, bit operations, CMOVcc/SETcc, exchanges, PUSH/POP, IN/OUT, strings ---- */

/* ---- end of integer instructions II ---- */


/* ---- Floating-point instructions ---- */

instruction
    : FOP_NOARG                         { fpu_bare(FPU_NOARG, $1); }
    | FOP_CLEX                          { fpu_bare(FPU_CLEX, $1); }
    | FOP_NCLEX                         { fpu_bare(FPU_NCLEX, $1); }
    | FOP_COMPP                         { fpu_bare(FPU_COMPP, $1); }
    | FSTSW AX                          { fpu_bare(FPU_STSW_AX, $1); }
    | FNSTSW AX                         { fpu_bare(FPU_NSTSW_AX, $1); }
    | FOP_ARITH mem_dword               { fpu_mem(FPU_ARITH_M32, $1, $2.mem); }
    | FOP_ARITH mem_qword               { fpu_mem(FPU_ARITH_M64, $1, $2.mem); }
    | FOP_ARITH st_reg ',' st_reg       { fpu_pair(FPU_PAIR_ARITH, $1, $2.reg, $4.reg); }
    | FOP_ARITHP                        { fpu_reg(FPU_ARITHP_ST, $1, 1); }
    | FOP_ARITHP st_reg ',' st_reg      { fpu_pair(FPU_PAIR_ARITHP, $1, $2.reg, $4.reg); }
    | FOP_IARITH mem_word               { fpu_mem(FPU_IARITH_M16, $1, $2.mem); }
    | FOP_IARITH mem_dword              { fpu_mem(FPU_IARITH_M32, $1, $2.mem); }
    | FOP_BCD src_m80                   { fpu_mem(FPU_BCD_M80, $1, $2.mem); }
    | FOP_FCMOV st_reg ',' st_reg       { fpu_pair(FPU_PAIR_FCMOV, $1, $2.reg, $4.reg); }
    | FOP_COM mem_dword                 { fpu_mem(FPU_COM_M32, $1, $2.mem); }
    | FOP_COM mem_qword                 { fpu_mem(FPU_COM_M64, $1, $2.mem); }
    | FOP_COM st_reg                    { fpu_reg(FPU_COM_ST, $1, $2.reg); }
    | FOP_COM                           { fpu_reg(FPU_COM_ST, $1, 1); }
    | FOP_COMI st_reg ',' st_reg        { fpu_pair(FPU_PAIR_COMI, $1, $2.reg, $4.reg); }
    | FFREE st_reg                      { fpu_reg(FPU_FFREE_ST, $1, $2.reg); }
    | FOP_ILD mem_word                  { fpu_mem(FPU_ILD_M16, $1, $2.mem); }
    | FOP_ILD mem_dword                 { fpu_mem(FPU_ILD_M32, $1, $2.mem); }
    | FOP_ILD mem_qword                 { fpu_mem(FPU_ILD_M64, $1, $2.mem); }
    | FIST mem_word                     { fpu_mem(FPU_FIST_M16, $1, $2.mem); }
    | FIST mem_dword                    { fpu_mem(FPU_FIST_M32, $1, $2.mem); }
    | FOP_LD mem_dword                  { fpu_mem(FPU_LD_M32, $1, $2.mem); }
    | FOP_LD mem_qword                  { fpu_mem(FPU_LD_M64, $1, $2.mem); }
    | FOP_LD mem_tbyte                  { fpu_mem(FPU_LD_M80, $1, $2.mem); }
    | FOP_LD st_reg                     { fpu_reg(FPU_LD_ST, $1, $2.reg); }
    | FOP_CW src_m16                    { fpu_mem(FPU_CW_M16, $1, $2.mem); }
    | FOP_ENV mem_any                   { fpu_mem(FPU_ENV_M, $1, $2.mem); }
    | FOP_ENVW mem_any                  { fpu_mem(FPU_ENVW_M, $1, $2.mem); }
    | FST mem_dword                     { fpu_mem(FPU_ST_M32, $1, $2.mem); }
    | FST mem_qword                     { fpu_mem(FPU_ST_M64, $1, $2.mem); }
    | FST st_reg                        { fpu_reg(FPU_ST_ST, $1, $2.reg); }
    | FSTCW src_m16                     { fpu_mem(FPU_STCW_M16, $1, $2.mem); }
    | FSTSW src_m16                     { fpu_mem(FPU_STSW_M16, $1, $2.mem); }
    | FNSTSW src_m16                    { fpu_mem(FPU_NSTSW_M16, $1, $2.mem); }
    | FOP_UCOM st_reg                   { fpu_reg(FPU_UCOM_ST, $1, $2.reg); }
    | FOP_UCOM                          { fpu_reg(FPU_UCOM_ST, $1, 1); }
    ;

/* ---- end of floating-point instructions ---- */


/* ---- System and MMX instructions ---- */

/* ---- end of system and MMX instructions ---- */

%%

void parse_source() { yyparse(); }
