// Where a real-mode instruction can go next: its length and the addresses the CPU may fetch from
// after it, which the debugger plants INT 3 at (v86 ignores the trap flag, so a step is made by
// breakpoints on every successor). Only the forms of 16-bit real mode are decoded: the default
// operand and address size 16, 66h and 67h switching to 32.

// Opcodes of one byte that take a ModRM byte.
const MODRM1 = new Set([
    0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B,
    0x20, 0x21, 0x22, 0x23, 0x28, 0x29, 0x2A, 0x2B, 0x30, 0x31, 0x32, 0x33, 0x38, 0x39, 0x3A, 0x3B,
    0x62, 0x63, 0x69, 0x6B, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B,
    0x8C, 0x8D, 0x8E, 0x8F, 0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xD0, 0xD1, 0xD2, 0xD3,
    0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xF6, 0xF7, 0xFE, 0xFF,
]);
// Opcodes of one byte followed by an 8-bit immediate (besides ModRM where they have one).
const IMM8 = new Set([0x04, 0x0C, 0x14, 0x1C, 0x24, 0x2C, 0x34, 0x3C, 0x6A, 0x6B, 0x70, 0x71, 0x72, 0x73,
    0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x82, 0x83, 0xA8,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xC0, 0xC1, 0xC6, 0xCD, 0xD4, 0xD5,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xEB]);
// Opcodes followed by an immediate of the operand size (2 or 4 bytes).
const IMMV = new Set([0x05, 0x0D, 0x15, 0x1D, 0x25, 0x2D, 0x35, 0x3D, 0x68, 0x69, 0x81, 0xA9,
    0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC7, 0xE8, 0xE9]);
const PREFIXES = new Set([0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3]);
// Two-byte opcodes (after 0Fh) without ModRM, and those with ModRM and an 8-bit immediate.
const NO_MODRM2 = new Set([0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x37,
    0x77, 0xA0, 0xA1, 0xA2, 0xA8, 0xA9, 0xAA, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF]);
const IMM8_2 = new Set([0x70, 0x71, 0x72, 0x73, 0xA4, 0xAC, 0xBA, 0xC2, 0xC4, 0xC5, 0xC6]);

// The length of a ModRM operand after its ModRM byte (displacement and SIB).
function modrmLength(bytes, at, address32) {
    const modrm = bytes[at], mod = modrm >> 6, rm = modrm & 7;
    if (mod === 3) return 1;
    if (!address32) return 1 + (mod === 1 ? 1 : mod === 2 || (mod === 0 && rm === 6) ? 2 : 0);
    let length = 1;
    if (rm === 4) {
        length++;
        if (mod === 0 && (bytes[at + 1] & 7) === 5) length += 4;
    }
    if (mod === 1) length += 1;
    else if (mod === 2 || (mod === 0 && rm === 5)) length += 4;
    return length;
}

const signed8 = b => (b << 24) >> 24;
const word = (bytes, at) => bytes[at] | bytes[at + 1] << 8;
const dword = (bytes, at) => (word(bytes, at) | word(bytes, at + 2) << 16) >>> 0;

