#!/usr/bin/env python3
"""An independent check of the encodings: assembles each sample line, disassembles the output
with GNU objdump and compares the disassembly with what the line says it is.

Sample files (*.lst) hold lines `SOURCE ~ DISASSEMBLY`, under `@16` or `@32` for the mode (the
source is assembled after .USE32 in mode 32, and objdump reads it as i8086 or i386 code).
DISASSEMBLY is objdump's Intel syntax; several instructions are separated by ' ; '. Case and
blanks do not matter. Lines starting with # are comments.
Exits 77 (skipped) when objdump is missing."""
import os, re, shutil, subprocess, sys, tempfile

def norm(s):
    s = s.lower().replace('\t', ' ')
    s = re.sub(r'\s+', ' ', s).strip()
    s = re.sub(r'\s*,\s*', ',', s)
    return s

def disassemble(data, mode, d):
    path = os.path.join(d, 'x.bin')
    open(path, 'wb').write(data)
    arch = 'i8086' if mode == 16 else 'i386'
    out = subprocess.run(['objdump', '-D', '-b', 'binary', '-m', arch, '-M', 'intel', path],
                         capture_output=True, text=True).stdout
    insns = []
    for line in out.splitlines():
        m = re.match(r'\s*[0-9a-f]+:\t([0-9a-f ]+)\t?(.*)$', line)
        if m:
            if m.group(2).strip():
                insns.append(m.group(2))
            elif insns:
                pass  # continuation of a long instruction's bytes
    return ' ; '.join(norm(i) for i in insns)

def main():
    binary, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not shutil.which('objdump'):
        print('objdump not found: the independent disassembly check is skipped')
        sys.exit(77)
    total = failed = 0
    with tempfile.TemporaryDirectory() as d:
        for name in sorted(f for f in os.listdir(folder) if f.endswith('.lst')):
            mode = 16
            for n, line in enumerate(open(os.path.join(folder, name)), 1):
                s = line.strip()
                if not s or s.startswith('#'):
                    continue
                if s in ('@16', '@32'):
                    mode = int(s[1:]); continue
                src, _, want = s.partition('~')
                total += 1
                text = ('.USE32\n' if mode == 32 else '') + src.strip() + '\n'
                open(os.path.join(d, 't.asm'), 'w').write(text)
                p = subprocess.run([binary, 't'], cwd=d, capture_output=True, text=True)
                data = open(os.path.join(d, 't.com'), 'rb').read() if p.returncode == 0 else b''
                got = disassemble(data, mode, d) if data else '(no output: ' + p.stderr.strip() + ')'
                if got != norm(want):
                    failed += 1
                    print(f'FAIL {name}:{n} [{mode}] {src.strip()}\n  objdump  {got}\n  expected {norm(want)}'
                          f'\n  bytes    {data.hex(" ")}')
    print(f'{total - failed} of {total} disassembly samples agree')
    sys.exit(1 if failed else 0)

if __name__ == '__main__':
    main()
