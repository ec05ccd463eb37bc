#!/usr/bin/env python3
"""The image formats of -f, read back by an independent tool: every program of examples/, every
source of the data cases and generated DUP images around the 64 KiB and 16 MiB boundaries are
assembled as bin, ihex and srec; objcopy turns the hex files back into a flat image, which must
be the bin image byte for byte. The run is otherwise the same whatever the format: status,
report, diagnostics, listing and map. Then the record layout objcopy does not check (the S1/S2/S3
choice, the type 04 records, LF line ends), the exact text of small images, the usage errors and
failed writes.

    formats_check.py QUARL EXAMPLES CASES
"""
import os, re, resource, shutil, signal, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_cases

quarl, examples, cases = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
objcopy = shutil.which('objcopy')
if not objcopy:
    print('skip: no objcopy')
    sys.exit(77)
failures = 0
USAGE = 'Vantrel v1.0\n\nSyntax: quarl <assembly source>\n\n'
FORMATS = ('ihex', 'srec')


def fail(name, detail):
    global failures
    failures += 1
    print(f'FAIL {name}: {detail}')


def read(path):
    return open(path, 'rb').read() if os.path.exists(path) else None


def assemble(d, args, limit=None):
    """One run in folder d; with limit, files may grow to that many bytes (a write past it fails)."""
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead of killing
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([quarl] + args, cwd=d, capture_output=True, timeout=300,
                          preexec_fn=limited if limit else None, restore_signals=not limit)


def run(d, fmt):
    """The run with -f fmt (None: no -f): the process, the image, the listing and the map."""
    for f in ('t.out', 't.lst', 't.map'):
        if os.path.exists(os.path.join(d, f)):
            os.remove(os.path.join(d, f))
    p = assemble(d, (['-f', fmt] if fmt else []) + ['-o', 't.out', '-l', 't.lst', '-m', 't.map', 't'])
    return p, read(os.path.join(d, 't.out')), read(os.path.join(d, 't.lst')), read(os.path.join(d, 't.map'))


def read_back(d, fmt, text):
    """The flat image objcopy makes of a hex file, or None with objcopy's complaint."""
    hexfile, flat = os.path.join(d, 'back.' + fmt), os.path.join(d, 'back.bin')
    open(hexfile, 'wb').write(text)
    if os.path.exists(flat):
        os.remove(flat)
    p = subprocess.run([objcopy, '-I', fmt, '-O', 'binary', hexfile, flat], capture_output=True, text=True)
    return (read(flat) if p.returncode == 0 else None), p.stderr


