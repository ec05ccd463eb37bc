#!/usr/bin/env python3
"""Assembles every source of the test suite (each case of tests/cases/*.cases), every example and
every hand-written fuzzing seed, and programs of the benchmark's generator (mixed and data-only,
sorted and random names, some with a pass limit that stops them unsettled) with quarl and with a
second build, and requires the same exit status, standard output, standard error and output
bytes. Against quarl-reference, which parses every pass and never plays a recorded preparatory
pass, any difference is a fault of the walk of the first pass's notes or of the replay.

    differential_check.py QUARL OTHER REPO [OPTION...]

With options (`-j 2`, say), both builds get them before the source: the options form.
"""
import os, subprocess, sys, tempfile

def sources(repo):
    sys.path.insert(0, os.path.join(repo, 'tests'))
    import run_cases
    folder = os.path.join(repo, 'tests', 'cases')
    for name in sorted(os.listdir(folder)):
        if name.endswith('.cases'):
            for c in run_cases.parse(os.path.join(folder, name)):
                yield c['where'], c['source']
    for folder in ('examples', os.path.join('fuzz', 'seeds')):
        for name in sorted(os.listdir(os.path.join(repo, folder))):
            if name.endswith('.asm'):
                path = os.path.join(repo, folder, name)
                yield path, open(path, 'rb').read()
    with tempfile.TemporaryDirectory() as d:
        for seed, labels, subset in ((1, 'sorted', 'full'), (2, 'random', 'full'), (3, 'sorted', 'data'),
                                     (4, 'random', 'data')):
            prefix = os.path.join(d, 'gen')
            subprocess.run([sys.executable, os.path.join(repo, 'bench', 'gen.py'), '--lines', '20000', '--seed',
                            str(seed), '--labels', labels, '--subset', subset, '--out', prefix],
                           check=True, capture_output=True)
            yield f'bench/gen.py seed {seed} {labels} {subset}', open(prefix + '.asm', 'rb').read()
        for script, args in (('gen_passes.py', ['--lines', '5000', '--depth', '5']),
                             ('gen_labels.py', ['--lines', '5000', '--labels', '3000', '--seed', '5'])):
            prefix = os.path.join(d, 'gen')
            subprocess.run([sys.executable, os.path.join(repo, 'bench', script), *args, '--out', prefix],
                           check=True, capture_output=True)
            yield f'bench/{script} {" ".join(args)}', open(prefix + '.asm', 'rb').read()
    yield from awkward_sources()

def awkward_sources():
    """Sources that put the boundaries of a parallel reading's chunks where they could go wrong:
    inside strings, comments and long DUP lines, right after EQU lines, on CRLF line ends, and
    around what makes the reading start over (a syntax error, a fatal scanner error, .END, an EQU
    text on the next line, a macro used above its EQU, an EQU name after the first token, default
    sizes that the lines before a chunk change where the prescan cannot see it)."""
    lines = iter(range(1 << 20))
    def body():
        return b''.join(b"L%d: MOV AX,%d ; a comment that runs on for a while\n" % (next(lines), i) for i in range(60))
    data = b''.join(b"DB 'a string, with; a semicolon %d',%d\n" % (i, i) for i in range(40))
    dup = b'DB ' + b','.join(b'%d DUP (%d)' % (i % 7 + 1, i) for i in range(300)) + b'\n'
    equs = b''.join(b'K%d EQU %d\nMOV BX,K%d\nDW K%d,K%d\n' % (i, i * 3, i, i, max(0, i - 3)) for i in range(40))
    jumps = b'JMP far_end\n' + body() + b'far_end: NOP\n'
    cases = {
        'strings and comments': jumps + data + body(),
        'long DUP lines': jumps + dup * 3 + body() + dup,
        'right after EQU lines': jumps + equs + body(),
        'CRLF line ends': (jumps + equs + data).replace(b'\n', b'\r\n'),
        'no line end at the end': jumps + equs + b'DB 1',
        'CRLF and no line end at the end': (jumps + data).replace(b'\n', b'\r\n') + b'DB 2',
        'a syntax error late': jumps + equs + b'MOV AX,,\n' + body(),
        'a syntax error and a message before it': jumps + b'DB 300\n' + body() + b'MOV ,AX\n' + equs,
        'a token of 16382 characters': jumps + body() + b'X' * 16382 + b' DB 1\n' + body(),
        'a token of 16381 characters': jumps + body() + b'DD ' + b'Y' * 16381 + b'\n' + body(),
        '.END in the middle': jumps + equs + b'.END\n' + b'MOV ,,\n' + body(),
        'a macro used above its EQU': jumps + b'MOV AX,LATE\n' + body() + b'LATE EQU 5\nMOV CX,LATE\n' + body(),
        'an EQU name after the first token': jumps + body() + b'=NAME EQU 7\nMOV AX,NAME\n' + body(),
        'a bare EQU': jumps + body() + b'BARE EQU\n 1234\nMOV AX,BARE\n' + body(),
        'a label then an EQU of its name': jumps + b'dup_name: NOP\n' + body() + b'dup_name EQU 9\nMOV AX,dup_name\n' + body(),
        'an EQU defined twice': jumps + equs + b'K3 EQU 77\nMOV AX,K3\n' + body(),
        'a macro in a macro': jumps + b'INNER EQU 5\nOUTER EQU INNER+1\n' + body() + b'MOV AX,OUTER\n' + body(),
        'a recursive macro': jumps + b'LOOPY EQU LOOPY+1\n' + body() + b'MOV AX,LOOPY\n' + body(),
        'an end marker': jumps + body() + b'DB 1\n\x1a' + b'MOV ,,\n' + body(),
        'lines of one character': b'\n' * 500 + jumps + b'\n' * 300 + b'DB 1\n',
        'warnings of the scanner': jumps + body() + b"DB 'open\n" + b'MOV AX,`1\n' + body(),
        'default sizes changed': jumps + b'.USE32\n' + body() + b' . use16 ; back\n' + body() + b'.USE32\n' + body(),
        'a .USE32 that a macro spells': b'WIDE EQU USE32\n' + jumps + body() + b'.WIDE\n' + body() + body(),
        'a .USE32 line that is EQU text': jumps + body() + b'WORDS EQU\n.USE32\n' + body() + body(),
    }
    for name, src in cases.items():
        yield f'chunk boundaries: {name}', src

def outcome(binary, d, options):
    com = os.path.join(d, 't.com')
    if os.path.exists(com):
        os.remove(com)
    p = subprocess.run([binary, *options, 't'], cwd=d, capture_output=True, timeout=60)
    data = open(com, 'rb').read() if os.path.exists(com) else None
    return p.returncode, p.stdout, p.stderr, data

def main():
    quarl, other, repo = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    options = sys.argv[4:]
    total = bad = 0
    with tempfile.TemporaryDirectory() as d:
        for where, src in sources(repo):
            total += 1
            with open(os.path.join(d, 't.asm'), 'wb') as f:
                f.write(src)
            a, b = outcome(quarl, d, options), outcome(other, d, options)
            if a != b:
                bad += 1
                names = ('exit status', 'standard output', 'standard error', 'output bytes')
                diff = [n for n, x, y in zip(names, a, b) if x != y]
                print(f'{where}: {", ".join(diff)} differ')
    print(f'{total - bad} of {total} sources alike in both builds')
    sys.exit(1 if bad else 0)

if __name__ == '__main__':
    main()
