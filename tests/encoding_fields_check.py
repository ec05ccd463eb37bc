#!/usr/bin/env python3
"""The encoding fields of the library's line records (quarl_encoding) against GNU objdump's
decoding of the same bytes, for every instruction form of the disassembly samples
(tests/objdump/*.lst, see objdump_check.py): one library call per sample file and mode assembles
every sample at address 0, and one objdump call decodes all their bytes.

For each instruction record:
  - the fields laid end to end (prefixes, opcode, ModRM, SIB, displacement, immediates) are its
    bytes, and objdump finds an instruction boundary where the record starts and where it ends;
  - without the prefixes, the bytes still decode as one whole instruction (the prefix split), and
    no prefix byte is taken for the opcode;
  - a register ModRM (mod 3) names a register operand objdump shows, a memory ModRM the base and
    index registers and the displacement objdump shows in the memory operand, and where objdump
    shows two explicit registers, the reg field names the other one;
  - a relative displacement reaches the target objdump shows; an immediate is the value objdump
    shows (a sign-extended byte as the CPU extends it), a far pointer's second immediate its
    segment;
  - each form bit agrees with what objdump shows, and every form bit occurs in the table.

    encoding_fields_check.py RECORDS_DUMP SAMPLES_FOLDER
Exits 77 (skipped) when objdump is missing."""
import json, os, re, shutil, subprocess, sys, tempfile

FORMS = {1: 'short jump', 2: 'near jump', 4: 'sign-extended imm8', 8: 'full immediate', 16: 'accumulator',
         32: 'register in opcode', 64: 'shift by one', 128: 'breakpoint'}
PREFIX_BYTES = {0xF0, 0xF2, 0xF3, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0x9B}

REGISTERS = {}
for names in (['al', 'cl', 'dl', 'bl', 'ah', 'ch', 'dh', 'bh'], ['ax', 'cx', 'dx', 'bx', 'sp', 'bp', 'si', 'di'],
              ['eax', 'ecx', 'edx', 'ebx', 'esp', 'ebp', 'esi', 'edi'], ['es', 'cs', 'ss', 'ds', 'fs', 'gs'],
              [f'mm{i}' for i in range(8)], [f'st({i})' for i in range(8)], [f'cr{i}' for i in range(8)],
              [f'dr{i}' for i in range(8)], [f'tr{i}' for i in range(8)]):
    for number, name in enumerate(names):
        REGISTERS[name] = number
REGISTERS['st'] = 0
REGISTER_WORD = re.compile(r'\b(st\(\d\)|[a-z]{2,3}\d?)(?![\w(])')
# What an instruction names beside its ModRM operands: a shift's count in CL, the port in DX, ST.
IMPLICIT = [(re.compile(r'^(sh|sa|ro|rc)'), 'cl'), (re.compile(r'^(in|out)'), 'dx'), (re.compile(r'^f'), 'st')]
# The prefixes that change the length of what follows them; the others can be taken off.
SIZE_PREFIXES = {0x66, 0x67}
MEMORY = re.compile(r'(?:[a-z]+ ptr )?(?:([ecsdfg]s):)?\[([^\]]*)\]|\b[ecsdfg]s:(0x[0-9a-f]+)')
MODRM16 = [['bx', 'si'], ['bx', 'di'], ['bp', 'si'], ['bp', 'di'], ['si'], ['di'], ['bp'], ['bx']]
REG32 = ['eax', 'ecx', 'edx', 'ebx', 'esp', 'ebp', 'esi', 'edi']
JUMPS = re.compile(r'^(j\w+|loop\w*|call\w*)$')


def samples(path):
    """(mode, [(line number in the file, source)]) per mode, in file order."""
    groups, mode = {16: [], 32: []}, 16
    for n, line in enumerate(open(path), 1):
        s = line.strip()
        if not s or s.startswith('#'):
            continue
        if s in ('@16', '@32'):
            mode = int(s[1:])
            continue
        groups[mode].append((n, s.partition('~')[0].strip()))
    return groups


