#!/usr/bin/env python3
"""Replays inputs (files, or folders of them such as an AFL queue) through quarl and checks that
every run ends in one of the documented ways, which AFL alone does not see:

- exit status 0, 2 or 3: standard output ends with the report, "(still)" exactly when the status
  is 2, 3 when a label was used and never defined (and the labels settled; its warning may be
  folded into an earlier one of the same line); the report's warning count equals the number of warnings on standard error; the output
  file holds exactly the reported number of bytes;
- exit status 255: the last line on standard error is "error: bad syntax, line N";
- exit status 254: the last line is "fatal: <catalogue text>, <detail>";
- exit status 1: the last line is one of the buffer layer's messages;
- every other line on standard error is a warning in the catalogue's form, naming t.asm;
- no other status, no signal, no sanitizer report.

    check_outcomes.py [--reference REF] QUARL PATH...
                                         prints each violation; exit status 1 if there is one
    check_outcomes.py --hangs QUARL PATH...

With --hangs, the inputs are AFL hangs to confirm. AFL's limit is short (a sanitized run is slow),
and some inputs legitimately take long because they ask for a huge output: a DUP count of 2^31,
or a count computed from labels that still moved when the pass limit was reached. An input counts
as a hang only if it neither ends within HANG_LIMIT seconds nor is writing its output file at
speed (OUTPUT_BOUND bytes written); the others are listed as slow and are not failures.

With --reference, every input is also run through REF, a build of the same sources that always
runs the final pass instead of playing a recorded preparatory pass (fuzz/build_reference.sh):
both must exit, print and write alike.

With a sanitized QUARL, leaks are checked on runs that reach the report (statuses 0, 2 and 3). Runs
that end at an error leave the tables to the end of the process by design, so leaks found there
are ignored.
"""
import os, re, subprocess, sys, tempfile, time

MESSAGES = ['8-bit constant out of range', '16-bit constant out of range',
            'invalid scaling factor, use 2 or 4 or 8', "ESP can't be used as index",
            'the operand must be ST(0), review it', 'invalid ST index, 0 throught 7 are valid',
            'division by zero', 'negative index, supressing block', 'illegal input',
            'unterminated string', 'allocation failure', 'unresolved symbol',
            'symbol already defined', 'recursive usage ignored', 'macro stack overflow',
            'I/O error', 'unable to open input file', 'unable to open output file']
ALT = '|'.join(re.escape(m) for m in MESSAGES)
WARNING = re.compile(rb"Warning: (?:" + ALT.encode() + rb")(?: '.*')?, t\.asm line [1-9][0-9]*")
SYNTAX = re.compile(rb'error: bad syntax, line [1-9][0-9]*')
FATAL = re.compile(rb'fatal: (?:' + ALT.encode() + rb'), [a-z ]+')
BUFFER = re.compile(rb'fatal error - (?:scanner input buffer overflow, t\.asm line [1-9][0-9]*: a token of 16382 '
                    rb'characters or more|scanner input failed, t\.asm: .+|no dynamic memory to create a '
                    rb'scanner buffer, t\.asm: .+|scanner missed the end of its buffer, t\.asm line [0-9]+)')
REPORT = re.compile(rb'Assembly file:     t\.asm\nOutput file:       t\.com\nWarning messages:  (\d+)\n'
                    rb'Passes:            ([1-8]) (\(still\))?\nBinary size:       (\d+) bytes\n\n\Z')

LEAK_STATUS = 86
SANITIZER_OPTIONS = {'ASAN_OPTIONS': f'detect_leaks=1:exitcode={LEAK_STATUS}',
                     'UBSAN_OPTIONS': 'halt_on_error=1:print_stacktrace=1'}

def run(binary, d, leaks):
    env = dict(os.environ, **SANITIZER_OPTIONS)
    if not leaks:
        env['ASAN_OPTIONS'] = 'detect_leaks=0'
    return subprocess.run([binary, 't'], cwd=d, capture_output=True, timeout=20, env=env)

COMPARE_LIMIT = 64 << 20

def outcome(binary, d):
    """(status, stdout, stderr, output) of a run without leak checks; None for output too large."""
    com = os.path.join(d, 't.com')
    if os.path.exists(com):
        os.remove(com)
    p = run(binary, d, False)
    size = os.path.getsize(com) if os.path.exists(com) else -1
    data = open(com, 'rb').read() if 0 <= size <= COMPARE_LIMIT else size
    return p.returncode, p.stdout, p.stderr, data

def differences(binary, reference, source):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 't.asm'), 'wb') as f:
            f.write(source)
        try:
            got, want = outcome(binary, d), outcome(reference, d)
        except subprocess.TimeoutExpired:
            return []  # the plain check reports it
    names = ('exit status', 'standard output', 'standard error', 'output file')
    return [f'{n} differs from the reference: {g[-300:] if isinstance(g, bytes) else g!r} '
            f'instead of {w[-300:] if isinstance(w, bytes) else w!r}'
            for n, g, w in zip(names, got, want) if g != w]

