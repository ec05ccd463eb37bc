#!/usr/bin/env python3
"""The debugger's decoder against the assembler's own instruction sizes: the sources of every
case of tests/cases, the examples and the DOS loader, through the WebAssembly build in one Node
process (decode_check.mjs).

    decode_check.py WEB_BUILD SOURCE_ROOT"""
import base64, json, os, subprocess, sys, tempfile

from needs import require_web_build

web_build, root = sys.argv[1], sys.argv[2]
node = require_web_build(web_build, root, 'debugger decoder test')
sys.path.insert(0, os.path.join(root, 'tests'))
import run_cases  # noqa: E402

sources = []
for file in sorted(f for f in os.listdir(os.path.join(root, 'tests', 'cases')) if f.endswith('.cases')):
    sources += [(c['where'], c['source']) for c in run_cases.parse(os.path.join(root, 'tests', 'cases', file))]
for folder in ('examples', os.path.join('web', 'loader'), os.path.join('web', 'loader', 'programs')):
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if name.endswith('.asm'):
            with open(os.path.join(root, folder, name), 'rb') as f:
                sources.append((os.path.join(folder, name), f.read()))
with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, 'sources.json')
    with open(path, 'w') as f:
        json.dump([{'name': n, 'source': base64.b64encode(s).decode()} for n, s in sources], f)
    p = subprocess.run([node, '--no-experimental-fetch', os.path.join(root, 'web', 'tests', 'decode_check.mjs'),
                        os.path.join(web_build, 'web', 'node', 'quarl.js'), path], timeout=600)
sys.exit(p.returncode)
