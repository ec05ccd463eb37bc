#!/usr/bin/env python3
"""Runs the assembler on large generated sources and checks the limits they reach: the
unresolved-label report of a table built from 200,000 sorted names, DUP blocks of many
megabytes, a 200 MB source that must stream in constant memory, an output file on a full
disk, and the longest token wherever the scanner's refills fall.

Usage: limits_check.py BINARY
Prints one line per check and exits with status 0 when every check passes.
Memory is measured as the peak resident size of an assembler run, never time.
"""
import bisect, os, subprocess, sys, tempfile

BINARY = None
failures = 0


# A child forked from this script starts with the script's own resident pages, and the kernel
# keeps that peak across exec; so the assembler is measured as the child of a small process:
# GNU time, or else a bare interpreter (whose own few megabytes then set a floor).
TIME = '/usr/bin/time'
MEASURE = ('import os, resource, sys\n'
           'status = os.waitstatus_to_exitcode(os.waitpid(os.spawnv(os.P_NOWAIT, sys.argv[2], sys.argv[2:]), 0)[1])\n'
           'open(sys.argv[1], "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))\n'
           'sys.exit(status if status >= 0 else 128 - status)\n')


class Run:
    """One assembler run on t.asm in a folder: exit status, output streams and, when measured,
    the peak resident size in kilobytes."""

    def __init__(self, folder, source=None, measure=False):
        if source is not None:
            with open(os.path.join(folder, 't.asm'), 'wb') as f:
                f.write(source)
        peak_path = os.path.join(folder, 'peak.txt')
        command = [BINARY, 't']
        if measure and os.access(TIME, os.X_OK):
            command = [TIME, '-f', '%M', '-o', peak_path] + command
        elif measure:
            command = [sys.executable, '-S', '-c', MEASURE, peak_path] + command
        env = dict(os.environ)
        if measure:
            # A sanitizer build holds freed blocks back for a while; that is not the assembler's use.
            env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'quarantine_size_mb=0']))
        p = subprocess.run(command, cwd=folder, capture_output=True, env=env)
        self.status = p.returncode % 256 if p.returncode >= 0 else p.returncode
        self.stdout = p.stdout.decode('latin-1')
        self.stderr = p.stderr.decode('latin-1').splitlines()
        self.peak_kb = int(open(peak_path).read().split()[-1]) if measure else None
        self.com = os.path.join(folder, 't.com')

    def output(self):
        return open(self.com, 'rb').read() if os.path.exists(self.com) else None


def report(name, problems):
    global failures
    if problems:
        failures += 1
        print(f'FAIL {name}')
        for p in problems:
            print('    ' + p)
    else:
        print(f'ok   {name}')


def short(lines):
    """The first lines, each cut short: some expected lines hold a 16381-character name."""
    return [l if len(l) <= 90 else l[:60] + f'... ({len(l)} characters)' for l in lines[:4]]


def expect(run, status=0, stderr=None, output=None):
    problems = []
    if run.status != status:
        problems.append(f'exit status {run.status}, expected {status}')
    if stderr is not None and run.stderr != stderr:
        problems.append(f'stderr: got {short(run.stderr)} ({len(run.stderr)} lines), '
                        f'expected {short(stderr)} ({len(stderr)} lines)')
        for i, (g, e) in enumerate(zip(run.stderr, stderr)):
            if g != e:
                problems.append(f'first difference at stderr line {i + 1}: {short([g])[0]} != {short([e])[0]}')
                break
    if output is not None:
        got = run.output()
        if got is None:
            problems.append('no output file')
        elif got != output:
            at = next((i for i, (a, b) in enumerate(zip(got, output)) if a != b), min(len(got), len(output)))
            problems.append(f'output of {len(got)} bytes, expected {len(output)}; first difference at {at}')
    return problems


# ---- The unresolved-label report of a large table ----

def label_key(name):
    # Names compare case-insensitively, letter by letter after upper-casing a to z; the names
    # here are ASCII, so byte order of the upper-cased text is the table's order.
    return name.upper()


class TreeModel:
    """The unbalanced search tree that insertion order builds. A new name hangs below whichever
    of its in-order neighbours is deeper (the search for it passes through both and ends at the
    deeper one), which avoids walking a tree that sorted names make as deep as it is large."""

    def __init__(self):
        self.keys = []
        self.depth, self.left, self.right = {}, {}, {}
        self.root = None

    def insert(self, key):
        i = bisect.bisect_left(self.keys, key)
        pred = self.keys[i - 1] if i > 0 else None
        succ = self.keys[i] if i < len(self.keys) else None
        if pred is None and succ is None:
            self.root = key
            self.depth[key] = 0
        elif succ is None or (pred is not None and self.depth[pred] > self.depth[succ]):
            self.right[pred] = key
            self.depth[key] = self.depth[pred] + 1
        else:
            self.left[succ] = key
            self.depth[key] = self.depth[succ] + 1
        self.keys.insert(i, key)

    def post_order(self):
        stack, out = [(self.root, False)], []
        while stack:
            key, children_done = stack.pop()
            if key is None:
                continue
            if children_done:
                out.append(key)
            else:
                stack += [(key, True), (self.right.get(key), False), (self.left.get(key), False)]
        return out


