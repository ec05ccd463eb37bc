#!/usr/bin/env python3
"""Runs the assembler in prepared folders for what the case files cannot set up: an output file
that cannot be created, a missing source, a directory part in the argument, an output file that
already exists, a source that is a folder. Usage: files_test.py QUARL"""
import os, subprocess, sys, tempfile

quarl = os.path.abspath(sys.argv[1])
passed = failed = 0

def run(d, *args):
    return subprocess.run([quarl, *args], cwd=d, capture_output=True, text=True, timeout=60)

def check(name, cond, detail=''):
    global passed, failed
    if cond:
        passed += 1
    else:
        failed += 1
        print(f'FAIL {name} {detail}')

REPORT_NO_PASS = ('Vantrel v1.0\n\n\nAssembly file:     t.asm\nOutput file:       t.com\n'
                  'Warning messages:  1\nPasses:            0 \nBinary size:       0 bytes\n\n')

with tempfile.TemporaryDirectory() as d:
    open(os.path.join(d, 't.asm'), 'w').write('DB 1\n')
    os.mkdir(os.path.join(d, 't.com'))
    p = run(d, 't')
    check('output cannot be created: exit status', p.returncode == 1, p.returncode)
    check('output cannot be created: warning', p.stderr == "Warning: unable to open output file 't.com'\n", repr(p.stderr))
    check('output cannot be created: report', p.stdout == REPORT_NO_PASS, repr(p.stdout))

with tempfile.TemporaryDirectory() as d:
    p = run(d, 'x')
    check('missing source: exit status', p.returncode == 1, p.returncode)
    check('missing source: no output file', os.listdir(d) == [], os.listdir(d))

with tempfile.TemporaryDirectory() as d:
    os.mkdir(os.path.join(d, 'sub'))
    open(os.path.join(d, 'sub', 'prog.asm'), 'w').write('DB 5\n')
    p = run(d, 'sub/prog')
    out = os.path.join(d, 'sub', 'prog.com')
    check('directory part: written beside the source', os.path.exists(out) and open(out, 'rb').read() == b'\x05')
    check('directory part: report', 'Assembly file:     sub/prog.asm\nOutput file:       sub/prog.com\n' in p.stdout, p.stdout)

with tempfile.TemporaryDirectory() as d:
    open(os.path.join(d, 't.asm'), 'w').write('DB 6\n')
    open(os.path.join(d, 't.com'), 'wb').write(b'old contents')
    run(d, 't')
    check('an existing output file is replaced', open(os.path.join(d, 't.com'), 'rb').read() == b'\x06')
    open(os.path.join(d, 't.asm'), 'w').write('DB 6\nDB )\n')
    p = run(d, 't')
    check('a syntax error leaves the output file empty', p.returncode == 255 and
          open(os.path.join(d, 't.com'), 'rb').read() == b'', p.returncode)

# A source that is a folder opens but cannot be read: the buffer layer names it and the reason.
with tempfile.TemporaryDirectory() as d:
    os.mkdir(os.path.join(d, 'dir.asm'))
    p = run(d, 'dir')
    check('source is a folder: message', p.returncode == 1 and
          p.stderr == 'fatal error - scanner input failed, dir.asm: Is a directory\n', (p.returncode, p.stderr))

# A full disk: the failure comes out of the final pass as a short write, whatever stdio buffered,
# and ends the run before the report.
if os.path.exists('/dev/full'):
    for size in (100, 100000):
        with tempfile.TemporaryDirectory() as d:
            open(os.path.join(d, 't.asm'), 'w').write(f'DB {size} DUP (1)\n')
            os.symlink('/dev/full', os.path.join(d, 't.com'))
            p = run(d, 't')
            check(f'full disk, {size} bytes: fatal write error', p.returncode == 254 and
                  p.stderr == 'fatal: I/O error, output file write\n' and 'Binary size' not in p.stdout,
                  (p.returncode, p.stderr))

print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
