#!/usr/bin/env python3
"""The options form of the command line, end to end: each case prepares a folder, runs quarl with
its arguments and checks the status, what was printed and which files exist afterwards. Then the
listings and maps of the bundled examples against tests/examples/NAME.lst and NAME.map, the
listing's bytes against the image, and a program whose crossing forward jumps need more passes
than the default limit.

    options_test.py QUARL QUARL_REFERENCE EXAMPLES EXPECTED
"""
import os, re, shutil, signal, subprocess, sys, tempfile, time

quarl, reference = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
examples, expected_dir = sys.argv[3], sys.argv[4]
failures = 0

BANNER = 'Vantrel v1.0\n\n'
USAGE = BANNER + 'Syntax: quarl <assembly source>\n\n'

def fail(name, detail):
    global failures
    failures += 1
    print(f'FAIL {name}: {detail}')

def run(d, args, binary=None):
    return subprocess.run([binary or quarl] + args, cwd=d, capture_output=True, text=True, timeout=120)

def report(name, out, passes, size, warnings=0, still=''):
    return (f'Assembly file:     t.asm\nOutput file:       {name}\nWarning messages:  {warnings}\n'
            f'Passes:            {passes} {still}\nBinary size:       {size} bytes\n\n')

# (name, files, args, status, stdout (None: not checked; a str: exactly), stderr lines (exactly),
#  files that must exist afterwards with their bytes (None: any), files that must not exist)
T = 't.asm'
CASES = [
    ('two plain arguments stay a usage error', {T: 'DB 1\n'}, ['a', 'b'], 255, USAGE, [], {}, ['t.com', 'a.com', 'b.com']),
    ('an unknown option', {T: 'DB 1\n'}, ['-z', 't'], 255, USAGE, [], {}, ['t.com']),
    ('an option without its value', {T: 'DB 1\n'}, ['-q', '-o'], 255, USAGE, [], {}, []),
    ('a missing source', {T: 'DB 1\n'}, ['-q', '-q'], 255, USAGE, [], {}, []),
    ('-p 0 is out of range', {T: 'DB 1\n'}, ['-p', '0', 't'], 255, USAGE, [], {}, ['t.com']),
    ('-p 101 is out of range', {T: 'DB 1\n'}, ['-p', '101', 't'], 255, USAGE, [], {}, ['t.com']),
    ('-p x is not a count', {T: 'DB 1\n'}, ['--passes', 'x', 't'], 255, USAGE, [], {}, ['t.com']),
    ('-X takes gnu only', {T: 'DB 1\n'}, ['-X', 'vc', 't'], 255, USAGE, [], {}, ['t.com']),
    ('one argument that looks like an option is a source name, as ever', {}, ['-q'], 1, None,
     ["Warning: unable to open input file '-q.asm'"], {}, ['-q.com']),
    ('-o writes the image elsewhere and the report names it', {T: 'DB 1,2\n', 'out/': None}, ['-o', 'out/x.img', 't'], 0,
     BANNER + report('out/x.img', 0, 2, 2), [], {'out/x.img': b'\x01\x02'}, ['t.com']),
    ('without -o the derived name', {T: 'DB 7\n'}, ['-q', 't'], 0, '', [], {'t.com': b'\x07'}, []),
    ('a syntax error leaves no image and an earlier one untouched', {T: 'DB 1\nDB )\n', 'x.img': b'old'},
     ['-o', 'x.img', 't'], 255, BANNER, ['error: bad syntax, line 2'], {'x.img': b'old'}, ['t.com']),
    ('a fatal error leaves no image', {T: 'DB 1\n', 'full': '/dev/full'}, ['-q', '-o', 'full/../x.img', 't'], None, None, None, {}, ['x.img']),
    ('-q prints diagnostics only', {T: 'DB 300\nX EQU 5\n'}, ['-q', 't'], 0, '',
     ['Warning: 8-bit constant out of range, t.asm line 2'], {'t.com': b'\x2c'}, []),
    ('-X gnu warnings and the syntax error', {T: 'DB 300\nDB )\n'}, ['-q', '-X', 'gnu', 't'], 255, '',
     ['t.asm:2:4: error: bad syntax', "t.asm:2:4: note: unexpected ')'"], {}, []),
    ('-X gnu warnings', {T: 'DB 300\nDB 1\nDW x\n'}, ['-q', '-X', 'gnu', 't'], 3, '',
     ['t.asm:1:4: warning: 8-bit constant out of range', "t.asm:3:4: warning: unresolved symbol 'x'"], {}, []),
    ('an unresolved label: status 3 and the image is written', {T: 'JMP nowhere\n'}, ['-q', 't'], 3, '',
     ["Warning: unresolved symbol 'nowhere', t.asm line 1"], {'t.com': None}, []),
    ('-Werror: a warning fails the run and leaves no image, and says so', {T: 'DB 300\n'}, ['-Werror', 't'], 4,
     BANNER + '\n' + report('(not written: warnings are errors)', 0, 2, 1, 1),
     ['Warning: 8-bit constant out of range, t.asm line 2', "error: 't.com' not written: warnings are errors"], {},
     ['t.com']),
    ('-Werror wins over the unresolved status', {T: 'DB x\n'}, ['-q', '--fatal-warnings', '-o', 'y.com', 't'], 4, '',
     ["Warning: unresolved symbol 'x', t.asm line 1", "error: 'y.com' not written: warnings are errors"], {},
     ['y.com']),
    ('-Werror without warnings', {T: 'DB 3\n'}, ['-q', '-Werror', 't'], 0, '', [], {'t.com': b'\x03'}, []),
    ('-Werror keeps the listing and the map', {T: 'DB 300\n'}, ['-q', '-X', 'gnu', '-Werror', '-l', 't.lst', '-m', 't.map', 't'],
     4, '', ['t.asm:1:4: warning: 8-bit constant out of range', 't.com: error: not written: warnings are errors'],
     {'t.lst': None, 't.map': None}, ['t.com']),
    ('an output folder that does not exist: the name and the reason, before any pass', {T: 'DB 1\n'},
     ['-l', 't.lst', '-o', 'nowhere/x.com', 't'], 1,
     BANNER + '\n' + report('nowhere/x.com', 0, 0, 0, 1),
     ["Warning: unable to open output file 'nowhere/x.com': No such file or directory"], {}, ['t.lst', 't.com']),
    ('the same file named twice', {T: 'DB 1\n'}, ['-o', 'a.com', '-l', 'a.com', 't'], 255, BANNER,
     ["error: 'a.com' is named twice"], {}, ['a.com']),
    ('the same file spelled two ways', {T: 'DB 1\n'}, ['-q', '-o', './a.com', '-l', 'a.com', 't'], 255, '',
     ["error: 'a.com' is named twice"], {}, ['a.com']),
    ('an output that is a folder: refused before any pass', {T: 'DB 1\n', 'd.com/': None}, ['-q', '-o', 'd.com', 't'], 1, '',
     ["Warning: unable to open output file 'd.com': Is a directory"], {}, []),
    ('the source named as an output', {T: 'DB 1\n'}, ['-q', '-m', 't.asm', 't'], 255, '',
     ["error: 't.asm' is named twice"], {T: b'DB 1\n'}, []),
    ('-p 2 stops after one preparatory pass', {T: 'JMP x\nDB 200 DUP (0)\nx: NOP\n'}, ['-p', '2', 't'], 2, None,
     ['Labels still moving in the last pass:', '  x, t.asm line 3: 000000CAh, then 000000CBh',
      'To settle it, raise the pass limit with -p, or give forward jumps SHORT, WORD or DWORD.'], {}, []),
    ('the README program that never settles', {T: '.OFFSET a+1\na DB 0\n'}, ['-q', '-X', 'gnu', 't'], 2, '',
     ["t.asm:2: note: label 'a' still moving: 00000007h, then 00000008h",
      't.asm: note: raise the pass limit with -p, or give forward jumps SHORT, WORD or DWORD'], {'t.com': b'\x00'}, []),
    ('at most 20 moving labels are named', {T: '.OFFSET a+1\na DB 0\n' + ''.join(f'b{i} DB 0\n' for i in range(25))},
     ['-q', 't'], 2, '', ['Labels still moving in the last pass:'] +
     [f'  {n}, t.asm line {i + 2}: {7 + i:08X}h, then {8 + i:08X}h' for i, n in enumerate(['a'] + [f'b{j}' for j in range(19)])] +
     ['  and 6 more', 'To settle it, raise the pass limit with -p, or give forward jumps SHORT, WORD or DWORD.'], {}, []),
    ('(still) wins over the unresolved status', {T: '.OFFSET a+1\na DB 0\nDB z\n'}, ['-q', 't'], 2, '',
     None, {}, []),
]