def check_label_table(folder):
    n = 200000
    label = lambda i: 'L%06d' % i
    # Lines that use names, placed in front of the line of label i (0: after the last label).
    # The names land at the top, the bottom and inside the chain of sorted labels, before and
    # after their neighbours exist; some are forward references that are defined later.
    uses = {
        1: ('DD', ['N_TOP']),
        10: ('DD', ['L150000', 'L150000B']),
        502: ('DD', ['L000500A']),
        100002: ('DD', ['l100000x', 'L100000Y']),  # the walk reaches Y, then x: one line, one report
        120000: ('DD', ['ZZ1']),
        130000: ('DD', ['zz1', 'A_BELOW']),        # ZZ1 again: its first line is the one reported
        160000: ('DD', ['_UNDER', 'L160000Q']),
        199999: ('DD', ['L199999', 'L200001']),
        0: ('DB', [300, 'A_LAST', 'L000001']),     # the range warning takes this line first
    }
    lines = []  # ('label', name, has_nop) or ('data', keyword, items)
    for i in range(1, n + 1):
        if i in uses:
            lines.append(('data',) + uses[i])
        lines.append(('label', label(i), i % 7 != 0))  # every seventh label alone on its line
    lines.append(('data',) + uses[0])

    source = []
    for kind, a, b in lines:
        if kind == 'label':
            source.append(f'{a}: NOP' if b else f'{a}:')
        else:
            source.append(f'{a} ' + ', '.join(str(x) for x in b))
    source = ('\n'.join(source) + '\n').encode()

    # Addresses, the table's creation order and the expected output.
    tree, written, first_line, address, defined = TreeModel(), {}, {}, {}, set()
    addr = 0
    for number, (kind, a, b) in enumerate(lines, 1):
        names = [a] if kind == 'label' else [x for x in b if isinstance(x, str)]
        for name in names:
            key = label_key(name)
            if key not in written:
                written[key], first_line[key] = name, number
                tree.insert(key)
        if kind == 'label':
            defined.add(label_key(a))
            address[label_key(a)] = addr
            addr += 1 if b else 0
        else:
            addr += len(b) * (1 if a == 'DB' else 4)
    output = bytearray()
    for kind, a, b in lines:
        if kind == 'label':
            output += b'\x90' if b else b''
        else:
            for x in b:
                v = x if isinstance(x, int) else address.get(label_key(x), 0)
                output += (v & 0xFF).to_bytes(1, 'little') if a == 'DB' else v.to_bytes(4, 'little')

    range_line = len(lines)
    expected = [f'Warning: 8-bit constant out of range, t.asm line {range_line}']
    last = range_line
    for key in tree.post_order():
        if key in defined or first_line[key] == last:
            continue
        expected.append(f"Warning: unresolved symbol '{written[key]}', t.asm line {first_line[key]}")
        last = first_line[key]
    # The source is built so that both suppressions happen: the line shared with the range
    # warning, and the line shared by two names that the walk reaches one after the other.
    reported = ' '.join(expected)
    assert "'A_LAST'" not in reported and "'l100000x'" not in reported and "'L100000Y'" in reported

    run = Run(folder, source)
    problems = expect(run, 3, expected, bytes(output))  # 3: labels used and never defined
    if f'Warning messages:  {len(expected)}\n' not in run.stdout:
        problems.append(f'the report does not count {len(expected)} warnings')
    report(f'{n} sorted labels: {len(expected) - 1} unresolved symbols reported in tree order', problems)


# ---- Large DUP blocks ----

def check_dup(folder):
    small = Run(folder, b'DB 1\nDB 20 DUP (0)\nDB 2\n', measure=True)
    cases = [
        ('DB 20000000 DUP (0)', b'DB 1\nDB 20000000 DUP (0)\nDB 2\n', b'\x01' + bytes(20000000) + b'\x02'),
        ('DW 6000000 DUP (1234h)', b'DW 6000000 DUP (1234h)\nDB 2\n', b'\x34\x12' * 6000000 + b'\x02'),
        ('DD 5000000 DUP (89ABCDEFh)', b'DD 5000000 DUP (89ABCDEFh)\n', b'\xef\xcd\xab\x89' * 5000000),
    ]
    for name, source, output in cases:
        run = Run(folder, source, measure=True)
        problems = expect(run, 0, [], output)
        if f'Binary size:       {len(output)} bytes' not in run.stdout:
            problems.append('the report gives another binary size')
        # The block streams to the file: no more memory than a block of 20 bytes.
        if run.peak_kb > small.peak_kb + 1024:
            problems.append(f'peak memory {run.peak_kb} KB, {small.peak_kb} KB for a small block')
        report(f'{name} writes {len(output)} bytes', problems)
        os.remove(run.com)


# ---- A 200 MB source streams ----