// Decodes the instruction in `bytes` (read at the instruction's address, 16 bytes are enough):
// {length, opcode (0Fxx for two bytes), modrm, modrmAt, operand32, address32, segment (the
// override's register number or -1), rep, imm (the immediate or relative field's value), immAt}.
export function decode(bytes) {
    let i = 0, operand32 = false, address32 = false, segment = -1, rep = 0;
    for (; i < 15 && PREFIXES.has(bytes[i]); i++) {
        const p = bytes[i];
        if (p === 0x66) operand32 = true;
        else if (p === 0x67) address32 = true;
        else if (p === 0xF2 || p === 0xF3) rep = p;
        else if (p !== 0xF0) segment = { 0x26: 0, 0x2E: 1, 0x36: 2, 0x3E: 3, 0x64: 4, 0x65: 5 }[p];
    }
    const v = operand32 ? 4 : 2;
    let opcode = bytes[i++], modrmAt = -1, immAt = -1, immSize = 0;
    if (opcode === 0x0F) {
        const second = bytes[i++];
        opcode = 0x0F00 | second;
        if (second >= 0x80 && second <= 0x8F) { immAt = i; immSize = v; }
        else if (second === 0x38) { i++; modrmAt = i; }
        else if (second === 0x3A) { i++; modrmAt = i; immSize = 1; }
        else if (!NO_MODRM2.has(second)) { modrmAt = i; if (IMM8_2.has(second)) immSize = 1; }
    } else {
        if (MODRM1.has(opcode)) modrmAt = i;
        if (IMM8.has(opcode)) immSize = 1;
        else if (IMMV.has(opcode)) immSize = v;
        else if (opcode === 0xC2 || opcode === 0xCA) immSize = 2;
        else if (opcode === 0xC8) immSize = 3;
        else if (opcode === 0x9A || opcode === 0xEA) immSize = v + 2;
        else if (opcode >= 0xA0 && opcode <= 0xA3) immSize = address32 ? 4 : 2;
        if ((opcode === 0xF6 || opcode === 0xF7) && ((bytes[i] >> 3) & 7) < 2) immSize = opcode === 0xF6 ? 1 : v;
    }
    if (modrmAt >= 0) i = modrmAt + modrmLength(bytes, modrmAt, address32);
    if (immSize) { immAt = i; i += immSize; }
    const imm = immAt < 0 ? 0 : immSize === 1 ? bytes[immAt] : immSize === 2 ? word(bytes, immAt) : dword(bytes, immAt);
    return { length: i, opcode, modrm: modrmAt >= 0 ? bytes[modrmAt] : -1, modrmAt, operand32, address32, segment, rep,
             imm, immAt, immSize };
}

// The 16-bit effective address of a ModRM memory operand and its default segment register
// (0 ES, 1 CS, 2 SS, 3 DS, ...), from the registers r (ax, bx, ... as numbers).
function effectiveAddress(bytes, insn, r) {
    const at = insn.modrmAt, modrm = bytes[at], mod = modrm >> 6, rm = modrm & 7;
    if (insn.address32) {
        const regs = [r.eax, r.ecx, r.edx, r.ebx, r.esp, r.ebp, r.esi, r.edi];
        let base = 0, segment = 3, next = at + 1;
        if (rm === 4) {
            const sib = bytes[next++], scale = sib >> 6, index = (sib >> 3) & 7, b = sib & 7;
            if (index !== 4) base += regs[index] << scale;
            if (b === 5 && mod === 0) { base += dword(bytes, next); next += 4; }
            else { base += regs[b]; if (b === 4 || b === 5) segment = 2; }
        } else if (rm === 5 && mod === 0) { base = dword(bytes, next); next += 4; }
        else { base = regs[rm]; if (rm === 5) segment = 2; }
        if (mod === 1) base += signed8(bytes[next]);
        else if (mod === 2) base += dword(bytes, next);
        return { offset: base >>> 0, segment };
    }
    const w = x => x & 0xFFFF;
    const [bx, bp, si, di] = [w(r.ebx), w(r.ebp), w(r.esi), w(r.edi)];
    let offset = [bx + si, bx + di, bp + si, bp + di, si, di, bp, bx][rm];
    let segment = rm === 2 || rm === 3 || rm === 6 ? 2 : 3;
    if (mod === 0 && rm === 6) { offset = word(bytes, at + 1); segment = 3; }
    else if (mod === 1) offset += signed8(bytes[at + 1]);
    else if (mod === 2) offset += word(bytes, at + 1);
    return { offset: offset & 0xFFFF, segment };
}

const FLAG_OF = 0x800;
export const ENTERS_PROTECTED_MODE = 'enters protected mode';