def prepare(d, files):
    for name, content in files.items():
        path = os.path.join(d, name)
        if name.endswith('/'):
            os.makedirs(path)
        elif content == '/dev/full':
            os.symlink('/dev/full', path)
        else:
            with open(path, 'wb') as f:
                f.write(content.encode() if isinstance(content, str) else content)

for name, files, args, status, out, err, present, absent in CASES:
    with tempfile.TemporaryDirectory() as d:
        prepare(d, files)
        before = set(os.listdir(d))
        p = run(d, args)
        problems = []
        if status is not None and p.returncode % 256 != status % 256:
            problems.append(f'status {p.returncode}, expected {status}')
        if out is not None and p.stdout != out:
            problems.append(f'stdout {p.stdout!r}, expected {out!r}')
        if err is not None and p.stderr.splitlines() != err:
            problems.append(f'stderr {p.stderr.splitlines()!r}, expected {err!r}')
        for f, content in present.items():
            path = os.path.join(d, f)
            if not os.path.exists(path):
                problems.append(f'{f} missing')
            elif content is not None and open(path, 'rb').read() != content:
                problems.append(f'{f} holds {open(path, "rb").read()!r}')
        for f in absent:
            if os.path.exists(os.path.join(d, f)):
                problems.append(f'{f} exists')
        left = [f for f in set(os.listdir(d)) - before if f.startswith('.')]
        if left:
            problems.append(f'temporary files left: {left}')
        if problems:
            fail(name, '; '.join(problems))