def disassemble(data, mode, folder):
    """{offset: (length, text)} of every instruction objdump decodes."""
    path = os.path.join(folder, 'x.bin')
    open(path, 'wb').write(data)
    arch = 'i8086' if mode == 16 else 'i386'
    out = subprocess.run(['objdump', '-D', '-b', 'binary', '-m', arch, '-M', 'intel', path], capture_output=True,
                         text=True, check=True).stdout
    insns, last = {}, None
    for line in out.splitlines():
        m = re.match(r'\s*([0-9a-f]+):\t([0-9a-f ]+)\t?(.*)$', line)
        if not m:
            continue
        at, count, text = int(m.group(1), 16), len(m.group(2).split()), m.group(3).strip().lower()
        if text:
            insns[at] = [count, re.sub(r'\s+', ' ', text)]
            last = at
        elif last is not None:  # the rest of a long instruction's bytes
            insns[last][0] += count
    return insns


def signed(value, size):
    bits = 8 * size
    return value - (1 << bits) if value >> (bits - 1) & 1 else value


def fields_bytes(r):
    out = bytes(r['prefixes']) + bytes(r['opcode'])
    if r['modrm'] >= 0:
        out += bytes([r['modrm']])
    if r['sib'] >= 0:
        out += bytes([r['sib']])
    for size, value in (r['displacement'], r['immediate'], r['immediate2']):
        out += value.to_bytes(size, 'little') if size else b''
    return out


def explicit_registers(mnemonic, operands):
    implicit = {name for pattern, name in IMPLICIT if pattern.match(mnemonic)}
    return [w for w in REGISTER_WORD.findall(operands) if w in REGISTERS and w not in implicit]


