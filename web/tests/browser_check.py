#!/usr/bin/env python3
"""The playground in headless Chromium: serves the built page on 127.0.0.1, has browser.mjs
(puppeteer-core) drive it, and checks what only the server sees: the files of the first load
(their size, and no emulator file among them).

    browser_check.py WEB_BUILD SOURCE_ROOT NATIVE_QUARL SCREENSHOT

The expected outputs are the native build's: each example assembled by NATIVE_QUARL with a
listing and a map, and the serial lines of pmode.asm as tests/pmode_check.py computes them."""
import base64, json, os, shutil, subprocess, sys, tempfile, threading

from needs import require, require_file, require_web_build

TEST = 'playground browser test'
FIRST_LOAD_BUDGET = 1024 * 1024
MARK = '/?first-load-done'

web_build, root, quarl, screenshot = (os.path.abspath(a) for a in sys.argv[1:5])
node = require_web_build(web_build, root, TEST)
chromium = require('chromium', TEST)
require_file(os.path.join(root, 'web', 'node_modules', 'puppeteer-core'), '`npm ci` in web/', TEST)
site = os.path.join(web_build, 'web', 'site')
sys.path.insert(0, os.path.join(root, 'tests'))
import pmode_check  # noqa: E402


def native(example, folder):
    """The native outputs of an example, assembled as the page does: by its name, with -l and -m."""
    shutil.copy(os.path.join(root, 'examples', example), folder)
    p = subprocess.run([quarl, '-l', 'x.lst', '-m', 'x.map', example], cwd=folder, capture_output=True)
    read = lambda name: open(os.path.join(folder, name), 'rb').read() if os.path.exists(os.path.join(folder, name)) else b''
    image = read(example[:-4] + '.com')
    return {'status': p.returncode, 'image': base64.b64encode(image).decode(), 'listing': read('x.lst').decode(),
            'map': read('x.map').decode(), 'stdout': p.stdout.decode(), 'stderr': p.stderr.decode()}


def requested_paths(log):
    # http.server's lines: 127.0.0.1 - - [date] "GET /path HTTP/1.1" 200 -
    return [line.split('"')[1].split()[1] for line in log if line.count('"') >= 2 and '"GET ' in line]


with tempfile.TemporaryDirectory() as work:
    examples = sorted(n for n in os.listdir(os.path.join(root, 'examples')) if n.endswith('.asm'))
    expected = {'examples': {}, 'pmode_serial': pmode_check.expected()}
    for example in examples:
        folder = os.path.join(work, example)
        os.mkdir(folder)
        expected['examples'][example] = native(example, folder)
    expected_path = os.path.join(work, 'expected.json')
    with open(expected_path, 'w') as f:
        json.dump(expected, f)

    server = subprocess.Popen([sys.executable, '-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    log = []
    try:
        banner = server.stdout.readline()      # Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ...
        url = banner.split('(')[1].split(')')[0]
        reader = threading.Thread(target=lambda: log.extend(server.stderr), daemon=True)
        reader.start()
        profile = os.path.join(work, 'profile')
        p = subprocess.run([node, os.path.join(root, 'web', 'tests', 'browser.mjs'), url, chromium, profile,
                            expected_path, screenshot, MARK], cwd=os.path.join(root, 'web'), timeout=900)
    finally:
        server.terminate()
        server.wait()
    reader.join(timeout=5)

    try:
        with open(expected_path + '.results') as f:
            results = json.load(f)
    except OSError:
        results = {'checks': [{'name': 'browser.mjs wrote its results', 'ok': False}], 'timings': {}}

paths = requested_paths(log)
first = paths[:paths.index(MARK)] if MARK in paths else paths
files = {path: os.path.join(site, path.split('?')[0].lstrip('/') or 'index.html') for path in set(first)}
sizes = {path: os.path.getsize(file) for path, file in files.items() if os.path.isfile(file)}
first_load = sum(sizes.values())
checks = results['checks']
checks.append({'name': f'the first load is under 1 MB ({first_load} bytes in {len(sizes)} files)',
               'ok': first_load < FIRST_LOAD_BUDGET})
checks.append({'name': 'no emulator file before the first run', 'ok': not any(p.startswith('/emu/') for p in first),
               'detail': ' '.join(first)})
checks.append({'name': 'the emulator files are fetched on the first run',
               'ok': any(p.startswith('/emu/') for p in paths[len(first):])})
failed = 0
for c in checks:
    if not c['ok']:
        failed += 1
        print(f'FAIL {c["name"]}' + (f': {c["detail"]}' if c.get('detail') else ''))
    else:
        print(f'ok   {c["name"]}')
print('first load:', ', '.join(f'{p} {s}' for p, s in sorted(sizes.items())))
for name, value in results['timings'].items():
    print(f'timing: {name}: {value}')
print(f'{len(checks) - failed} passed, {failed} failed')
sys.exit(1 if failed or p.returncode else 0)
