#!/usr/bin/env python3
"""The floppy that dosboot.asm boots, built the way web/loader/floppy.js builds it for the page,
and the reader of the file table the loader leaves in memory. The layout is described atop
dosboot.asm and in README.md beside it.

As a program: `floppy.py CASES.json` builds what each case of the list names, for the Node test
that compares floppy.js with this module:
  {"floppy": OUT, "loader": FILE, "program": FILE, "tail": TEXT, "dump": BOOL}
  {"memory": OUT, "files": [[NAME, HEX], ...]}   (1 MiB holding a file table and the files)"""
import json, struct, sys

SECTOR = 512
SECTORS = 2880                  # 1.44 MB: 80 cylinders, 2 heads, 18 sectors a track
LOADER_SECTORS = 16
PARAMS_LBA = 16
PROGRAM_LBA = 17
MAX_PROGRAM = 65280
MAX_TAIL = 126
DUMP_FLAG = 135
TABLE = 0x600
FILE_DATA = 0x20000
FILE_SPACING = 0x10000
MAX_FILES = 7
NAME_LEN = 12
ENTRY_SIZE = 20
STDIN_LEN = 136
STDIN_DATA = 138
MAX_STDIN = 512 - STDIN_DATA


def tail_bytes(tail):
    """The tail as the bytes DOS would hold: Latin-1, any other character as '?'."""
    return tail.encode('latin-1', 'replace')


def stdin_bytes(stdin):
    """Standard input as the keyboard would give it: each line ended by 0Dh."""
    return tail_bytes(stdin.replace('\r\n', '\r').replace('\n', '\r'))


def build_floppy(loader, program, tail, dump=False, stdin=''):
    """The 1474560 bytes of the floppy: the loader, the parameter sector, the program, and the
    standard input that the DOS input functions read before the keyboard."""
    text = tail_bytes(tail)
    data = stdin_bytes(stdin)
    if len(data) > MAX_STDIN:
        raise ValueError(f'the standard input has {len(data)} bytes, more than {MAX_STDIN}')
    if len(loader) > LOADER_SECTORS * SECTOR:
        raise ValueError(f'the loader has {len(loader)} bytes, more than {LOADER_SECTORS * SECTOR}')
    if not 1 <= len(program) <= MAX_PROGRAM:
        raise ValueError(f'the program has {len(program)} bytes, not 1 to {MAX_PROGRAM}')
    if len(text) > MAX_TAIL:
        raise ValueError(f'the command tail has {len(text)} characters, more than {MAX_TAIL}')
    image = bytearray(SECTORS * SECTOR)
    image[:len(loader)] = loader
    params = PARAMS_LBA * SECTOR
    image[params:params + 9] = b'QCOM' + struct.pack('<IB', len(program), len(text))
    image[params + 9:params + 9 + len(text)] = text
    image[params + DUMP_FLAG] = 1 if dump else 0
    image[params + STDIN_LEN:params + STDIN_LEN + 2] = struct.pack('<H', len(data))
    image[params + STDIN_DATA:params + STDIN_DATA + len(data)] = data
    start = PROGRAM_LBA * SECTOR
    image[start:start + len(program)] = program
    return bytes(image)


def read_files(read_memory):
    """[(name, data)] of the file table at 00600h, given read_memory(address, length) -> bytes;
    [] when there is no table (the program never started)."""
    head = read_memory(TABLE, 8)
    if head[:4] != b'QFIL':
        return []
    count, = struct.unpack_from('<I', head, 4)
    if count > MAX_FILES:
        raise ValueError(f'the file table counts {count} files, more than {MAX_FILES}')
    entries = read_memory(TABLE + 8, count * ENTRY_SIZE)
    files = []
    for i in range(count):
        name, address, size = struct.unpack_from(f'<{NAME_LEN}sII', entries, i * ENTRY_SIZE)
        if size >= FILE_SPACING:
            raise ValueError(f'file {i} has {size} bytes, more than {FILE_SPACING - 1}')
        files.append((name.split(b'\0')[0].decode('latin-1'), bytes(read_memory(address, size))))
    return files


def memory_with_files(files):
    """1 MiB of memory holding a file table and its files where the loader puts them."""
    memory = bytearray(0x100000)
    memory[TABLE:TABLE + 8] = b'QFIL' + struct.pack('<I', len(files))
    for i, (name, data) in enumerate(files):
        address = FILE_DATA + i * FILE_SPACING
        entry = TABLE + 8 + i * ENTRY_SIZE
        memory[entry:entry + ENTRY_SIZE] = struct.pack(f'<{NAME_LEN}sII', name.encode('latin-1'),
                                                       address, len(data))
        memory[address:address + len(data)] = data
    return bytes(memory)


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    for case in cases:
        if 'floppy' in case:
            with open(case['loader'], 'rb') as f:
                loader = f.read()
            with open(case['program'], 'rb') as f:
                program = f.read()
            out, data = case['floppy'], build_floppy(loader, program, case['tail'], case['dump'])
        else:
            out = case['memory']
            data = memory_with_files([(n, bytes.fromhex(h)) for n, h in case['files']])
        with open(out, 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