def check(r, mode, insns, start, stripped, stripped_at):
    """The faults of one record, which starts at `start` of the bytes objdump read, as texts."""
    faults = []
    data = bytes(r['bytes'])
    size = r['size']
    if fields_bytes(r) != data:
        faults.append(f'the fields laid end to end are {fields_bytes(r).hex(" ")}')
    # The instructions objdump found inside the record: prefixes it prints on their own (fwait)
    # come first, the instruction last.
    at, texts = start, []
    while at < start + size and at in insns:
        texts.append(insns[at][1])
        at += insns[at][0]
    if at != start + size or not texts:
        return faults + ['objdump finds no instruction boundary at its end']
    text = texts[-1]
    words = text.split(' ', 1)
    while len(words) > 1 and words[0] in ('lock', 'rep', 'repz', 'repnz', 'repe', 'repne', 'data16', 'data32',
                                          'addr16', 'addr32', 'fwait'):
        words = words[1].split(' ', 1)
    mnemonic, operands = words[0], words[1] if len(words) > 1 else ''
    if mnemonic == '(bad)':  # an alias objdump does not name (FSTP ST(i) as D9 D8+i)
        return faults
    # The prefix split.
    if any(b not in PREFIX_BYTES for b in r['prefixes']):
        faults.append('a prefix byte that is none')
    if r['opcode'] and r['opcode'][0] in PREFIX_BYTES - {0x9B} and r['opcode'][0] != 0x0F:
        faults.append('the opcode starts with a prefix byte')
    kept = [b for b in r['prefixes'] if b in SIZE_PREFIXES]
    if len(kept) < len(r['prefixes']) and stripped.get(stripped_at, [None])[0] != size - len(r['prefixes']) + len(kept):
        faults.append('without its prefixes it is no whole instruction')
    # Memory or register operand.
    memories = MEMORY.findall(operands)
    plain = MEMORY.sub(' ', operands)
    registers = explicit_registers(mnemonic, plain)
    if mnemonic == 'nop':  # XCHG AX,AX or EAX,EAX: the one-byte form is NOP's opcode
        registers = ['eax']
    address32 = (mode == 32) != (0x67 in r['prefixes'])
    if r['modrm'] >= 0:
        mod, reg, rm = r['modrm'] >> 6, r['modrm'] >> 3 & 7, r['modrm'] & 7
        if mod == 3:
            if memories:
                faults.append('a register ModRM, but objdump shows a memory operand')
            elif not any(REGISTERS[w] == rm for w in REGISTER_WORD.findall(plain) if w in REGISTERS):
                faults.append(f'ModRM r/m {rm} is none of the registers objdump shows')
            if len(registers) == 2 and sorted(REGISTERS[w] for w in registers) != sorted([reg, rm]):
                faults.append(f'ModRM reg {reg} and r/m {rm} are not the registers {registers}')
        else:
            if len(memories) != 1:
                faults.append('a memory ModRM, but objdump shows no memory operand')
            else:
                inside = memories[0][1]
                if address32:
                    want = []
                    if rm == 4:
                        if r['sib'] < 0:
                            faults.append('r/m 4 under 32-bit addressing without a SIB byte')
                        else:
                            base, index, scale = r['sib'] & 7, r['sib'] >> 3 & 7, 1 << (r['sib'] >> 6)
                            if not (base == 5 and mod == 0):
                                want.append(REG32[base])
                            if index != 4:
                                want.append(REG32[index] + (f'*{scale}' if scale > 1 else ''))
                    elif not (mod == 0 and rm == 5):
                        want.append(REG32[rm])
                else:
                    want = [] if mod == 0 and rm == 6 else MODRM16[rm]
                got = [t.removesuffix('*1') for t in re.split(r'[+-]', inside) if t and not t.startswith('0x')]
                if sorted(got) != sorted(want):
                    faults.append(f'the memory operand holds {got}, the ModRM and SIB say {want}')
                if len(registers) == 1 and REGISTERS[registers[0]] != reg:
                    faults.append(f'ModRM reg {reg} is not the register {registers[0]}')
    elif memories and not memories[0][2] and not re.match(r'^(movs|cmps|stos|lods|scas|ins|outs|xlat)', mnemonic):
        faults.append('no ModRM, but objdump shows a memory operand')
    # Displacement.
    dsize, dvalue = r['displacement']
    jump = r['form'] & 3
    numbers = [int(n, 16) for n in re.findall(r'0x[0-9a-f]+', plain)]
    if jump:
        if not JUMPS.match(mnemonic):
            faults.append(f'a jump form, but objdump shows {mnemonic}')
        mask = 0xFFFF if dsize < 4 and mode == 16 and 0x66 not in r['prefixes'] else 0xFFFFFFFF
        target = (start + size + signed(dvalue, dsize)) & mask
        if not numbers or numbers[-1] & mask != target:
            faults.append(f'the displacement reaches {target:#x}, objdump shows {plain}')
        if r['form'] & 1 and dsize != 1 or r['form'] & 2 and dsize < 2:
            faults.append(f'a {FORMS[jump]} with a displacement of {dsize} bytes')
    elif dsize:
        direct = [m for m in memories if m[2]]
        if direct:
            shown = int(direct[0][2], 16)
            if shown != dvalue:
                faults.append(f'the direct address is {dvalue:#x}, objdump shows {shown:#x}')
        elif memories:
            m = re.search(r'([+-])0x([0-9a-f]+)$', memories[0][1])
            shown = (-1 if m.group(1) == '-' else 1) * int(m.group(2), 16) if m else None
            if shown is None or shown & (1 << 8 * dsize) - 1 != dvalue:
                faults.append(f'the displacement is {dvalue:#x}, objdump shows {memories[0][1]}')
        else:
            faults.append('a displacement without a memory operand')
    # Immediates: objdump shows them as the last numbers of the operands, a far pointer's segment
    # and ENTER's size first.
    immediates = [(s, v) for s, v in (r['immediate'], r['immediate2']) if s]
    shown = numbers[-len(immediates):] if immediates and not jump else []
    if mnemonic in ('jmp', 'call') and ':' in plain and len(shown) == 2:
        shown = [shown[1], shown[0]]
    if not jump and len(shown) != len(immediates):
        faults.append(f'{len(immediates)} immediates, objdump shows {plain}')
    else:
        for (isize, ivalue), value in zip(immediates, shown):
            if value & (1 << 8 * isize) - 1 != ivalue:
                faults.append(f'the immediate is {ivalue:#x}, objdump shows {value:#x}')
    form = r['form']
    if form & 4:
        if r['immediate'][0] != 1 or not shown:
            faults.append('a sign-extended imm8 that is no byte')
        else:
            operand32 = (mode == 32) != (0x66 in r['prefixes'])
            width = 0xFFFFFFFF if operand32 else 0xFFFF
            if shown[0] != signed(r['immediate'][1], 1) & width:
                faults.append(f'the byte {r["immediate"][1]:#x} is not read as {shown[0]:#x} sign-extended')
    if form & 8 and r['immediate'][0] == 1 and not re.search(r'\b(al|cl|dl|bl|ah|ch|dh|bh|byte ptr)\b', operands):
        faults.append('a full immediate of one byte on an operand that is no byte')
    if form & 16 and (r['modrm'] >= 0 or not re.search(r'\b(al|ax|eax)\b', operands) and mnemonic != 'nop'):
        faults.append('an accumulator form with a ModRM byte or without the accumulator')
    if form & 32 and (r['modrm'] >= 0 or (r['opcode'][-1] & 7) not in [REGISTERS[w] for w in registers]):
        faults.append(f'the register in the opcode is none of {registers}')
    if form & 64 and not re.search(r',1$', operands):
        faults.append(f'a shift by one, objdump shows {operands}')
    if form & 128 and mnemonic != 'int3':
        faults.append(f'a breakpoint, objdump shows {mnemonic}')
    return faults