# A signal in the middle of a run leaves no temporary file and an earlier image untouched.
with tempfile.TemporaryDirectory() as d:
    prepare(d, {T: 'DB 2000000000 DUP (1)\n', 'x.img': b'old'})
    p = subprocess.Popen([quarl, '-q', '-o', 'x.img', 't'], cwd=d)
    for _ in range(200):  # until the final pass writes
        if any(f.startswith('.quarl') and os.path.getsize(os.path.join(d, f)) > 0 for f in os.listdir(d)):
            break
        time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=30)
    if sorted(os.listdir(d)) != ['t.asm', 'x.img'] or open(os.path.join(d, 'x.img'), 'rb').read() != b'old':
        fail('a signal', f'left {sorted(os.listdir(d))}')

# ---- Listings and maps ----

def listed_bytes(listing):
    """The image as the listing shows it: every row's bytes, repeated items expanded."""
    out = bytearray()
    for line in listing.splitlines():
        m = re.match(r'^ *\d+  [0-9A-F]{8}  ([0-9A-F]{8})  (.*)$', line)
        if not m:
            continue
        col = m.group(2)
        for tok in re.finditer(r'(\d+) DUP \(([0-9A-F ]+)\)|\b([0-9A-F]{2})\b', col[:col.find('  ')] if '  ' in col else col):
            if tok.group(1):
                out += bytes.fromhex(tok.group(2)) * int(tok.group(1))
            else:
                out.append(int(tok.group(3), 16))
    return bytes(out)

def listing_and_map(binary, d, source, n='t'):
    with open(os.path.join(d, n + '.asm'), 'wb') as f:
        f.write(source)
    for f in ('.com', '.lst', '.map'):
        if os.path.exists(os.path.join(d, n + f)):
            os.remove(os.path.join(d, n + f))
    p = run(d, ['-q', '-l', n + '.lst', '-m', n + '.map', n], binary)
    read = lambda f: open(os.path.join(d, n + f), 'rb').read() if os.path.exists(os.path.join(d, n + f)) else None
    return p, read('.com'), read('.lst'), read('.map')

def check_listing(name, source, d, n='t'):
    p, image, lst, mp = listing_and_map(quarl, d, source, n)
    if lst is None or image is None:
        fail(name, f'no listing or image (status {p.returncode}, {p.stderr})')
        return None, None
    if listed_bytes(lst.decode('latin-1')) != image:
        fail(name, 'the listing\'s bytes differ from the image')
    # The same listing whether the final pass is run or a recorded pass is played.
    _, _, lst_ref, map_ref = listing_and_map(reference, d, source, n)
    if (lst_ref, map_ref) != (lst, mp):
        fail(name, 'the listing or map differs from the build that always runs the final pass')
    return lst, mp

