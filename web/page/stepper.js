// The debugger's hold on v86's CPU. The emulator's npm build has no single-step call and ignores
// the trap flag, so a step plants INT 3 (CCh) on every address the instruction can go to next
// (decode.js) and runs the real CPU until one of them is hit: the INT 3 vector points, while the
// machine runs, at a monitor of two bytes (HLT; IRET) with interrupts off, where the CPU stops
// and hands back to JavaScript. The stepper then takes its frame off the stack, puts back the
// bytes it borrowed (the vector, the monitor, the breakpoints, the frame's six bytes below SP)
// and leaves the CPU at the instruction it stopped before, with nothing of the debugger in memory.
//
// The machine is driven here, not by v86's own scheduler: cpu.main_loop() runs a slice of
// instructions (and the devices' timers) and returns; the stepper calls it until a stop.
//
// Going back: each step keeps the registers before it and the bytes of the first 1 MiB + 64 KiB
// (all that real mode reaches) that it changed, found by comparing the memory with a copy.
// Devices (the screen's history, COM1, the disk, timers) are not undone.
import { decode, holdsOffTrap, successors, ENTERS_PROTECTED_MODE } from './decode.js';

export const MONITOR = 0x4F0;          // 0000:04F0, the BIOS's area for programs' own use
const MONITOR_CODE = [0xF4, 0xCF];     // HLT; IRET
const INT3 = 0xCC;
const REACH = 0x110000;
export const HISTORY = 10000;
const SLICE_MS = 12;
const FLAG_IF = 0x200;
// The string instructions a REP prefix repeats (INS, OUTS, MOVS, CMPS, STOS, LODS, SCAS), and
// those whose REPE/REPNE also ends on ZF.
const STRING_OPS = new Set([0x6C, 0x6D, 0x6E, 0x6F, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF]);
const COMPARE_OPS = new Set([0xA6, 0xA7, 0xAE, 0xAF]);
const REGS = ['eax', 'ecx', 'edx', 'ebx', 'esp', 'ebp', 'esi', 'edi'];
const SEGS = ['es', 'cs', 'ss', 'ds', 'fs', 'gs'];

const yieldToPage = () => new Promise(resolve => setTimeout(resolve, 0));

export class Stepper {
    constructor(emulator) {
        this.emulator = emulator;
        this.cpu = emulator.v86.cpu;
        this.breakpoints = new Set();
        this.history = [];
        this.shadow = this.cpu.mem8.slice(0, REACH);
        this.running = false;
        this.pauseRequested = false;
        this.exitStatus = null;
        this.borrowed = [];
    }

    // The guest wrote its status to the exit port (the session's port handler calls this).
    exited(status) {
        this.exitStatus = status;
    }

    read8(linear) { return this.cpu.read8(linear); }
    read16(linear) { return this.cpu.read8(linear) | this.cpu.read8(linear + 1) << 8; }
    write(linear, bytes) { this.cpu.write_blob(Uint8Array.from(bytes), linear); }

    registers() {
        const cpu = this.cpu, r = {};
        REGS.forEach((name, i) => { r[name] = cpu.reg32[i] >>> 0; });
        SEGS.forEach((name, i) => { r[name] = cpu.sreg[i]; });
        r.eip = (cpu.instruction_pointer[0] - cpu.segment_offsets[1]) >>> 0;
        r.eflags = cpu.get_eflags() >>> 0;
        return r;
    }

    // Real mode only: a segment's base is its value times 16.
    setRegisters(r, inHlt = 0) {
        const cpu = this.cpu;
        REGS.forEach((name, i) => { cpu.reg32[i] = r[name]; });
        SEGS.forEach((name, i) => { cpu.sreg[i] = r[name]; cpu.segment_offsets[i] = r[name] << 4; cpu.segment_is_null[i] = 0; });
        cpu.flags[0] = r.eflags;
        cpu.flags_changed[0] = 0;
        cpu.instruction_pointer[0] = (r.cs << 4) + r.eip;
        cpu.previous_ip[0] = cpu.instruction_pointer[0];
        cpu.last_virt_eip[0] = -1;
        cpu.in_hlt[0] = inHlt;
        cpu.update_state_flags();
    }

    linear() { return this.cpu.instruction_pointer[0] >>> 0; }
    protectedMode() { return (this.cpu.cr[0] & 1) === 1; }
    inMonitor() { return this.cpu.in_hlt[0] === 1 && this.linear() === MONITOR + 1; }
    // The guest's own HLT with interrupts off: nothing will wake it.
    haltedForGood() { return this.cpu.in_hlt[0] === 1 && !this.inMonitor() && (this.cpu.flags[0] & FLAG_IF) === 0; }