def main():
    dump, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not shutil.which('objdump'):
        print('objdump not found: the encoding fields check is skipped')
        sys.exit(77)
    total = failed = 0
    forms_seen = 0
    with tempfile.TemporaryDirectory() as d:
        for name in sorted(f for f in os.listdir(folder) if f.endswith('.lst')):
            for mode, group in samples(os.path.join(folder, name)).items():
                if not group:
                    continue
                # Each sample on a line of its own, every one at address 0.
                text = ('.USE32\n' if mode == 32 else '.USE16\n') + ''.join(f'.OFFSET 0\n{s}\n' for _, s in group)
                open(os.path.join(d, 't.asm'), 'w').write(text)
                out = subprocess.run([dump, os.path.join(d, 't.asm')], capture_output=True, text=True, check=True)
                lines = {l['line']: l for l in json.loads(out.stdout)['lines']}
                records = []
                for i, (n, source) in enumerate(group):
                    r = lines.get(3 + 2 * i)
                    total += 1
                    if not r or r['kind'] != 1 or r['size'] > 16:
                        failed += 1
                        print(f'FAIL {name}:{n} [{mode}] {source}: no instruction record')
                        continue
                    records.append((n, source, r))
                image = b''.join(bytes(r['bytes']) for _, _, r in records)
                insns = disassemble(image, mode, d)
                stripped, starts, places = b'', [], []
                for _, _, r in records:
                    starts.append(sum(len(x[2]['bytes']) for x in records[:len(starts)]))
                    places.append(len(stripped))
                    kept = bytes(b for b in r['prefixes'] if b in SIZE_PREFIXES)
                    stripped += kept + bytes(r['bytes'][len(r['prefixes']):])
                stripped_insns = disassemble(stripped, mode, d)
                for (n, source, r), start, place in zip(records, starts, places):
                    forms_seen |= r['form']
                    faults = check(r, mode, insns, start, stripped_insns, place)
                    if faults:
                        failed += 1
                        print(f'FAIL {name}:{n} [{mode}] {source}: ' + '; '.join(faults) +
                              f'\n  bytes   {bytes(r["bytes"]).hex(" ")}\n  objdump {insns.get(start)}')
    for bit, what in FORMS.items():
        if not forms_seen & bit:
            failed += 1
            print(f'FAIL no sample takes the form: {what}')
    print(f'{total - failed} of {total} encodings agree with objdump field by field')
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
