// window.quarl.run: a PC in the page (v86 with Debian's SeaBIOS) that boots an image from a
// 1.44 MB floppy. The emulator's files are fetched on the first run only, so a page that never
// runs a program never loads them.

export const FLOPPY_SIZE = 1474560;
const EXIT_PORT = 0xF4;          // the isa-debug-exit port that the examples write their status to
const POLL_MS = 50;

let v86Loaded = null;

// libv86.js is a plain script that defines window.V86.
function loadV86() {
    v86Loaded ??= new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'emu/libv86.js';
        script.onload = () => resolve(window.V86);
        script.onerror = () => { v86Loaded = null; reject(new Error('the emulator (emu/libv86.js) could not be loaded')); };
        document.head.append(script);
    });
    return v86Loaded;
}

// A boot sector or a multi-sector boot image, padded to a whole floppy.
export function bootFloppy(image) {
    if (image.length > FLOPPY_SIZE) throw new Error(`the image (${image.length} bytes) is larger than a floppy`);
    const floppy = new Uint8Array(FLOPPY_SIZE);
    floppy.set(image);
    return floppy;
}

// A .COM program on the floppy of the DOS loader (web/loader), with the standard input its
// input functions read before the keyboard.
export const MAX_COM = 65280;
async function dosFloppy(image, tail, stdin = '') {
    if (image.length > MAX_COM)
        throw new Error(`the program has ${image.length} bytes: a .com program holds at most ${MAX_COM} (64 KiB less its PSP)`);
    const response = await fetch('dos/dosboot.bin');
    if (!response.ok) throw new Error(`the DOS loader did not load: ${response.status}`);
    const loader = new Uint8Array(await response.arrayBuffer());
    const floppy = await import('./dos/floppy.js');
    return { floppy: floppy.buildFloppy(loader, image, tail, { stdin }), readFiles: floppy.readFiles };
}

// The floppy for a run or a debug session: {floppy, readFiles (null for a boot image)}.
export async function floppyFor(image, { kind = 'boot', args = '', stdin = '' } = {}) {
    if (kind === 'com') return dosFloppy(image, args, stdin);
    return { floppy: bootFloppy(image), readFiles: null };
}

// A boot sector the BIOS would refuse: no 55h AAh at 510.
export const lacksSignature = image => image.length < 512 || image[510] !== 0x55 || image[511] !== 0xAA;

// v86 on a floppy, ready and not started. The debugger turns the JIT off: it writes INT 3 into
// code for every step, and the interpreter reads the bytes as they are.
export async function createEmulator(floppy, screen, { debug = false } = {}) {
    const V86 = await loadV86();
    const emulator = new V86({
        wasm_path: 'emu/v86.wasm',
        bios: { url: 'emu/bios.bin' },
        vga_bios: { url: 'emu/vgabios-stdvga.bin' },
        fda: { buffer: floppy.buffer },
        memory_size: 32 * 1024 * 1024,
        vga_memory_size: 2 * 1024 * 1024,
        screen_container: screen,
        disable_speaker: true,
        disable_mouse: true,
        disable_jit: debug,
        autostart: false,
    });
    await new Promise(resolve => emulator.add_listener('emulator-ready', resolve));
    return emulator;
}

// The text of the screen in text mode, one line per row without the blanks at its end (the
// text memory at B8000h belongs to the VGA device, not to the RAM that read_memory reads: the
// screen adapter keeps the characters it draws).
export function screenText(emulator) {
    const rows = emulator.screen_adapter ? emulator.screen_adapter.get_text_screen() : [];
    return rows.map(row => row.trimEnd()).join('\n').replace(/\n+$/, '');
}

// Halted for good: HLT with interrupts off.
function halted(emulator) {
    const cpu = emulator.v86.cpu;
    return cpu.in_hlt[0] === 1 && (cpu.flags[0] & 0x200) === 0;
}

export class Machine {
    constructor(screen) {
        this.screen = screen;          // the element v86 draws into (a text div and a canvas)
        this.emulator = null;
        this.onSerial = () => {};
        this.finish = null;
    }

    // Ends the machine; a run still waiting for its end resolves as "stopped".
    async stop() {
        if (this.finish) this.finish('stopped');
        const emulator = this.emulator;
        this.emulator = null;
        clearInterval(this.poll);
        clearTimeout(this.timer);
        if (emulator) await emulator.destroy();
    }

    // Boots `image` ({kind: "boot"|"com", args, timeout_ms}) and resolves to {screen, serial,
    // exit_status, files} when the guest writes the exit port, halts or runs out of time. The
    // machine stays as it is then (a halted or timed-out guest can still be looked at and typed to)
    // until stop() or the next run. The keyboard reaches the guest whenever the focus is not in a
    // text field (v86 leaves those alone): a click on the screen gives it the keys.
    async run(image, { kind = 'boot', args = '', stdin = '', timeout_ms = 10000 } = {}) {
        await this.stop();
        const { floppy, readFiles } = await floppyFor(image, { kind, args, stdin });
        const emulator = await createEmulator(floppy, this.screen);
        emulator.keyboard_set_enabled(document.activeElement === this.screen);
        this.emulator = emulator;
        this.taken = { emulator, floppy, readFiles };
        let serial = '';
        let exitStatus = null;
        emulator.add_listener('serial0-output-byte', byte => {
            const text = String.fromCharCode(byte);
            serial += text;
            this.onSerial(text);
        });
        return new Promise(resolve => {
            const finish = how => {
                if (this.emulator !== emulator || this.finished) return;
                this.finished = true;
                this.finish = null;
                clearInterval(this.poll);
                clearTimeout(this.timer);
                const result = {
                    screen: screenText(emulator), serial, exit_status: exitStatus, ended: how,
                    files: readFiles ? readFiles((addr, len) => emulator.read_memory(addr, len)) : [],
                };
                if (how === 'exit') emulator.stop();
                resolve(result);
            };
            this.finished = false;
            this.finish = finish;
            // An internal interface of the pinned v86: the port's write handler.
            emulator.v86.cpu.io.register_write(EXIT_PORT, this, value => {
                exitStatus = value & 0xFF;
                finish('exit');
            });
            this.poll = setInterval(() => { if (halted(emulator)) finish('halt'); }, POLL_MS);
            if (timeout_ms > 0) this.timer = setTimeout(() => finish('timeout'), timeout_ms);
            emulator.run();
        });
    }

    // Hands the machine of a run that has not ended (past its time limit) to whoever takes it
    // (the debugger): {emulator, floppy, readFiles}, or null when none runs.
    takeOver() {
        if (!this.emulator || !this.taken || this.taken.emulator !== this.emulator) return null;
        const taken = this.taken;
        this.emulator = null;
        this.taken = null;
        clearInterval(this.poll);
        clearTimeout(this.timer);
        return taken;
    }

    reset() {
        if (this.emulator) this.emulator.restart();
    }
}
