#!/usr/bin/env python3
"""Writes one seed file per source of the test suite: every one-line and block case of
tests/cases/*.cases (through the case reader of tests/run_cases.py, so seeds are exactly the bytes
the tests assemble), every examples/*.asm, and fuzz/seeds/*.asm, a few hand-written inputs for
paths the test suite reaches seldom.

    seeds.py REPO OUTDIR
"""
import hashlib, os, sys

def main():
    repo, out = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(repo, 'tests'))
    import run_cases
    os.makedirs(out, exist_ok=True)
    sources = []
    folder = os.path.join(repo, 'tests', 'cases')
    for name in sorted(os.listdir(folder)):
        if name.endswith('.cases'):
            sources += [c['source'] for c in run_cases.parse(os.path.join(folder, name))]
    for folder in (os.path.join(repo, 'examples'), os.path.join(repo, 'fuzz', 'seeds')):
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if name.endswith('.asm'):
                    sources.append(open(os.path.join(folder, name), 'rb').read())
    seen = set()
    for src in sources:
        # AFL refuses empty seeds; the empty source is one mutation away anyway.
        if not src:
            continue
        h = hashlib.sha1(src).hexdigest()[:16]
        if h not in seen:
            seen.add(h)
            with open(os.path.join(out, h + '.asm'), 'wb') as f:
                f.write(src)
    print(f'{len(seen)} seeds from {len(sources)} sources')

if __name__ == '__main__':
    main()