    // Puts the monitor and the INT 3 vector in place, and INT 3 on `addresses`; remembers the
    // bytes they cover.
    arm(addresses) {
        this.borrowed = [];
        const borrow = (linear, bytes) => {
            this.borrowed.push({ linear, bytes: Array.from(this.cpu.mem8.subarray(linear, linear + bytes.length)) });
            this.write(linear, bytes);
        };
        borrow(MONITOR, MONITOR_CODE);
        borrow(3 * 4, [MONITOR & 0xFF, MONITOR >> 8, 0, 0]);
        for (const linear of new Set(addresses)) {
            if (linear >= MONITOR && linear < MONITOR + 2 || linear >= 12 && linear < 16) continue;
            borrow(linear, [INT3]);
        }
    }

    disarm() {
        for (const { linear, bytes } of this.borrowed.reverse()) this.write(linear, bytes);
        this.borrowed = [];
    }

    // After a stop in the monitor: the frame off the stack, the CPU at the INT 3 (or, for the
    // program's own INT 3, after it). Returns the linear address stopped at.
    unwind(planted) {
        const cpu = this.cpu;
        const ss = cpu.sreg[2], sp = cpu.reg32[4] & 0xFFFF;
        const at = offset => (ss << 4) + ((sp + offset) & 0xFFFF);
        let ip = this.read16(at(0));
        const cs = this.read16(at(2)), flags = this.read16(at(4));
        const hit = ((cs << 4) + ip - 1) >>> 0;
        this.disarm();
        if (planted.has(hit)) ip = (ip - 1) & 0xFFFF;
        // The frame's bytes as they were before the run.
        for (let i = 0; i < 6; i++) {
            const linear = at(i);
            if (linear < REACH) cpu.mem8[linear] = this.shadow[linear];
        }
        cpu.jit_dirty_cache(at(0), at(6));
        const r = this.registers();
        r.esp = (r.esp & 0xFFFF0000) | ((sp + 6) & 0xFFFF);
        r.eflags = (r.eflags & 0xFFFF0000) | flags;
        r.cs = cs;
        r.eip = ip;
        this.setRegisters(r);
        return (cs << 4) + ip;
    }

    // Runs the CPU until it stops in the monitor, the guest ends, a pause is asked for or the
    // deadline passes. Returns 'hit', 'halt', 'paused' or 'timeout'.
    async runUntilStop(deadline) {
        this.running = true;
        try {
            for (;;) {
                const sliceEnd = performance.now() + SLICE_MS;
                while (performance.now() < sliceEnd) {
                    if (this.inMonitor()) return 'hit';
                    if (this.haltedForGood()) return 'halt';
                    this.cpu.main_loop();
                    if (this.cpu.in_hlt[0] && !this.inMonitor()) break;   // waits for an interrupt: let time pass
                }
                if (this.inMonitor()) return 'hit';
                if (this.pauseRequested) return 'paused';
                if (deadline && performance.now() > deadline) return 'timeout';
                await yieldToPage();
            }
        } finally {
            this.running = false;
            this.pauseRequested = false;
        }
    }

    // The machine's state before a step, for going back.
    record() {
        return { registers: this.registers(), inHlt: this.cpu.in_hlt[0], exitStatus: this.exitStatus };
    }

    // Stores the bytes changed since the last record in the entry, and the copy anew.
    commit(entry) {
        const mem = this.cpu.mem8, shadow = this.shadow;
        const changed = [];
        const words = new Uint32Array(mem.buffer, mem.byteOffset, REACH / 4);
        const copy = new Uint32Array(shadow.buffer, 0, REACH / 4);
        for (let i = 0; i < words.length; i++) {
            if (words[i] === copy[i]) continue;
            for (let b = i * 4; b < i * 4 + 4; b++) if (mem[b] !== shadow[b]) changed.push(b, shadow[b]);
            copy[i] = words[i];
        }
        entry.writes = Uint32Array.from(changed);
        this.history.push(entry);
        if (this.history.length > HISTORY) this.history.shift();
    }

    // Ends a stop that was not a hit (a pause, a time-out, the guest's end): takes the debugger
    // out of memory.
    settle() {
        if (this.borrowed.length) this.disarm();
    }

