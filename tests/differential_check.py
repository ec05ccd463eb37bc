#!/usr/bin/env python3
"""Assembles every source of the test suite (each case of tests/cases/*.cases), every example and
every hand-written fuzzing seed, and programs of the benchmark's generator (mixed and data-only,
sorted and random names, some with a pass limit that stops them unsettled) with quarl and with a
second build, and requires the same exit status, standard output, standard error and output
bytes. Against quarl-reference, which parses every pass and never plays a recorded preparatory
pass, any difference is a fault of the walk of the first pass's notes or of the replay.

    differential_check.py QUARL OTHER REPO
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

def outcome(binary, d):
    com = os.path.join(d, 't.com')
    if os.path.exists(com):
        os.remove(com)
    p = subprocess.run([binary, 't'], cwd=d, capture_output=True, timeout=60)
    data = open(com, 'rb').read() if os.path.exists(com) else None
    return p.returncode, p.stdout, p.stderr, data

def main():
    quarl, other, repo = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    total = bad = 0
    with tempfile.TemporaryDirectory() as d:
        for where, src in sources(repo):
            total += 1
            with open(os.path.join(d, 't.asm'), 'wb') as f:
                f.write(src)
            a, b = outcome(quarl, d), outcome(other, d)
            if a != b:
                bad += 1
                names = ('exit status', 'standard output', 'standard error', 'output bytes')
                diff = [n for n, x, y in zip(names, a, b) if x != y]
                print(f'{where}: {", ".join(diff)} differ')
    print(f'{total - bad} of {total} sources alike in both builds')
    sys.exit(1 if bad else 0)

if __name__ == '__main__':
    main()
