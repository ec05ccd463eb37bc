// The x87 instructions. Every form is an escape opcode 0xD8..0xDF (some with the wait byte 0x9B
// in front) and a second byte: a fixed byte, a ModRM naming a stack register, or a ModRM with a
// memory operand. The mnemonic token's op and ext fill in the escape byte or the reg digit, so
// each form below is one row of data shared by all the members of a mnemonic group. The
// mnemonics and what their numbers mean: isa/fpu.def.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "encode/forms.h"

enum FpuForm : uint8_t {
    // Two fixed bytes, no operand.
    FPU_NOARG,     // D9 op
    FPU_CLEX,      // 9B DB op
    FPU_NCLEX,     // DB op
    FPU_COMPP,     // op ext
    FPU_STSW_AX,   // 9B DF E0
    FPU_NSTSW_AX,  // DF E0
    // A stack register in ModRM.rm.
    FPU_ARITH_TO_ST0,  // D8 /op       ST(0) <- ST(0) op ST(i)
    FPU_ARITH_TO_STI,  // DC /op'      ST(i) <- ST(i) op ST(0), reversed digits exchanged
    FPU_ARITHP_ST,     // DE /op
    FPU_FCMOV_ST,      // DA+op /ext
    FPU_COM_ST,        // D8 /op
    FPU_COMI_ST,       // op /ext
    FPU_FFREE_ST,      // DD /0
    FPU_LD_ST,         // D9 /op
    FPU_ST_ST,         // DD /2
    FPU_UCOM_ST,       // op /ext
    // A memory operand.
    FPU_ARITH_M32,
    FPU_ARITH_M64,
    FPU_IARITH_M16,
    FPU_IARITH_M32,
    FPU_BCD_M80,
    FPU_COM_M32,
    FPU_COM_M64,
    FPU_ILD_M16,
    FPU_ILD_M32,
    FPU_ILD_M64,
    FPU_FIST_M16,
    FPU_FIST_M32,
    FPU_LD_M32,
    FPU_LD_M64,
    FPU_LD_M80,
    FPU_CW_M16,
    FPU_ENV_M,
    FPU_ENVW_M,
    FPU_ST_M32,
    FPU_ST_M64,
    FPU_STCW_M16,
    FPU_STSW_M16,
    FPU_NSTSW_M16,
    FPU_FORM_COUNT
};

// The groups whose two stack-register operands must include ST(0).
enum FpuPair : uint8_t { FPU_PAIR_ARITH, FPU_PAIR_ARITHP, FPU_PAIR_FCMOV, FPU_PAIR_COMI };

// mnemonic is what the mnemonic's row gives (its op and ext; ignored by forms that use neither).
void fpu_bare(Context& cx, FpuForm form, Mnemonic mnemonic);
void fpu_reg(Context& cx, FpuForm form, Mnemonic mnemonic, int st);
void fpu_mem(Context& cx, FpuForm form, Mnemonic mnemonic, const MemOperand& m);
// i and j are the first and second stack registers as written.
void fpu_pair(Context& cx, FpuPair pair, Mnemonic mnemonic, int i, int j);