def check_streaming(folder):
    header = b'SEVEN EQU 7\nNOP\nhere0: NOP\n'
    header_out = b'\x90\x90'
    # Long comment lines, some far longer than the scanner's buffer, and a few lines of code
    # that use a label and a macro but define nothing: nothing in here should stay in memory.
    block = b''.join(b'; comment line %d ' % i + b'-' * 150 + b'\n' for i in range(20))
    block += b'MOV AX,BX ; and a comment after code\nDB SEVEN\nDW here0\n'
    block += b';' + b'=' * 40000 + b'\n'
    block_out = b'\x89\xd8\x07\x01\x00'
    blocks = (1 << 20) // len(block) + 1
    chunk, chunk_out = block * blocks, block_out * blocks
    tail, tail_out = b'DB 0FFh\n', b'\xff'
    copies = 200 * (1 << 20) // len(chunk) + 1

    # The measure: a source of 8 MB, large enough that the first pass reads it on as many
    # threads as the 200 MB one (a smaller source gets fewer, each with memory of its own).
    small = Run(folder, header + chunk * 8 + tail, measure=True)
    problems = expect(small, 0, [], header_out + chunk_out * 8 + tail_out)
    path = os.path.join(folder, 't.asm')
    try:
        with open(path, 'wb') as f:
            f.write(header)
            for _ in range(copies):
                f.write(chunk)
            f.write(tail)
        size_mb = os.path.getsize(path) >> 20
        big = Run(folder, measure=True)
    finally:
        if os.path.exists(path):
            os.remove(path)
    problems += expect(big, 0, [], header_out + chunk_out * copies + tail_out)
    margin = max(1024, small.peak_kb // 20)
    if big.peak_kb > small.peak_kb + margin:
        problems.append(f'peak memory {big.peak_kb} KB for {size_mb} MB, {small.peak_kb} KB for 8 MB')
    report(f'a {size_mb} MB source streams: peak {big.peak_kb} KB, {small.peak_kb} KB for 8 MB', problems)


# ---- An output file on a full disk ----

def check_full_disk(folder):
    if not os.path.exists('/dev/full'):
        print('skip an output file on a full disk: no /dev/full')
        return
    fatal = ['fatal: I/O error, output file write']
    for name, source in [('a few bytes', b'NOP\nDB 1,2,3\n'),
                         ('more than the stdio buffer', b'NOP\n' * 300000)]:
        com = os.path.join(folder, 't.com')
        if os.path.lexists(com):
            os.remove(com)
        os.symlink('/dev/full', com)
        run = Run(folder, source)
        os.remove(com)
        problems = expect(run, 254, fatal)
        if 'Binary size' in run.stdout:
            problems.append('a report was printed')
        report(f'output on a full disk, {name}: the write error', problems)


# ---- The longest token, wherever the refills fall ----

def check_token_lengths(folder):
    longest = 16381
    overflow = ['fatal error - scanner input buffer overflow, t.asm line 2: a token of 16382 characters or more']
    # The source is read 8192 characters at a time; a comment line in front moves the token's
    # first character across those boundaries.
    offsets = [1, 2, 8190, 8191, 8192, 8193, 12288, 16382, 16383, 16384, 24575]

    def prefix(o):
        return b'\n' if o == 1 else b';' + b'p' * (o - 2) + b'\n'

    kinds = [
        # (name, source for a token of length L, (stderr, output) when it fits)
        ('an identifier', lambda L: b'Q' * L + b' DB 5\nDW ' + b'q' * L + b'\n',
         lambda L: ([], b'\x05\x00\x00')),  # the data name is the first byte's address
        ('an identifier ending the file', lambda L: b'DW ' + b'q' * L,
         lambda L: ([f"Warning: unresolved symbol '{'q' * L}', t.asm line 2"], b'\x00\x00')),
        ('a string', lambda L: b"DB '" + b'z' * (L - 2) + b"'\n", lambda L: ([], b'z' * (L - 2))),
        ('an EQU text', lambda L: b'X EQU' + b' 0+' * ((L - 2) // 3) + b' ' * ((L - 2) % 3) + b' 7\nDB X\n',
         lambda L: ([], b'\x07')),
    ]
    for name, make, fits in kinds:
        for length in (longest, longest + 1):
            problems = []
            for o in offsets:
                run = Run(folder, prefix(o) + make(length))
                got = expect(run, 1, overflow) if length > longest else expect(run, 3 if fits(length)[0] else 0, *fits(length))
                problems += [f'token after {o} characters: {p}' for p in got]
            verdict = 'assembles' if length == longest else 'overflows the scanner buffer'
            report(f'{name} of {length} characters {verdict}, at {len(offsets)} offsets', problems)


def main():
    global BINARY
    if len(sys.argv) != 2:
        raise SystemExit('usage: limits_check.py BINARY')
    BINARY = os.path.abspath(sys.argv[1])
    for check in (check_label_table, check_dup, check_streaming, check_full_disk, check_token_lengths):
        with tempfile.TemporaryDirectory() as folder:
            check(folder)
    print('all limit checks passed' if not failures else f'{failures} limit checks failed')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
