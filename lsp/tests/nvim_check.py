#!/usr/bin/env python3
"""Neovim's built-in LSP client starts quarl-lsp on an example with an error; the diagnostic it
received (vim.diagnostic.get) must be quarl's, on quarl's line. Skips (77) without nvim unless
QUARL_REQUIRE_EMULATORS=1, where a missing nvim fails. Ends with `N passed, N failed`.

    nvim_check.py QUARL_LSP QUARL EXAMPLES
"""
import json
import os
import subprocess
import sys
import tempfile

server, quarl, examples = map(os.path.abspath, sys.argv[1:4])
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tests'))
from emulators import require  # noqa: E402  (a missing nvim skips, or fails in CI)
nvim = require('nvim', 'Neovim test')

passed = failed = 0


def check(ok, what, detail=''):
    global passed, failed
    passed, failed = (passed + 1, failed) if ok else (passed, failed + 1)
    if not ok:
        print(f'FAIL: {what}: {detail}')


with tempfile.TemporaryDirectory() as d:
    # hello.asm with a byte out of range after its exit call
    lines = open(os.path.join(examples, 'hello.asm')).read().split('\n')
    at = max(i for i, l in enumerate(lines) if l.strip().startswith('INT 21h')) + 1
    lines.insert(at, '        DB 300')
    source = os.path.join(d, 'hello.asm')
    with open(source, 'w') as f:
        f.write('\n'.join(lines))
    run = subprocess.run([quarl, '-X', 'gnu', '-q', '-o', os.path.join(d, 'x.com'), 'hello.asm'], cwd=d,
                         capture_output=True, text=True)
    want = run.stderr.strip()
    env = dict(os.environ, QUARL_LSP=server, QUARL_LSP_REPORT=os.path.join(d, 'report.json'))
    for x in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CACHE_HOME'):
        env[x] = os.path.join(d, x.lower())
        os.makedirs(env[x])
    subprocess.run([nvim, '--headless', '-n', '-i', 'NONE', '-u', os.path.join(here, 'nvim_init.lua'), source],
                   cwd=d, env=env, timeout=60, stdin=subprocess.DEVNULL, capture_output=True)
    report = json.load(open(env['QUARL_LSP_REPORT'])) if os.path.exists(env['QUARL_LSP_REPORT']) else None
    check(report is not None and len(report) == 1, 'Neovim received one diagnostic', report)
    if report:
        # The statement's own line and the operand's column, as -X gnu names them.
        got = f'hello.asm:{report[0]["lnum"] + 1}:{report[0]["col"] + 1}: warning: {report[0]["message"]}'
        check(got == want, 'its line and text are quarl\'s', f'{got!r} against {want!r}')
        check(report[0]['severity'] == 2, 'a warning', report[0])
print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
