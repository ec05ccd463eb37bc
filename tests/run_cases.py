#!/usr/bin/env python3
"""Runs the assembler on the cases of every *.cases file in a folder and compares output bytes,
standard error, standard output and exit status.

A case file holds one-line cases and block cases.

One-line cases assemble a single source line, after `.USE32` when the mode is 32:
    @16                                  mode of the one-line cases that follow (16 or 32)
    ADD AX,5 => 05 05 00                 expected output bytes
    ADD AL,256 => 04 00 !! Warning: 8-bit constant out of range, t.asm line 2
                                         `!!` separates expected standard-error lines
    ADD [BX],5 => error 1                "error: bad syntax, line 1" and exit status 255
    DB x => 00 !! Warning: ... !! exit 3 a last `!! exit N` gives the exit status (default 0)
Block cases:
    === name
    source lines, verbatim
    --- bytes        expected output, hex (may span lines)
    --- stderr       expected standard error, line by line (default: empty)
    --- stdout       expected standard output, exactly
    --- stdout-has   lines that standard output must contain
    --- exit         expected exit status (default 0; 255 for -1, 254 for -2)
    --- raw          a Python expression giving the source bytes (instead of the lines)
    --- args         arguments (split on blanks; default: t)
    --- no-output    the output file must not exist
    ===
Lines starting with # outside blocks are comments.
"""
import os, subprocess, sys, tempfile

def parse(path):
    cases, mode = [], 16
    lines = open(path, encoding='latin-1').read().split('\n')
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        s = line.strip()
        if not s or s.startswith('#'):
            continue
        if s in ('@16', '@32'):
            mode = int(s[1:]); continue
        if s.startswith('=== '):
            case = {'name': s[4:], 'where': f'{path}:{i}', 'sections': {'source': []}}
            sec = 'source'
            while i < len(lines) and lines[i].strip() != '===':
                l = lines[i]; i += 1
                if l.startswith('--- '):
                    sec = l[4:].strip(); case['sections'].setdefault(sec, []); continue
                case['sections'][sec].append(l)
            i += 1
            cases.append(block_case(case))
            continue
        if '=>' not in s:
            raise SystemExit(f'{path}:{i}: not a case: {line}')
        src, _, rest = s.partition('=>')
        parts = [p.strip() for p in rest.split('!!')]
        exp, errs = parts[0], parts[1:]
        status = 0
        if errs and errs[-1].startswith('exit '):
            status = int(errs.pop()[5:])
        text = ('.USE32\n' if mode == 32 else '') + src.strip() + '\n'
        case = {'name': f'[{mode}] {src.strip()}', 'where': f'{path}:{i}', 'source': text.encode('latin-1'),
                'args': ['t'], 'exit': status, 'stderr': errs, 'bytes': None, 'stdout': None, 'stdout_has': [],
                'no_output': False}
        if exp.startswith('error'):
            case['exit'] = 255
            case['stderr'] = [f'error: bad syntax, line {exp.split()[1]}']
        else:
            case['bytes'] = bytes.fromhex(exp)
        cases.append(case)
    return cases

def block_case(c):
    sec = c['sections']
    if 'raw' in sec:
        source = eval('\n'.join(sec['raw']))
    else:
        src = sec['source']
        while src and not src[-1].strip():
            src.pop()
        source = ('\n'.join(src) + '\n').encode('latin-1') if src else b''
    hexes = ' '.join(sec.get('bytes', []))
    return {'name': c['name'], 'where': c['where'], 'source': source,
            'args': ' '.join(sec['args']).split() if 'args' in sec else ['t'],
            'exit': int(sec['exit'][0]) if 'exit' in sec else 0,
            'stderr': [l for l in sec.get('stderr', []) if l.strip()],
            'bytes': bytes.fromhex(hexes) if 'bytes' in sec else None,
            'stdout': '\n'.join(sec['stdout']) if 'stdout' in sec else None,
            'stdout_has': [l for l in sec.get('stdout-has', []) if l.strip()],
            'no_output': 'no-output' in sec}

def run(binary, case):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 't.asm'), 'wb') as f:
            f.write(case['source'])
        p = subprocess.run([binary] + case['args'], cwd=d, capture_output=True, timeout=120)
        com = os.path.join(d, 't.com')
        image = open(com, 'rb').read() if os.path.exists(com) else None
        return problems(case, p.returncode, p.stdout, p.stderr, image)

def problems(case, returncode, stdout, stderr, image):
    """What differs from the case's expectations in a run's status, outputs and image (the bytes of
    t.com, None when there is none)."""
    problems = []
    if returncode % 256 != case['exit'] % 256:
        problems.append(f'exit status {returncode % 256}, expected {case["exit"] % 256}')
    err = stderr.decode('latin-1').splitlines()
    if err != case['stderr']:
        problems.append('stderr:\n    got      ' + '\n             '.join(err or ['(nothing)']) +
                        '\n    expected ' + '\n             '.join(case['stderr'] or ['(nothing)']))
    out = stdout.decode('latin-1')
    if case['stdout'] is not None and out.rstrip('\n') != case['stdout'].rstrip('\n'):
        problems.append(f'stdout:\n{out}\n  expected:\n{case["stdout"]}')
    for want in case['stdout_has']:
        if want not in out:
            problems.append(f'stdout lacks {want!r}:\n{out}')
    if case['no_output'] and image is not None:
        problems.append('an output file was created')
    if case['bytes'] is not None and image != case['bytes']:
        problems.append(f'bytes {image.hex(" ").upper() if image is not None else "(no file)"}, '
                        f'expected {case["bytes"].hex(" ").upper()}')
    return problems

def main():
    binary, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    only = sys.argv[3] if len(sys.argv) > 3 else None
    files = sorted(f for f in os.listdir(folder) if f.endswith('.cases'))
    total = failed = 0
    for name in files:
        if only and only not in name:
            continue
        for case in parse(os.path.join(folder, name)):
            total += 1
            problems = run(binary, case)
            if problems:
                failed += 1
                print(f'FAIL {case["where"]}: {case["name"]}')
                for pr in problems:
                    print('  ' + pr)
    print(f'{total - failed} of {total} cases passed')
    sys.exit(1 if failed else 0)

if __name__ == '__main__':
    main()
