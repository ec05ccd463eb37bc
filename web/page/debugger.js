// window.quarl.debug's handle: the calls the page's debugger buttons make and that scripts may
// make too. Every call that moves the machine resolves when it has stopped again, to
// {reason, exit_status, registers, instructions}: reason 'step', 'breakpoint', 'halt' (HLT with
// interrupts off), 'paused', 'timeout' or 'int3' (the program's own INT 3); stepBack's to
// {reason, exit_status, registers} with reason 'back', or 'start' when there was no step to undo.
import { DebugSession } from './debug-session.js';
import { createEmulator, floppyFor, screenText } from './emulator.js';

export class Debugger {
    static async open(image, { kind = 'boot', args = '', stdin = '', screen = null } = {}) {
        const { floppy, readFiles } = await floppyFor(image, { kind, args, stdin });
        const session = await DebugSession.open(f => createEmulator(f, screen, { debug: true }), floppy, kind);
        return new Debugger(session, readFiles);
    }

    // Takes over a machine that runs (window.quarl.run's, when it went past its time limit):
    // the CPU stops where it is.
    static async attach(emulator, floppy, kind, readFiles) {
        await emulator.stop();
        emulator.v86.cpu.set_jit_config(0, 1);
        emulator.v86.cpu.jit_clear_cache();
        return new Debugger(new DebugSession(emulator, floppy, kind), readFiles);
    }

    constructor(session, readFiles) {
        this.session = session;
        this.stepper = session.stepper;
        this.readFiles = readFiles;
        this.busy = null;
        this.onStop = () => {};
    }

    get serial() { return this.session.serial; }
    set onSerial(f) { this.session.onSerial = f; }

    state(reason) {
        return { reason, exit_status: this.stepper.exitStatus, registers: this.registers() };
    }

    // One movement at a time: a call while the machine runs is refused.
    async move(action) {
        if (this.busy) throw new Error('the machine is running: pause it first');
        if (!this.session.emulator) throw new Error('the machine was stopped');
        this.busy = action();
        try {
            const result = await this.busy;
            const state = this.state(result.how === 'step' && result.ran ? 'breakpoint' : result.how);
            state.instructions = result.instructions ?? 0;
            this.onStop(state);
            return state;
        } finally {
            this.busy = null;
        }
    }

    step() { return this.move(() => this.stepper.step()); }
    stepOver() { return this.move(() => this.stepper.step({ over: true })); }
    continue({ timeout_ms = 0 } = {}) { return this.move(() => this.runOn(timeout_ms)); }
    // Runs to `linear` (the cursor's line) or the next breakpoint.
    runTo(linear, { timeout_ms = 0 } = {}) {
        return this.move(async () => {
            const had = this.stepper.breakpoints.has(linear);
            this.stepper.breakpoints.add(linear);
            try {
                return await this.runOn(timeout_ms);
            } finally {
                if (!had) this.stepper.breakpoints.delete(linear);
            }
        });
    }
    // Runs to a breakpoint, the end or a pause, or for `timeout_ms` (0: without a limit); a stop
    // of that run at an address is a breakpoint's (`ran`), not a step's.
    async runOn(timeout_ms) {
        const result = await this.stepper.continue({ deadline: timeout_ms > 0 ? performance.now() + timeout_ms : 0 });
        result.ran = true;
        return result;
    }
    pause() { if (this.busy) this.stepper.pauseRequested = true; }

    async stepBack() {
        if (this.busy) throw new Error('the machine is running: pause it first');
        const ok = this.stepper.stepBack();
        const state = this.state(ok ? 'back' : 'start');
        this.onStop(state);
        return state;
    }
    get depth() { return this.stepper.history.length; }

    setBreakpoint(linear) { this.stepper.breakpoints.add(linear >>> 0); }
    clearBreakpoint(linear) { this.stepper.breakpoints.delete(linear >>> 0); }
    get breakpoints() { return [...this.stepper.breakpoints]; }

    registers() { return this.stepper.registers(); }
    memory(linear, length) { return this.stepper.memory(linear >>> 0, length); }
    screen() { return this.session.emulator ? screenText(this.session.emulator) : ''; }
    files() { return this.readFiles ? this.readFiles((a, n) => this.stepper.memory(a, n)) : []; }
    // Keys typed to the guest (the keyboard's scan codes through v86, whose keyboard takes them
    // only while it is enabled: the page enables it while the screen has the focus).
    async type(text) {
        const keyboard = this.session.emulator.keyboard_adapter;
        const was = keyboard.emu_enabled;
        keyboard.emu_enabled = true;
        try {
            await this.session.emulator.keyboard_send_text(text);
        } finally {
            keyboard.emu_enabled = was;
        }
    }

    async stop() {
        this.pause();
        const emulator = this.session.emulator;
        this.session.emulator = null;
        if (emulator) await emulator.destroy();
    }
}
