#!/usr/bin/env python3
"""The case files of tests/cases through the WebAssembly build: every case that the library can
stand for is run by quarl_assemble in one Node process and checked as tests/run_cases.py checks
the command line.

    cases_wasm.py WEB_BUILD SOURCE_ROOT

A case whose source the command line would not find (its argument names another file than the
t.asm the runner writes, or there is none) is about the file system, which the library does not
touch: it is counted as skipped. The library cannot tell an empty image from none; an empty one
counts as the file the case expects."""
import base64, json, os, subprocess, sys, tempfile

from needs import require_web_build

web_build, root = sys.argv[1], sys.argv[2]
node = require_web_build(web_build, root, 'WebAssembly case run')
sys.path.insert(0, os.path.join(root, 'tests'))
import run_cases  # noqa: E402


def source_name(name):
    # The command line's name rule: prog and prog.asm (any case) both read prog.asm.
    return name if name.lower().endswith('.asm') else name + '.asm'


cases = []
for file in sorted(f for f in os.listdir(os.path.join(root, 'tests', 'cases')) if f.endswith('.cases')):
    cases += run_cases.parse(os.path.join(root, 'tests', 'cases', file))
runnable = [c for c in cases if c['args'] and source_name(c['args'][-1]) == 't.asm']

with tempfile.TemporaryDirectory() as d:
    with open(os.path.join(d, 'cases.json'), 'w') as f:
        json.dump([{'source': base64.b64encode(c['source']).decode(), 'name': c['args'][-1], 'args': c['args'][:-1]}
                   for c in runnable], f)
    subprocess.run([node, '--no-experimental-fetch', os.path.join(root, 'web', 'tests', 'run_library.cjs'),
                    os.path.join(web_build, 'web', 'node', 'quarl.js'), os.path.join(d, 'cases.json'),
                    os.path.join(d, 'results.json')], check=True, timeout=600)
    with open(os.path.join(d, 'results.json')) as f:
        results = json.load(f)

failed = 0
for case, r in zip(runnable, results, strict=True):
    image = base64.b64decode(r['image'])
    if not image and case['bytes'] != b'':
        image = None
    problems = run_cases.problems(case, r['status'], base64.b64decode(r['stdout']), base64.b64decode(r['stderr']), image)
    if problems:
        failed += 1
        print(f'FAIL {case["where"]}: {case["name"]}')
        for p in problems:
            print('  ' + p)
print(f'{len(runnable) - failed} passed, {failed} failed, {len(cases) - len(runnable)} skipped')
sys.exit(1 if failed else 0)
