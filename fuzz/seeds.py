#!/usr/bin/env python3
"""Writes one seed file per source of the test suite: every one-line and block case of
tests/cases/*.cases (through the case reader of tests/run_cases.py, so seeds are exactly the bytes
the tests assemble) and every examples/*.asm.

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
    examples = os.path.join(repo, 'examples')
    if os.path.isdir(examples):
        for name in sorted(os.listdir(examples)):
            if name.endswith('.asm'):
                sources.append(open(os.path.join(examples, name), 'rb').read())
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
