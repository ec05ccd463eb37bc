#!/usr/bin/env python3
"""Boots dosboot.bin in QEMU, headless, once per program, on the floppy that floppy.py builds as
the page does: each run must exit through the isa-debug-exit device with the program's status
(QEMU's status is then status * 2 + 1, in 8 bits), print what the program prints on COM1, and, where the
parameter sector asks for the dump, leave the files the program wrote in the file table. The
runs go in parallel, one QEMU each."""
import concurrent.futures, os, subprocess, sys, tempfile
sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests'))
from emulators import assemble, require
import floppy

MARKER = '\r\nQFIL DUMP\r\n'
LONG_TAIL = ''.join(chr(0x21 + i % 94) for i in range(floppy.MAX_TAIL - 1))   # the longest, after the blank

# name, source (examples/ or programs/), tail, dump, status, printed, files[, standard input]
CASES = [
    ('hello', 'examples', '', False, 0, 'Hello from quarl!\r\n', None),
    ('upcase', 'examples', ' Some words', True, 10, '', [('UPCASE.TXT', b'SOME WORDS')]),
    ('upcase', 'examples', '', True, 0, '', [('UPCASE.TXT', b'')]),
    ('stderr', 'programs', '', True, 21, 'written to handle 2\r\n', []),
    ('unknown', 'programs', '', True, 0, 'function 62h: CF set, AX = 1\r\n', []),
    ('files', 'programs', '', True, 42, 'abcdef', [('A.TXT', b'xyz'), ('B.TXT', b'xyz')]),
    ('upcase', 'examples', ' ' + LONG_TAIL, True, 125, '', [('UPCASE.TXT', LONG_TAIL.upper().encode())]),
    ('big', 'programs', '', False, 0, '65280 bytes in place\r\n', None),
    ('readline', 'examples', '', False, 3, 'Your name? Ada\r\r\nHello, Ada!\r\n', None, 'Ada\n'),
    ('readline', 'examples', '', False, 2, 'Your name? Adx\x08 \x08\r\r\nHello, Ad!\r\n', None, 'Adx\x08\n'),
    ('input', 'programs', '', False, 0, 'YabcdZN', None, 'abcd'),
]


def filled(head):
    """big.asm's head and the pattern it checks, up to the largest program."""
    tail = range(0x100 + len(head), 0x100 + floppy.MAX_PROGRAM)
    return head + bytes((a & 0xFF) ^ (a >> 8) for a in tail)


def memory_from_dump(lines):
    """read_memory over what the dump printed: the table at 00600h, then each file's data at the
    address its entry gives."""
    table = bytes.fromhex(lines[0])
    regions = [(floppy.TABLE, table)]
    for i, line in enumerate(lines[1:]):
        entry = 8 + i * floppy.ENTRY_SIZE + floppy.NAME_LEN
        regions.append((int.from_bytes(table[entry:entry + 4], 'little'), bytes.fromhex(line)))

    def read(address, length):
        for start, data in regions:
            if start <= address and address + length <= start + len(data):
                return data[address - start:address - start + length]
        raise ValueError(f'the dump holds no {length} bytes at {address:05X}h')
    return read, table


def boot(qemu, image, folder, tag):
    """QEMU's status (None when it did not end within 60 seconds) and what COM1 received."""
    disk, serial = os.path.join(folder, tag + '.img'), os.path.join(folder, tag + '.serial')
    with open(disk, 'wb') as f:
        f.write(image)
    try:
        p = subprocess.run([qemu, '-display', 'none', '-monitor', 'none', '-no-reboot',
                            '-drive', f'file={disk},format=raw,if=floppy', '-boot', 'a',
                            '-serial', f'file:{serial}',
                            '-device', 'isa-debug-exit,iobase=0xf4,iosize=0x04'],
                           capture_output=True, timeout=60)
        status = p.returncode
    except subprocess.TimeoutExpired:
        status = None
    printed = open(serial, encoding='latin-1', newline='').read() if os.path.exists(serial) else ''
    return status, printed


def check(result, case):
    """The faults of one run, as lines."""
    name, _, tail, dump, status, printed, files, *_ = case
    got_status, serial = result
    faults = []
    if got_status is None:
        return [f'QEMU did not end within 60 seconds; COM1 showed {serial!r}']
    want = (status * 2 + 1) & 0xFF     # a process status keeps 8 bits
    if got_status != want:
        faults.append(f'QEMU ended with status {got_status}, not {want} (exit status {status})')
    text, marker, rest = serial.partition(MARKER)
    if text != printed:
        faults.append(f'COM1 showed {text!r}, not {printed!r}')
    if not dump:
        if marker:
            faults.append('the dump came although the parameter sector did not ask for it')
        return faults
    if not marker:
        return faults + [f'no dump on COM1: {serial!r}']
    read, table = memory_from_dump(rest.split('\r\n')[:-1])
    got = floppy.read_files(read)
    if got != files:
        faults.append(f'the file table holds {got}, not {files}')
    for i in range(len(got)):
        entry = 8 + i * floppy.ENTRY_SIZE + floppy.NAME_LEN
        address = int.from_bytes(table[entry:entry + 4], 'little')
        if address != floppy.FILE_DATA + i * floppy.FILE_SPACING:
            faults.append(f'file {i} is at {address:05X}h')
    return faults


def main():
    quarl, loader_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    folders = {'examples': sys.argv[3], 'programs': os.path.join(HERE, 'programs')}
    qemu = require('qemu-system-i386', 'DOS loader test')
    with open(loader_path, 'rb') as f:
        loader = f.read()
    if len(loader) != floppy.LOADER_SECTORS * floppy.SECTOR or loader[510:512] != b'\x55\xaa':
        print(f'{loader_path} has {len(loader)} bytes, not the 8 KiB loader with a boot signature')
        return 1
    with tempfile.TemporaryDirectory() as d:
        programs = {}
        for name, folder, *_ in CASES:
            if name not in programs:
                programs[name] = assemble(quarl, os.path.join(folders[folder], name + '.asm'), d)
        programs['big'] = filled(programs['big'])
        runs = [(floppy.build_floppy(loader, programs[c[0]], c[2], c[3], *c[7:]), f'{i}-{c[0]}')
                for i, c in enumerate(CASES)]
        # a floppy without its parameter sector: the loader says so and exits with 255
        blank, params = bytearray(runs[0][0]), floppy.PARAMS_LBA * floppy.SECTOR
        blank[params:params + 4] = bytes(4)
        runs.append((bytes(blank), 'blank'))
        cases = CASES + [('blank', '', '', False, 255, 'dosboot: no program on this floppy\r\n', None)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda run: boot(qemu, run[0], d, run[1]), runs))
    passed = failed = 0
    for case, result in zip(cases, results):
        faults = check(result, case)
        if faults:
            failed += 1
            print(f'FAIL {case[0]} {case[2]!r}:\n  ' + '\n  '.join(faults))
        else:
            passed += 1
    print(f'{passed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
