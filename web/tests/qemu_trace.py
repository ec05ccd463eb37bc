"""QEMU's single-step trace of a floppy, the reference the page's debugger is compared with:
qemu-system-i386 stopped by its gdb stub, Debian's gdb driving it. The machine runs to a linear
address, takes the registers it is given there (the page's, so that both start alike: the two
BIOSes leave different values behind), and steps; each step's registers go into a JSON list.

    trace(floppy_path, start, registers, steps) -> [{eax, ..., eip, eflags, cs, ...}, ...]

The first entry is the state at `start`; the trace ends early when the guest exits through the
isa-debug-exit port (QEMU then ends and the stub closes)."""
import json, os, socket, subprocess, tempfile

REGISTERS = ['eax', 'ecx', 'edx', 'ebx', 'esp', 'ebp', 'esi', 'edi', 'eip', 'eflags', 'cs', 'ss', 'ds', 'es', 'fs', 'gs']

GDB_SCRIPT = r'''
import gdb, json
names = NAMES
def regs():
    return {n: int(gdb.parse_and_eval('$' + n)) & 0xFFFFFFFF for n in names}
gdb.execute('set architecture i8086')
gdb.execute('set pagination off')
gdb.execute('target remote 127.0.0.1:PORT')
gdb.execute('break *START')
gdb.execute('continue')
gdb.execute('delete')
for n, v in INITIAL.items():
    if n not in ('cs', 'eip'):
        gdb.execute('set $%s = %d' % (n, v))
out = [regs()]
with open(OUT, 'w') as f:
    try:
        for i in range(STEPS):
            gdb.execute('stepi', to_string=True)
            out.append(regs())
    except gdb.error:
        pass
    json.dump(out, f)
gdb.execute('kill')
'''


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def trace(qemu, gdb, floppy, start, registers, steps, bios='/usr/share/seabios/bios.bin'):
    with tempfile.TemporaryDirectory() as work:
        port = free_port()
        out = os.path.join(work, 'trace.json')
        script = os.path.join(work, 'trace.py')
        text = (GDB_SCRIPT.replace('NAMES', repr(REGISTERS)).replace('PORT', str(port)).replace('START', hex(start))
                .replace('INITIAL', repr(registers or {})).replace('OUT', repr(out)).replace('STEPS', str(steps)))
        with open(script, 'w') as f:
            f.write(text)
        machine = subprocess.Popen([qemu, '-M', 'pc', '-m', '32', '-bios', bios, '-display', 'none', '-serial', 'null',
                                    '-monitor', 'none', '-net', 'none', '-device', 'isa-debug-exit,iobase=0xf4,iosize=0x04',
                                    '-drive', f'file={floppy},format=raw,if=floppy', '-boot', 'a', '-S',
                                    '-gdb', f'tcp:127.0.0.1:{port}'],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            subprocess.run([gdb, '-nx', '--batch', '-x', script], capture_output=True, timeout=240)
        finally:
            machine.kill()
            machine.wait()
        with open(out) as f:
            return json.load(f)
