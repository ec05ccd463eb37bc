#!/usr/bin/env python3
"""The playground's debugger in headless Chromium against QEMU: debugger.mjs steps boot.asm and
hello.asm in the page (and checks going back, breakpoints, DOS input and the warnings), then
one QEMU steps the same images from the same registers, and every step's registers and defined
flags must be equal. One browser and one QEMU for the whole file.

    debugger_check.py WEB_BUILD SOURCE_ROOT NATIVE_QUARL

A step after MOV SS or POP SS runs the next instruction too (as the trap flag does), where
QEMU's gdb stub stops in between: the page says how many instructions a step ran, and the
comparison skips QEMU's state in between."""
import json, os, re, shutil, subprocess, sys, tempfile

from needs import require, require_file, require_web_build

TEST = 'playground debugger test'
STEPS = 200
# The flags every instruction of the traces defines or keeps: CF PF ZF SF TF IF DF OF. AF is
# left out (undefined after the logical instructions the examples use).
FLAGS = 0xFC5
# name: (folder, kind, labels for breakpoints); strings.asm (web/tests/programs) steps REP string
# instructions one iteration at a time.
EXAMPLES = {'boot.asm': ('examples', 'boot', ['next', 'done', 'halt']), 'hello.asm': ('examples', 'com', []),
            'strings.asm': (os.path.join('web', 'tests', 'programs'), 'boot', [])}

web_build, root, quarl = (os.path.abspath(a) for a in sys.argv[1:4])
node = require_web_build(web_build, root, TEST)
chromium = require('chromium', TEST)
qemu = require('qemu-system-i386', TEST)
gdb = require('gdb', TEST)
require_file(os.path.join(root, 'web', 'node_modules', 'puppeteer-core'), '`npm ci` in web/', TEST)
site = os.path.join(web_build, 'web', 'site')
sys.path.insert(0, os.path.join(root, 'web', 'loader'))
import floppy  # noqa: E402
import qemu_trace  # noqa: E402


def native(example, where, folder):
    """The image and the labels' addresses (from the map) of an example, as quarl builds it."""
    shutil.copy(os.path.join(root, where, example), folder)
    subprocess.run([quarl, '-q', '-m', 'x.map', example], cwd=folder, check=True, capture_output=True)
    image = open(os.path.join(folder, example[:-4] + '.com'), 'rb').read()
    labels = {m.group(2): int(m.group(1), 16)
              for m in re.finditer(r'^([0-9A-F]{8}) (\w+)', open(os.path.join(folder, 'x.map')).read(), re.M)}
    return image, labels


def compare(name, page, reference):
    """The first difference between the page's trace and QEMU's, or None."""
    j = 0
    for i in range(1, len(page)):
        j += page[i]['instructions']
        if j >= len(reference):
            break
        got, want = page[i]['registers'], reference[j]
        for reg in qemu_trace.REGISTERS:
            mask = FLAGS if reg == 'eflags' else 0xFFFFFFFF
            if got[reg] & mask != want[reg] & mask:
                return f'step {i}: {reg} = {got[reg]:#x} in the page, {want[reg]:#x} in QEMU ({got} / {want})'
    return None


with tempfile.TemporaryDirectory() as work:
    images, plan = {}, {'steps': STEPS, 'examples': {}}
    for example, (where, kind, wanted) in EXAMPLES.items():
        images[example], labels = native(example, where, work)
        with open(os.path.join(root, where, example)) as f:
            source = f.read()
        plan['examples'][example] = {'kind': kind, 'labels': {l: labels[l] for l in wanted}, 'source': source}
    in_path, out_path = os.path.join(work, 'in.json'), os.path.join(work, 'out.json')
    with open(in_path, 'w') as f:
        json.dump(plan, f)

    server = subprocess.Popen([sys.executable, '-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        banner = server.stdout.readline()      # Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ...
        url = banner.split('(')[1].split(')')[0]
        p = subprocess.run([node, os.path.join(root, 'web', 'tests', 'debugger.mjs'), url, chromium,
                            os.path.join(work, 'profile'), in_path, out_path], cwd=os.path.join(root, 'web'), timeout=600)
    finally:
        server.terminate()
        server.wait()
    try:
        with open(out_path) as f:
            results = json.load(f)
    except OSError:
        results = {'checks': [{'name': 'debugger.mjs wrote its results', 'ok': False}], 'traces': {}}
    checks = results['checks']

    # The same images in QEMU: the boot sector padded to a floppy, hello.com on the DOS loader's.
    loader = open(os.path.join(site, 'dos', 'dosboot.bin'), 'rb').read()
    pad = lambda image: image + bytes(floppy.SECTORS * floppy.SECTOR - len(image))
    floppies = {'boot.asm': pad(images['boot.asm']), 'strings.asm': pad(images['strings.asm']),
                'hello.asm': floppy.build_floppy(loader, images['hello.asm'], '')}
    starts = {'boot.asm': 0x7C00, 'strings.asm': 0x7C00, 'hello.asm': 0x10100}
    # hello.asm stops after its steps; the boot sectors exit QEMU through the debug port: one
    # of them can run to its end, the other stops before it.
    order = [e for e in ('hello.asm', 'strings.asm', 'boot.asm') if e in results['traces']]
    lengths = {'strings.asm': len(results['traces'].get('strings.asm', [])) - 3}
    runs = []
    for example in order:
        path = os.path.join(work, example + '.img')
        with open(path, 'wb') as f:
            f.write(floppies[example])
        runs.append((path, starts[example], results['traces'][example][0]['registers'], lengths.get(example, STEPS + 5)))
    try:
        reference = qemu_trace.traces(qemu, gdb, runs) if runs else []
    except (RuntimeError, subprocess.TimeoutExpired) as error:
        reference = []
        checks.append({'name': 'QEMU traced the examples', 'ok': False, 'detail': str(error)})
    for example, want in zip(order, reference):
        page = results['traces'][example]
        compared = min(len(page) - 1, sum(1 for _ in want) - 1)
        fault = compare(example, page, want)
        checks.append({'name': f'{example}: every step equals QEMU\'s ({compared} steps, {len(want) - 1} in QEMU)',
                       'ok': fault is None and compared >= (30 if example == 'strings.asm' else 100), 'detail': fault or ''})

failed = 0
for c in checks:
    if not c['ok']:
        failed += 1
        print(f'FAIL {c["name"]}' + (f': {c["detail"]}' if c.get('detail') else ''))
    else:
        print(f'ok   {c["name"]}')
print(f'{len(checks) - failed} passed, {failed} failed')
sys.exit(1 if failed or p.returncode else 0)
