// window.quarl.debug's machine: v86 stopped at the image's first instruction, 0000:7C00 for a
// boot image or 1000:0100 (the PSP's segment) for a .com program under the DOS loader.
//
// To stop at 7C00 before the boot sector's first instruction, the floppy's first sector is at
// first a stub (HLT; JMP back) that the BIOS loads and runs as usual; once the CPU waits there,
// the real sector goes into memory and onto the floppy and the CPU is put at 7C00 with the
// registers the BIOS left. A .com program's first byte is INT 3 on the floppy until the loader
// has copied it to 1000:0100 and jumped there.
import { Stepper } from './stepper.js';

const STUB = [0xF4, 0xEB, 0xFD];          // HLT; JMP SHORT to the HLT
const BOOT = 0x7C00;
const PROGRAM = 0x10100;                  // 1000:0100
const PROGRAM_ON_FLOPPY = 17 * 512;       // the DOS loader's LBA 17 (web/loader/README.md)
const EXIT_PORT = 0xF4;
const START_MS = 30000;

export class DebugSession {
    // `makeEmulator(floppy)` resolves to a v86 emulator that is ready but not started.
    static async open(makeEmulator, floppy, kind) {
        const sector = floppy.slice(0, 512);
        floppy.set(STUB, 0);
        const emulator = await makeEmulator(floppy);
        const session = new DebugSession(emulator, floppy, kind);
        await session.boot(sector);
        return session;
    }

    constructor(emulator, floppy, kind) {
        this.emulator = emulator;
        this.floppy = floppy;
        this.kind = kind;
        this.stepper = new Stepper(emulator);
        this.serial = '';
        this.onSerial = () => {};
        emulator.add_listener('serial0-output-byte', byte => {
            const text = String.fromCharCode(byte);
            this.serial += text;
            this.onSerial(text);
        });
        emulator.v86.cpu.io.register_write(EXIT_PORT, this, value => this.stepper.exited(value & 0xFF));
    }

    async boot(sector) {
        const stepper = this.stepper, cpu = stepper.cpu;
        const deadline = performance.now() + START_MS;
        while (!(cpu.in_hlt[0] && stepper.linear() === BOOT + 1)) {
            if (performance.now() > deadline) throw new Error('the BIOS did not reach the boot sector');
            for (let i = 0; i < 50 && !(cpu.in_hlt[0] && stepper.linear() === BOOT + 1); i++) cpu.main_loop();
            await new Promise(resolve => setTimeout(resolve, 0));
        }
        this.floppy.set(sector, 0);
        stepper.write(BOOT, sector);
        const r = stepper.registers();
        r.eip = BOOT;
        stepper.setRegisters(r);
        if (this.kind === 'com') {
            const first = this.floppy[PROGRAM_ON_FLOPPY];
            this.floppy[PROGRAM_ON_FLOPPY] = 0xCC;
            const result = await stepper.runTo([PROGRAM], deadline);
            this.floppy[PROGRAM_ON_FLOPPY] = first;
            if (result.how !== 'step') throw new Error(`the DOS loader did not start the program (${result.how})`);
            stepper.write(PROGRAM, [first]);
        }
        stepper.shadow.set(cpu.mem8.subarray(0, stepper.shadow.length));
        stepper.history = [];
    }

    get exitStatus() { return this.stepper.exitStatus; }
}