with tempfile.TemporaryDirectory() as d:
    for ex in sorted(f[:-4] for f in os.listdir(examples) if f.endswith('.asm')):
        lst, mp = check_listing(f'listing of {ex}', open(os.path.join(examples, ex + '.asm'), 'rb').read(), d, ex)
        for kind, got in (('lst', lst), ('map', mp)):
            path = os.path.join(expected_dir, f'{ex}.{kind}')
            if got is not None:
                if not os.path.exists(path) or open(path, 'rb').read() != got:
                    fail(f'{ex}.{kind}', f'differs from {path}')
    for name, src in [
        ('a huge repeated item lists in one row', b'DB 1\nDB 20000000 DUP (0)\nDW 2 DUP (1234h), 5\n'),
        ('warnings under their rows, after .OFFSET', b'.OFFSET 100h\nl DB 300\nDW l, #l\nJMP m\nDB 7\nm: NOP\n'),
        ('a pass that ends at .END', b'DB 1\n.END\nDB 2\n'),
        ('a last line without a line end', b'DB 1\r\nDB 2'),
    ]:
        lst, _ = check_listing(name, src, d)
        if lst is not None and name.startswith('a huge') and b'20000000 DUP (00)' not in lst:
            fail(name, lst[:300])
        if lst is not None and name.startswith('warnings') and b'  2  00000100  00000000  2C' not in lst:
            fail(name, lst.decode('latin-1'))
    # A bare EQU takes the next line as its text, and the scanner reads that line end without
    # counting it: every row after it still has its own bytes, address and position. In the second
    # program fwd moves (the jump turns short), so the passes after the first walk notes from the
    # X EQU line on, and the final pass is the played record of the one before.
    for name, src, rows in [
        ('the rows after a bare EQU', b'NOP\nX EQU\nNOP\nNOP\nDB 1\n', [
            '     1  00000000  00000000  90                        NOP',
            '     2  00000001  00000001                            X EQU',
            '     3  00000001  00000001                            NOP',
            '     4  00000001  00000001  90                        NOP',
            '     5  00000002  00000002  01                        DB 1']),
        ('bare EQUs in a program that moves',
         b'.OFFSET 100h\nJMP fwd\na DB 1\nfwd: NOP\nX EQU\n3\nDB X, 300\nY EQU\n\n7\nDW Y, a, fwd\nNOP\n', [
            '     1  00000100  00000000                            .OFFSET 100h',
            '     2  00000100  00000000  EB 01                     JMP fwd',
            '     3  00000102  00000002  01                        a DB 1',
            '     4  00000103  00000003  90                        fwd: NOP',
            '     5  00000104  00000004                            X EQU',
            '     6  00000104  00000004                            3',
            '     7  00000104  00000004  03 2C                     DB X, 300',
            '        *** Warning: 8-bit constant out of range, t.asm line 7',
            '     8  00000106  00000006                            Y EQU',
            '     9  00000106  00000006',
            '    10  00000106  00000006                            7',
            '    11  00000106  00000006  07 00 02 01 03 01         DW Y, a, fwd',
            '    12  0000010C  0000000C  90                        NOP']),
    ]:
        lst, _ = check_listing(name, src, d)
        if lst is not None and lst.decode('latin-1') != '\n'.join(rows) + '\n':
            fail(name, '\n' + lst.decode('latin-1'))

# ---- Crossing forward jumps that need many passes ----
# The first pass takes every jump as near (its target still reads 0, far behind .OFFSET 1000h).
# Each jump's span holds the next jump and is one byte too long for the short form while both are
# near, and just short enough once the inner one is short; only the last jump's target is close. So one jump a pass turns short, from the
# last one back, and the program settles one jump per pass.

def crossing_program(k, fixed=None):
    lines, pad = ['.OFFSET 1000h'], 61
    for i in range(k, 0, -1):
        how = '' if fixed is None else fixed[i] + ' '
        lines.append(f'J{i}: JMP {how}T{i}')
        lines.append(f'DB {pad} DUP (90h)')
        if i < k:
            lines.append(f'T{i + 1}: NOP')
            lines.append('NOP')
    lines.append('DB 50 DUP (90h)')
    lines.append('T1: NOP')
    return ('\n'.join(lines) + '\n').encode()

with tempfile.TemporaryDirectory() as d:
    prepare(d, {T: crossing_program(60)})
    p = run(d, ['-q', '-p', '8', 't'])
    moving = re.findall(r'^  ([JT]\d+), t\.asm line \d+: ', p.stderr, re.M)
    if p.returncode != 2 or not moving or not p.stderr.endswith('WORD or DWORD.\n'):
        fail('crossing jumps at the default limit', f'status {p.returncode}: {p.stderr[:400]}')
    p = run(d, ['-p', '100', '-l', 't.lst', 't'])
    passes = re.search(r'Passes: +(\d+)', p.stdout)
    if not passes or int(passes.group(1)) <= 8:
        fail('crossing jumps', f'settled within the default limit: {p.stdout}')
    if p.returncode != 0:
        fail('crossing jumps with -p 100', f'status {p.returncode}: {p.stderr[:300]}')
    else:
        image = open(os.path.join(d, 't.com'), 'rb').read()
        lst = open(os.path.join(d, 't.lst')).read()
        # The form each jump finally took, from its row, written out as SHORT or DWORD.
        fixed = {}
        for m in re.finditer(r'^ *\d+  [0-9A-F]{8}  [0-9A-F]{8}  (EB|E9) .*J(\d+): JMP', lst, re.M):
            fixed[int(m.group(2))] = 'SHORT' if m.group(1) == 'EB' else 'WORD'
        prepare(d, {T: crossing_program(60, fixed)})
        q = run(d, ['-q', '-p', '100', 't'])
        written = open(os.path.join(d, 't.com'), 'rb').read()
        if len(fixed) != 60 or q.returncode != 0 or written != image:
            fail('crossing jumps written out', f'{len(fixed)} jumps found, status {q.returncode}, same image {written == image}')

print('options: all checks passed' if not failures else f'options: {failures} checks failed')
sys.exit(1 if failures else 0)