    // Runs to one of `addresses` (linear), or on to the end or a pause when it is empty.
    async runTo(addresses, deadline = 0) {
        if (this.protectedMode()) throw new Error('the CPU is in protected mode, which the debugger cannot step (its INT 3 is a real-mode vector)');
        const planted = new Set(addresses);
        this.arm(planted);
        const how = await this.runUntilStop(deadline);
        if (how === 'hit') {
            const at = this.unwind(planted);
            return { how: planted.has(at) ? 'step' : 'int3', at };
        }
        this.settle();
        return { how };
    }

    // One instruction (two after MOV SS or POP SS; one iteration of a REP string instruction),
    // or a CALL, INT or REP string instruction whole with `over`. Returns {how, at,
    // instructions}: 'step' when it stopped after it.
    async stepOnce(over, deadline = 0) {
        const r = this.registers();
        const here = this.linear();
        const bytes = this.cpu.mem8.slice(here, here + 16);
        const insn = decode(bytes);
        if (!over && insn.rep && STRING_OPS.has(insn.opcode)) return this.stepIteration(insn, r, deadline);
        let plan;
        try {
            plan = successors(bytes, r, this, over);
        } catch (error) {
            if (error.message === ENTERS_PROTECTED_MODE)
                throw new Error('this instruction enters protected mode, where the debugger cannot step: Continue runs on');
            throw error;
        }
        const targets = plan.next.map(t => (t.cs << 4) + (t.ip & 0xFFFF));
        // JMP $ goes nowhere: the step leaves the machine as it is.
        if (targets.every(t => t === here)) return { how: 'step', at: here, instructions: 1 };
        const result = await this.runTo(targets.filter(t => t !== here), deadline);
        result.instructions = 1;
        if (result.how !== 'step' || !holdsOffTrap(plan.insn)) return result;
        const then = await this.stepOnce(over, deadline);
        then.instructions += 1;
        return then;
    }

    // One iteration of a REP string instruction, as the trap flag steps it: the instruction runs
    // with a count of 1, then the count left goes back into CX (ECX with 67h) and, while
    // iterations remain (and REPE/REPNE's condition holds), IP back onto the instruction.
    async stepIteration(insn, r, deadline) {
        const mask = insn.address32 ? 0xFFFFFFFF : 0xFFFF;
        const count = (r.ecx & mask) >>> 0;
        const next = (r.cs << 4) + ((r.eip + insn.length) & 0xFFFF);
        if (count === 0) return { ...(await this.runTo([next], deadline)), instructions: 1 };
        this.setRegisters({ ...r, ecx: ((r.ecx & ~mask) | 1) >>> 0 });
        const result = await this.runTo([next], deadline);
        result.instructions = 1;
        if (result.how !== 'step') return result;
        const after = this.registers();
        const left = count - 1;
        const zf = (after.eflags >> 6) & 1;
        const compares = COMPARE_OPS.has(insn.opcode);
        const goesOn = left > 0 && (!compares || (insn.rep === 0xF3 ? zf === 1 : zf === 0));
        after.ecx = ((after.ecx & ~mask) | left) >>> 0;
        if (goesOn) after.eip = r.eip;
        this.setRegisters(after);
        return result;
    }

    async step({ over = false, deadline = 0 } = {}) {
        const entry = this.record();
        const result = await this.stepOnce(over, deadline);
        this.commit(entry);
        return result;
    }

    // On to a breakpoint, the end, a pause or the deadline; the instruction it stands on first.
    async continue({ deadline = 0 } = {}) {
        const entry = this.record();
        let result = { how: 'step' };
        if (this.breakpoints.has(this.linear())) result = await this.stepOnce(false, deadline);
        if (result.how === 'step' && !this.breakpoints.has(this.linear()))
            result = await this.runTo([...this.breakpoints], deadline);
        this.commit(entry);
        return result;
    }

    canStepBack() { return this.history.length > 0 && !this.running; }

    stepBack() {
        const entry = this.history.pop();
        if (!entry) return false;
        const mem = this.cpu.mem8;
        let low = REACH, high = 0;
        for (let i = 0; i < entry.writes.length; i += 2) {
            const linear = entry.writes[i];
            mem[linear] = this.shadow[linear] = entry.writes[i + 1];
            low = Math.min(low, linear);
            high = Math.max(high, linear + 1);
        }
        if (high > low) this.cpu.jit_dirty_cache(low, high);
        this.setRegisters(entry.registers, entry.inHlt);
        this.exitStatus = entry.exitStatus;
        return true;
    }

    memory(linear, length) {
        const out = new Uint8Array(length);
        for (let i = 0; i < length; i++) out[i] = this.cpu.read8(linear + i);
        return out;
    }

    decodeAt(linear) { return decode(this.cpu.mem8.slice(linear, linear + 16)); }
}
