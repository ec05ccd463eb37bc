#!/usr/bin/env python3
"""Translates a program that bench/gen.py wrote in NASM syntax (PREFIX.nasm) into GNU as syntax
(`.intel_syntax noprefix`), with the linker script that lays its sections out as NASM does.

    bench/nasm2gas.py PREFIX            # reads PREFIX.nasm, writes PREFIX.s and PREFIX.ld
    as --32 -o PREFIX.o PREFIX.s
    ld -m elf_i386 -T PREFIX.ld -o PREFIX.elf PREFIX.o
    objcopy -O binary PREFIX.elf PREFIX.gas.bin

It knows only the statements that gen.py writes, line for line:
  - `section sN start=0|follows=sM vstart=V align=1` becomes `.section sN`; the linker script
    gives each section the address V and puts it in the file right after the one before (NASM's
    vstart and follows), and objcopy writes the file image;
  - `bits 16|32` becomes `.code16|.code32`; `name equ V` becomes `name = V`;
  - `db`, `dw`, `dd` become `.byte` (`.ascii` for a string), `.word`, `.long`, and
    `times N db|dw|dd V` becomes `.fill N,1|2|4,V`;
  - `byte|word|dword [seg:x]` becomes `byte|word|dword ptr seg:[x]`; a label as the source of a
    MOV (its address, not what it points to) takes `offset`;
  - numbers written `0ABh` become `0xAB`, comments start with `#`.
The bytes are those of NASM: label uses that NASM resolves in the assembler become relocations
that the linker resolves, jumps within a section are sized by GNU as's relaxation.
"""
import re
import sys

REGS = set('al cl dl bl ah ch dh bh ax cx dx bx sp bp si di '
           'eax ecx edx ebx esp ebp esi edi es cs ss ds fs gs'.split())
HEX = re.compile(r'\b0([0-9a-fA-F]*)[hH]\b')
SECTION = re.compile(r'section (\w+) (?:start=0|follows=\w+) vstart=(\d+) align=1$')
MEM = re.compile(r'(?:\b(byte|word|dword) )?\[(?:(es|cs|ss|ds|fs|gs):)?')


def hexfix(s):
    return HEX.sub(lambda m: '0x' + (m.group(1) or '0'), s)


def data(kw, rest):
    """A db/dw/dd item list; strings (never holding a comma) go out as .ascii."""
    if kw != 'db':
        return '.%s %s' % ('word' if kw == 'dw' else 'long', hexfix(rest))
    out, run = [], []
    for item in rest.split(','):
        item = item.strip()
        if item.startswith("'"):
            if run:
                out.append('.byte ' + ','.join(run))
                run = []
            out.append('.ascii "%s"' % item[1:-1])
        else:
            run.append(hexfix(item))
    if run:
        out.append('.byte ' + ','.join(run))
    return '; '.join(out)


def memory(text):
    """`word [es:bx+2]` -> `word ptr es:[bx+2]`."""
    def one(m):
        size, seg = m.group(1), m.group(2)
        return (size + ' ptr ' if size else '') + (seg + ':' if seg else '') + '['
    return MEM.sub(one, text)


def instruction(text, consts):
    text = hexfix(text)
    mn, _, ops = text.partition(' ')
    if mn == 'times':
        n, kw, v = ops.split()
        return '.fill %s,%d,%s' % (n, {'db': 1, 'dw': 2, 'dd': 4}[kw], v)
    if mn in ('db', 'dw', 'dd'):
        return data(mn, ops)
    if mn == 'mov' and ',' in ops:
        dst, src = ops.split(',', 1)
        if re.fullmatch(r'[A-Za-z_]\w*', src) and src.lower() not in REGS and src not in consts:
            ops = dst + ',offset ' + src
    return (mn + ' ' + memory(ops)).rstrip()


def translate(lines):
    out = ['.intel_syntax noprefix']
    sections, consts = [], set()
    for line in lines:
        code, sep, comment = line.partition(';')
        comment = '\t# ' + comment.strip() if sep else ''
        code = code.rstrip()
        s = code.strip()
        m = SECTION.match(s)
        if m:
            sections.append((m.group(1), int(m.group(2))))
            out.append('.section %s,"awx",@progbits' % m.group(1))
            continue
        if s in ('bits 16', 'bits 32'):
            out.append('.code' + s[5:])
            continue
        m = re.match(r'(\w+) equ (-?\d+)$', s)
        if m:
            consts.add(m.group(1))
            out.append('%s = %s' % m.groups())
            continue
        label = ''
        m = re.match(r'(\w+):\s*', code)
        if m:
            label, code = m.group(1) + ':', code[m.end():]
        code = code.strip()
        body = instruction(code, consts) if code else ''
        out.append((label + '\t' + body if body else label) + comment)
    return out, sections


def linker_script(sections):
    L = ['SECTIONS', '{']
    prev = None
    for name, vstart in sections:
        at = '0' if prev is None else 'LOADADDR(%s) + SIZEOF(%s)' % (prev, prev)
        L.append('  %s 0x%X : AT(%s) { *(%s) }' % (name, vstart, at, name))
        prev = name
    L.append('  /DISCARD/ : { *(.note*) *(.comment) }')
    L.append('}')
    return L


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split('\n\n')[1])
    prefix = sys.argv[1]
    with open(prefix + '.nasm') as fh:
        lines = fh.read().split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    out, sections = translate(lines)
    with open(prefix + '.s', 'w') as fh:
        fh.write('\n'.join(out) + '\n')
    with open(prefix + '.ld', 'w') as fh:
        fh.write('\n'.join(linker_script(sections)) + '\n')


if __name__ == '__main__':
    main()
