#!/usr/bin/env python3
"""Neovim's built-in LSP client starts quarl-lsp on sources with a byte out of range; the
diagnostic it received (vim.diagnostic.get) must be quarl's: the text and the place `quarl -X gnu`
prints, and that place the statement's own line and the column of the value out of range, as
found in the text here. Skips (77) without nvim unless QUARL_REQUIRE_EMULATORS=1, where a missing
nvim fails. Ends with `N passed, N failed`.

    nvim_check.py QUARL_LSP QUARL EXAMPLES
"""
import json
import os
import re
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


def received(d, name, text):
    """The diagnostics Neovim received for the text, and what `quarl -X gnu` printed for it."""
    source = os.path.join(d, name)
    with open(source, 'w') as f:
        f.write(text)
    run = subprocess.run([quarl, '-X', 'gnu', '-q', '-o', os.path.join(d, 'x.com'), name], cwd=d,
                         capture_output=True, text=True)
    report = os.path.join(d, name + '.json')
    env = dict(os.environ, QUARL_LSP=server, QUARL_LSP_REPORT=report)
    for x in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CACHE_HOME'):
        env[x] = os.path.join(d, x.lower())
        os.makedirs(env[x], exist_ok=True)
    subprocess.run([nvim, '--headless', '-n', '-i', 'NONE', '-u', os.path.join(here, 'nvim_init.lua'), source],
                   cwd=d, env=env, timeout=60, stdin=subprocess.DEVNULL, capture_output=True)
    return (json.load(open(report)) if os.path.exists(report) else None), run.stderr.strip()


with tempfile.TemporaryDirectory() as d:
    # `DB 300` on the last line of a two-line file: the old line rule put it on line 3, past the end
    two = 'start:  NOP\n        DB 300\n'
    # hello.asm with a byte out of range after its exit call
    lines = open(os.path.join(examples, 'hello.asm')).read().split('\n')
    at = max(i for i, l in enumerate(lines) if l.strip().startswith('INT 21h')) + 1
    lines.insert(at, '        DB 1, 300')
    for name, text, line in (('two.asm', two, 1), ('hello.asm', '\n'.join(lines), at)):
        report, want = received(d, name, text)
        check(report is not None and len(report) == 1, f'{name}: Neovim received one diagnostic', report)
        if not report:
            continue
        r = report[0]
        column = text.split('\n')[line].index('300')
        check((r['lnum'], r['col'], r['end_lnum'], r['end_col']) == (line, column, line, column + 3),
              f'{name}: on the statement\'s line {line + 1}, columns {column} to {column + 3} (300)', r)
        got = f'{name}:{r["lnum"] + 1}:{r["col"] + 1}: warning: {r["message"]}'
        check(got == want, f'{name}: the place and text are those quarl -X gnu prints', f'{got!r} against {want!r}')
        check(r['severity'] == 2, f'{name}: a warning', r)
print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