def layout(fmt, text, size):
    """What objcopy does not check: the records a reader of each format expects, for an image of
    `size` bytes."""
    problems = []
    if b'\r' in text or not text.endswith(b'\n'):
        problems.append('lines not ended by LF alone')
    lines = text.decode('ascii', 'replace').split('\n')[:-1]
    if fmt == 'ihex':
        if lines[-1] != ':00000001FF':
            problems.append(f'last record {lines[-1]!r}')
        if any(not re.fullmatch(r':[0-9A-F]+', l) for l in lines):
            problems.append('a record outside uppercase hex')
        extended = [l for l in lines if l[7:9] == '04']
        if len(extended) != max(0, (size - 1) // 65536):
            problems.append(f'{len(extended)} type 04 records for {size} bytes')
    else:
        kind = '1' if size <= 1 << 16 else '2' if size <= 1 << 24 else '3'
        end = {'1': 'S9', '2': 'S8', '3': 'S7'}[kind]
        types = sorted({l[:2] for l in lines[1:-1]})
        if lines[0][:2] != 'S0' or lines[-1][:2] != end or types not in ([], ['S' + kind]):
            problems.append(f'records {lines[0][:2]}, {types}, {lines[-1][:2]} for {size} bytes')
        if any(not re.fullmatch(r'S[0-9][0-9A-F]+', l) for l in lines):
            problems.append('a record outside uppercase hex')
    return problems


def check(name, source, d):
    """Every format of one source, against the bin image and against each other."""
    open(os.path.join(d, 't.asm'), 'wb').write(source)
    plain, image, lst, mp = run(d, None)
    problems = []
    assemble(d, ['t'])
    if image is not None and read(os.path.join(d, 't.com')) != image:
        problems.append('the options form and the one-argument form write different images')
    for fmt in ('bin',) + FORMATS:
        p, out, lst_f, map_f = run(d, fmt)
        same = (p.returncode, p.stdout, p.stderr) == (plain.returncode, plain.stdout, plain.stderr)
        if not same or (lst_f, map_f) != (lst, mp):
            problems.append(f'-f {fmt} runs differently: status {p.returncode}, {p.stderr[:200]!r}')
        if (out is None) != (image is None):
            problems.append(f'-f {fmt} {"writes no" if out is None else "writes an"} image')
        if out is None or image is None:
            continue
        if fmt == 'bin':
            if out != image:
                problems.append('-f bin differs from the image without -f')
            continue
        back, complaint = read_back(d, fmt, out)
        if image == b'':
            # objcopy reads a file of no data records fine and then refuses to write nothing.
            if back is not None or 'has no sections' not in complaint:
                problems.append(f'-f {fmt} of an empty image: objcopy says {complaint!r}')
        elif back != image:
            problems.append(f'-f {fmt} reads back as {len(back or b"")} bytes, not the {len(image)} of the image'
                            + (f' ({complaint.strip()})' if back is None else ''))
        problems += [f'-f {fmt}: {pr}' for pr in layout(fmt, out, len(image))]
    if problems:
        fail(name, '; '.join(problems))


def dup_image(size):
    """A source of an image of exactly `size` bytes (at least 23): DUP blocks between marker
    strings, so that a record at a wrong address shows."""
    words, odd = divmod(size - 23, 4)
    return (f"DB 'first marker'\nDD {words // 2} DUP (0A1B2C3D4h)\nDB 'middle'\n"
            f"DD {words - words // 2} DUP (0A1B2C3D4h)\nDB {odd} DUP (5)\nDB 'last',0FFh\n").encode()


with tempfile.TemporaryDirectory() as d:
    for ex in sorted(f for f in os.listdir(examples) if f.endswith('.asm')):
        check(ex, open(os.path.join(examples, ex), 'rb').read(), d)
    for case in run_cases.parse(os.path.join(cases, 'data.cases')):
        check(f'data case {case["where"]}', case['source'], d)
    for size in (40, 65535, 65536, 65537, 200000, 1 << 24, (1 << 24) + 1):
        src = dup_image(size)
        open(os.path.join(d, 't.asm'), 'wb').write(src)
        if len(run(d, 'bin')[1] or b'') != size:
            fail(f'a DUP image of {size} bytes', 'the generator is off')
        check(f'a DUP image of {size} bytes', src, d)

    # The exact text of small images: the record layout and both checksums, worked out by hand.
    EXACT = [
        (b'DB 1,2,3\n', 'ihex', ':03000000010203F7\n:00000001FF\n'),
        (b'DB 1,2,3\n', 'srec', 'S0030000FC\nS1060000010203F3\nS9030000FC\n'),
        (b'DB 16 DUP (0AAh), 1\n', 'ihex',
         ':10000000AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA50\n:0100100001EE\n:00000001FF\n'),
        (b'', 'ihex', ':00000001FF\n'),
        (b'', 'srec', 'S0030000FC\nS9030000FC\n'),
        (b'DB 65536 DUP (0), 7\n', 'ihex', None),  # the tail, below
        (b'DB 16777216 DUP (0), 7\n', 'srec', None),
    ]
    TAILS = {'ihex': ':020000040001F9\n:0100000007F8\n:00000001FF\n',
             'srec': 'S3060100000007F1\nS70500000000FA\n'}
    for source, fmt, text in EXACT:
        open(os.path.join(d, 't.asm'), 'wb').write(source)
        out = (run(d, fmt)[1] or b'').decode('ascii', 'replace')
        want = text or TAILS[fmt]
        if not (out == want if text else out.endswith(want)):
            fail(f'-f {fmt} of {source!r}', f'{out[-200:]!r}, expected {want!r}')

    # An unknown format, or -f without one, is a usage error that writes nothing.
    open(os.path.join(d, 't.asm'), 'wb').write(b'DB 1\n')
    os.remove(os.path.join(d, 't.com'))
    for args in (['-f', 'hex', 't'], ['-f', 'IHEX', 't'], ['-f', 't'], ['-q', '-f']):
        p = assemble(d, args)
        # (standard error says what was wrong: options_test.py checks its words)
        if p.returncode != 255 or p.stdout != USAGE.encode() or not p.stderr.startswith(b'quarl: ') or \
                os.path.exists(os.path.join(d, 't.com')):
            fail(f'quarl {" ".join(args)}', f'status {p.returncode}, {p.stdout!r}, {p.stderr!r}')

    # A write that fails is fatal in every format and leaves no image: bytes past the limit on a
    # file's size (with srec, in its temporary file for the larger image, in the records of the
    # smaller one, written at the end).
    for size in (60000, 1 << 20):
        open(os.path.join(d, 't.asm'), 'wb').write(dup_image(size))
        for fmt in ('bin',) + FORMATS:
            if fmt == 'bin' and size < 100000:
                continue
            p = assemble(d, ['-q', '-f', fmt, '-o', 'x.out', 't'], limit=100000)
            left = [f for f in os.listdir(d) if f.startswith('.') or f == 'x.out']
            if p.returncode != 254 or p.stderr != b'fatal: I/O error, output file write, x.out: File too large\n' or left:
                fail(f'-f {fmt}, {size} bytes past a file size limit', f'status {p.returncode}, {p.stderr!r}, left {left}')

print('formats: all checks passed' if not failures else f'formats: {failures} checks failed')
sys.exit(1 if failures else 0)