def check(binary, source):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 't.asm'), 'wb') as f:
            f.write(source)
        try:
            p = run(binary, d, True)
            if p.returncode == LEAK_STATUS:
                q = run(binary, d, False)
                if q.returncode in (0, 2, 3):
                    return [f'leak: {p.stderr[-3000:].decode("latin-1")}']
                p = q
        except subprocess.TimeoutExpired:
            return ['no end within 20 s']
        status, out, err = p.returncode, p.stdout, p.stderr
        # A warning's text may itself hold a line end only through a zero byte; split on line feeds.
        lines = err.split(b'\n')
        if lines and lines[-1] == b'':
            lines.pop()
        elif err:
            return [f'standard error does not end in a line end: {err[-200:]!r}']
        problems = []
        last_ok = {255: SYNTAX.fullmatch, 254: FATAL.fullmatch, 1: BUFFER.fullmatch}
        if status < 0 or b'Sanitizer' in err or b'runtime error' in err:
            return [f'status {status}: {err[-2000:].decode("latin-1")}']
        if status in last_ok:
            if not lines or not last_ok[status](lines[-1]):
                problems.append(f'status {status} with last line {lines[-1] if lines else None!r}')
            lines = lines[:-1]
        elif status in (0, 2, 3):
            m = REPORT.search(out)
            if not m:
                problems.append(f'status {status} without the report: {out[-300:]!r}')
            else:
                if (m.group(3) is not None) != (status == 2):
                    problems.append(f'status {status} with passes line {m.group(0)!r}')
                unresolved = any(l.startswith(b"Warning: unresolved symbol '") for l in lines)
                # An unresolved label's warning is folded into an earlier warning for the same
                # line, so status 3 may come with other warnings only; never with none.
                if status != 2 and unresolved and status != 3:
                    problems.append(f'status {status} with unresolved symbols')
                if status == 3 and not unresolved and not any(l.startswith(b'Warning: ') for l in lines):
                    problems.append('status 3 without any warning')
                if int(m.group(1)) != sum(l.startswith(b'Warning: ') for l in lines):
                    problems.append(f'report counts {int(m.group(1))} warnings, standard error has {len(lines)}')
                com = os.path.join(d, 't.com')
                size = os.path.getsize(com) if os.path.exists(com) else None
                if size != int(m.group(4)):
                    problems.append(f'report says {int(m.group(4))} bytes, output file has {size}')
        else:
            problems.append(f'exit status {status}')
        for l in lines:
            if not WARNING.fullmatch(l):
                problems.append(f'unexpected line on standard error: {l[:200]!r}')
        return problems

HANG_LIMIT = 30
OUTPUT_BOUND = 256 << 20

def confirm_hang(binary, source):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 't.asm'), 'wb') as f:
            f.write(source)
        com = os.path.join(d, 't.com')
        env = dict(os.environ, **dict(SANITIZER_OPTIONS, ASAN_OPTIONS='detect_leaks=0'))
        p = subprocess.Popen([binary, 't'], cwd=d, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        start = time.monotonic()
        try:
            while time.monotonic() - start < HANG_LIMIT:
                try:
                    p.wait(timeout=0.2)
                    return None, f'slow: ends after {time.monotonic() - start:.1f} s, status {p.returncode}'
                except subprocess.TimeoutExpired:
                    pass
                if os.path.exists(com) and os.path.getsize(com) >= OUTPUT_BOUND:
                    return None, f'slow: writing a large output ({os.path.getsize(com) >> 20} MiB after {time.monotonic() - start:.1f} s)'
            return 'hang', f'no end within {HANG_LIMIT} s, output {os.path.getsize(com) if os.path.exists(com) else 0} bytes'
        finally:
            p.kill()
            p.wait()

def inputs(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                if os.path.isfile(full) and not name.startswith('README'):
                    yield full
        else:
            yield path

def main():
    args = sys.argv[1:]
    if args[0] == '--hangs':
        binary, bad = os.path.abspath(args[1]), 0
        for path in inputs(args[2:]):
            verdict, note = confirm_hang(binary, open(path, 'rb').read())
            bad += verdict is not None
            print(f'{path}\n  {note}')
        sys.exit(1 if bad else 0)
    reference = None
    if args[0] == '--reference':
        reference, args = os.path.abspath(args[1]), args[2:]
    binary = os.path.abspath(args[0])
    bad = total = 0
    for path in inputs(args[1:]):
        total += 1
        source = open(path, 'rb').read()
        problems = check(binary, source)
        if reference and not problems:
            problems = differences(binary, reference, source)
        if problems:
            bad += 1
            print(path)
            for pr in problems:
                print('  ' + pr)
    print(f'{total - bad} of {total} inputs ended as documented')
    sys.exit(1 if bad else 0)

if __name__ == '__main__':
    main()