// Where the CPU can fetch next after the instruction at cs:ip: a list of {cs, ip}. `machine`
// gives the registers (r: eax..edi, eflags, cs, ds, es, ss, fs, gs), read16(linear) and the
// interrupt vectors. `over` makes a CALL, an INT and a REP string instruction one step (the
// address after them). Throws ENTERS_PROTECTED_MODE for MOV CR0 and LMSW, which step out of the
// real mode that the debugger's INT 3 vector serves.
export function successors(bytes, r, machine, over = false) {
    const insn = decode(bytes);
    const op = insn.opcode, ip = r.eip & 0xFFFF, cs = r.cs;
    const mask = insn.operand32 ? 0xFFFFFFFF : 0xFFFF;
    const near = offset => ({ cs, ip: (offset & mask) >>> 0 });
    const next = near(ip + insn.length);
    const rel = insn.immSize === 1 ? signed8(insn.imm) : insn.immSize === 2 ? (insn.imm << 16) >> 16 : insn.imm | 0;
    const vector = n => ({ cs: machine.read16(n * 4 + 2), ip: machine.read16(n * 4) });
    const segments = [r.es, r.cs, r.ss, r.ds, r.fs, r.gs];
    const operand = () => {
        // The value of a ModRM operand: a register or the word (and segment) in memory.
        const modrm = insn.modrm, mod = modrm >> 6, rm = modrm & 7;
        if (mod === 3) return { value: [r.eax, r.ecx, r.edx, r.ebx, r.esp, r.ebp, r.esi, r.edi][rm] & mask };
        const ea = effectiveAddress(bytes, insn, r);
        const base = segments[insn.segment >= 0 ? insn.segment : ea.segment] * 16;
        const at = offset => base + ((ea.offset + offset) & 0xFFFF);
        const value = insn.operand32 ? (machine.read16(at(0)) | machine.read16(at(2)) << 16) >>> 0 : machine.read16(at(0));
        return { value, segment: machine.read16(at(insn.operand32 ? 4 : 2)) };
    };
    const stack = offset => machine.read16(r.ss * 16 + (((r.esp & 0xFFFF) + offset) & 0xFFFF));
    if (op >= 0x70 && op <= 0x7F || op >= 0x0F80 && op <= 0x0F8F) return { insn, next: [next, near(ip + insn.length + rel)] };
    if (op >= 0xE0 && op <= 0xE3) return { insn, next: [next, near(ip + insn.length + rel)] };
    switch (op) {
    case 0xEB: case 0xE9: return { insn, next: [near(ip + insn.length + rel)] };
    case 0xE8: return { insn, next: [over ? next : near(ip + insn.length + rel)] };
    case 0xEA: case 0x9A: {
        if (op === 0x9A && over) return { insn, next: [next] };
        const off = insn.operand32 ? insn.imm : word(bytes, insn.immAt);
        return { insn, next: [{ cs: word(bytes, insn.immAt + (insn.operand32 ? 4 : 2)), ip: off }] };
    }
    case 0xC3: case 0xC2: return { insn, next: [near(stack(0))] };
    case 0xCB: case 0xCA: case 0xCF: return { insn, next: [{ cs: stack(2), ip: stack(0) }] };
    case 0xCD: return { insn, next: [over ? next : vector(insn.imm)] };
    case 0xCC: return { insn, next: [vector(3)] };
    case 0xF1: return { insn, next: [vector(1)] };
    case 0xCE: return { insn, next: [r.eflags & FLAG_OF ? vector(4) : next] };
    case 0xFF: {
        const kind = (insn.modrm >> 3) & 7;
        if (kind < 2 || kind > 5) break;
        if (over && (kind === 2 || kind === 3)) return { insn, next: [next] };
        const target = operand();
        if (kind === 2 || kind === 4) return { insn, next: [near(target.value)] };
        return { insn, next: [{ cs: target.segment, ip: target.value }] };
    }
    case 0xF6: case 0xF7: {
        // DIV and IDIV fault to vector 0 on a zero or too large quotient.
        if (((insn.modrm >> 3) & 7) >= 6) return { insn, next: [next, vector(0)] };
        break;
    }
    case 0x0F22: if (((insn.modrm >> 3) & 7) === 0) throw new Error(ENTERS_PROTECTED_MODE); break;
    case 0x0F01: if (((insn.modrm >> 3) & 7) === 6) throw new Error(ENTERS_PROTECTED_MODE); break;
    default: break;
    }
    return { insn, next: [next] };
}

// MOV SS and POP SS hold off interrupts and the trap for one instruction: the next one runs in
// the same step.
export const holdsOffTrap = insn => insn.opcode === 0x17 || (insn.opcode === 0x8E && ((insn.modrm >> 3) & 7) === 2);
