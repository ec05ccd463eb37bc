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

// A .COM program on the floppy of the DOS loader (web/loader).
async function dosFloppy(image, tail) {
    const response = await fetch('dos/dosboot.bin');
    if (!response.ok) throw new Error(`the DOS loader did not load: ${response.status}`);
    const loader = new Uint8Array(await response.arrayBuffer());
    const floppy = await import('./dos/floppy.js');
    return { floppy: floppy.buildFloppy(loader, image, tail), readFiles: floppy.readFiles };
}

// The text of the screen in text mode, one line per row without the blanks at its end (the
// text memory at B8000h belongs to the VGA device, not to the RAM that read_memory reads: the
// screen adapter keeps the characters it draws).
function screenText(emulator) {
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
    async run(image, { kind = 'boot', args = '', timeout_ms = 10000 } = {}) {
        await this.stop();
        const V86 = await loadV86();
        let floppy, readFiles = null;
        if (kind === 'com') ({ floppy, readFiles } = await dosFloppy(image, args));
        else floppy = bootFloppy(image);
        const emulator = new V86({
            wasm_path: 'emu/v86.wasm',
            bios: { url: 'emu/bios.bin' },
            vga_bios: { url: 'emu/vgabios-stdvga.bin' },
            fda: { buffer: floppy.buffer },
            memory_size: 32 * 1024 * 1024,
            vga_memory_size: 2 * 1024 * 1024,
            screen_container: this.screen,
            disable_speaker: true,
            disable_mouse: true,
            autostart: true,
        });
        this.emulator = emulator;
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
            emulator.add_listener('emulator-ready', () => {
                // An internal interface of the pinned v86: the port's write handler.
                emulator.v86.cpu.io.register_write(EXIT_PORT, this, value => {
                    exitStatus = value & 0xFF;
                    finish('exit');
                });
                this.poll = setInterval(() => { if (halted(emulator)) finish('halt'); }, POLL_MS);
                if (timeout_ms > 0) this.timer = setTimeout(() => finish('timeout'), timeout_ms);
            });
        });
    }

    reset() {
        if (this.emulator) this.emulator.restart();
    }
}
