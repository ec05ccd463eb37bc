"""QEMU's single-step traces of floppies, the reference the page's debugger is compared with:
qemu-system-i386 stopped by its gdb stub, Debian's gdb driving it, one QEMU for all the runs
(the monitor changes the floppy and resets the machine between them). Each run goes to a linear
address, takes the registers it is given there (the page's, so that both start alike: the two
machines' BIOS runs leave different values behind), and steps; each step's registers go into a
JSON list.

    traces(qemu, gdb, [(floppy_path, start, registers, steps), ...]) -> [[{eax, ..., gs}, ...], ...]

A trace's first entry is the state at `start`; it ends early when the guest exits through the
isa-debug-exit port (QEMU then ends, and so do the runs after it: put such a run last)."""
import json, os, socket, subprocess, tempfile

REGISTERS = ['eax', 'ecx', 'edx', 'ebx', 'esp', 'ebp', 'esi', 'edi', 'eip', 'eflags', 'cs', 'ss', 'ds', 'es', 'fs', 'gs']

GDB_SCRIPT = r'''
import gdb, json
names = NAMES
runs = RUNS
def regs():
    return {n: int(gdb.parse_and_eval('$' + n)) & 0xFFFFFFFF for n in names}
gdb.execute('set architecture i8086')
gdb.execute('set pagination off')
gdb.execute('target remote 127.0.0.1:PORT')
traces = []
for k, (floppy, start, initial, steps) in enumerate(runs):
    if k:
        gdb.execute('monitor change floppy0 %s raw' % floppy)
        gdb.execute('monitor system_reset')
    gdb.execute('break *%d' % start)
    gdb.execute('continue')
    gdb.execute('delete')
    for n, v in initial.items():
        if n not in ('cs', 'eip'):
            gdb.execute('set $%s = %d' % (n, v))
    out = [regs()]
    traces.append(out)
    try:
        for i in range(steps):
            gdb.execute('stepi', to_string=True)
            out.append(regs())
    except gdb.error:
        break
with open(OUT, 'w') as f:
    json.dump(traces, f)
try:
    gdb.execute('kill')
except gdb.error:
    pass
'''


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def traces(qemu, gdb, runs, bios='/usr/share/seabios/bios.bin'):
    with tempfile.TemporaryDirectory() as work:
        port = free_port()
        out = os.path.join(work, 'traces.json')
        script = os.path.join(work, 'traces.py')
        text = (GDB_SCRIPT.replace('NAMES', repr(REGISTERS)).replace('PORT', str(port))
                .replace('RUNS', repr([list(r) for r in runs])).replace('OUT', repr(out)))
        with open(script, 'w') as f:
            f.write(text)
        machine = subprocess.Popen([qemu, '-M', 'pc', '-m', '32', '-bios', bios, '-display', 'none', '-serial', 'null',
                                    '-monitor', 'none', '-net', 'none', '-device', 'isa-debug-exit,iobase=0xf4,iosize=0x04',
                                    '-drive', f'file={runs[0][0]},format=raw,if=floppy', '-boot', 'a', '-S',
                                    '-gdb', f'tcp:127.0.0.1:{port}'],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            p = subprocess.run([gdb, '-nx', '--batch', '-x', script], capture_output=True, text=True, timeout=300)
        finally:
            machine.kill()
            machine.wait()
        if not os.path.exists(out):
            raise RuntimeError(f'gdb wrote no trace: {p.stdout[-2000:]}{p.stderr[-2000:]}')
        with open(out) as f:
            return json.load(f)
