#!/usr/bin/env python3
"""quarl.exe under Wine against the Linux build: every case of tests/cases and every example
(the one-argument form, and the options form with a listing and a map) is run by both, and their
exit statuses, standard output, standard error and every file they leave must be the same bytes
(the run's folder masked in the messages). Then tests/options_test.py and
tests/file_faults_test.py run on quarl.exe (leaving out what only POSIX systems have), and the
all-or-nothing writing of the options form is checked on Windows: a failed run (a syntax error, a
write that fails) leaves the earlier files as they were and no temporary file, a run that succeeds replaces them, and a Ctrl+C in the
middle removes its temporary file; names as Windows takes them (NUL, case, either slash).

Wine starts once: a wineserver of a private prefix runs for the whole suite (stopped by its
process id at the end), so each run of quarl.exe costs tens of milliseconds.

quarl-lsp.exe (beside quarl.exe) answers one session with the bytes that the Linux quarl-lsp
(QUARL_LSP) gives: the framing counts bytes, so a CR added or dropped on the way shows.

    wine_suite.py QUARL_EXE QUARL QUARL_REFERENCE SOURCE_DIR [QUARL_LSP]
"""
import concurrent.futures, json, os, resource, shutil, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import emulators, run_cases

exe, linux, reference, source_dir = (os.path.abspath(a) for a in sys.argv[1:5])
linux_lsp = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
WORKERS = 4


def find_wine():
    for name in ('wine64', 'wine'):
        if shutil.which(name):
            return shutil.which(name), shutil.which('wineserver') or shutil.which('wineserver64')
    # Debian's wine64 package puts its loader beside the server, off the PATH.
    if os.access('/usr/lib/wine/wine64', os.X_OK):
        return '/usr/lib/wine/wine64', '/usr/lib/wine/wineserver64'
    emulators.cannot_run('wine64 not found', 'Wine suite')


def start_wine(work):
    """A private prefix and its server, kept running; returns the command that starts a Windows
    program and the server with its process."""
    path, server = find_wine()
    # Without address space randomisation: now and then a randomised layout puts something where
    # Wine maps its shared data at a fixed address, and the program fails to start (c0000018).
    loader = ['setarch', os.uname().machine, '-R', path]
    os.environ['WINEPREFIX'] = os.path.join(work, 'prefix')
    os.environ.setdefault('WINEDEBUG', '-all')
    os.environ['WINEDLLOVERRIDES'] = 'mscoree,mshtml='  # no Mono or Gecko installer at the prefix's creation
    os.environ.pop('DISPLAY', None)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The server wants its prefix's folder; in the foreground, it is this process's child.
    os.makedirs(os.environ['WINEPREFIX'])
    server_process = subprocess.Popen([server, '-f', '-p'], **quiet) if server else None
    # The prefix is made by the first run, which nobody waits on for its output: the services
    # it starts keep the descriptors they were given.
    subprocess.run(loader + [exe], timeout=300, **quiet)
    return loader, (server, server_process)


def stop_wine(server_process):
    """Ends the programs of the suite's own prefix (its services among them), then its server."""
    if server_process:
        server, server_process = server_process
        subprocess.run([server, '-k'], timeout=60, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        server_process.terminate()
        try:
            server_process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server_process.kill()


def masked(text, folder):
    windows_folder = 'Z:' + folder.replace('/', '\\')
    return text.replace(windows_folder.encode(), b'<dir>').replace(folder.encode(), b'<dir>')


def outcome(command, folder, files, args, stdin=None):
    """Runs a build in a new folder holding `files`: status, masked output and error, and every
    file the folder holds afterwards."""
    for name, content in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(content)
    p = subprocess.run(command + args, cwd=folder, capture_output=True, timeout=120, input=stdin)
    left = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        left[name] = open(path, 'rb').read() if os.path.isfile(path) else '(folder)'
    return p.returncode % 256, masked(p.stdout, folder), masked(p.stderr, folder), left


def compare(loader, work, name, files, args, stdin=None):
    """The differences between the two builds on one run, as lines."""
    results = []
    for command in ([linux], loader + [exe]):
        folder = tempfile.mkdtemp(dir=work)
        try:
            results.append(outcome(command, folder, files, args, stdin))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    (ls, lo, le, lf), (ws, wo, we, wf) = results
    problems = []
    if ls != ws:
        problems.append(f'exit status {ws}, Linux {ls}')
    if lo != wo:
        problems.append(f'stdout {wo[:300]!r}, Linux {lo[:300]!r}')
    if le != we:
        problems.append(f'stderr {we[:300]!r}, Linux {le[:300]!r}')
    if lf.keys() != wf.keys():
        problems.append(f'files {sorted(wf)}, Linux {sorted(lf)}')
    for f in sorted(lf.keys() & wf.keys()):
        if lf[f] != wf[f]:
            problems.append(f'{f} differs ({len(wf[f])} bytes, Linux {len(lf[f])})')
    return name, problems


def comparisons():
    """(name, files, arguments) of every case and example."""
    cases_dir = os.path.join(source_dir, 'tests', 'cases')
    for file in sorted(f for f in os.listdir(cases_dir) if f.endswith('.cases')):
        for case in run_cases.parse(os.path.join(cases_dir, file)):
            yield f'{case["where"]}: {case["name"]}', {'t.asm': case['source']}, case['args']
    examples = os.path.join(source_dir, 'examples')
    for file in sorted(f for f in os.listdir(examples) if f.endswith('.asm')):
        n = file[:-4]
        text = {file: open(os.path.join(examples, file), 'rb').read()}
        yield f'example {n}', text, [n]
        yield f'example {n} with a listing and a map', text, ['-l', n + '.lst', '-m', n + '.map', '-o', n + '.bin', n]


def all_or_nothing(loader, work):
    """The options form's outputs on Windows: whole or not at all. Returns (checks, failures)."""
    failures = []
    old = {'t.com': b'old image', 't.lst': b'old listing', 't.map': b'old map'}
    outputs = ['-q', '-o', 't.com', '-l', 't.lst', '-m', 't.map', 't']
    runs = [
        # (what, source, arguments, status, files afterwards: None for the run's own)
        ('a syntax error leaves the earlier files', b'DB 1\nDB )\n', outputs, 255, old),
        ('-Werror leaves the earlier image', b'DB 300\n', ['-Werror'] + outputs, 4, None),
        ('an output that cannot be created leaves the others', b'DB 1\n',
         ['-q', '-o', 't.com', '-m', 't.map', '-l', 'no\\t.lst', 't'], 1, old),
        ('a run that succeeds replaces all three', b'DB 1,2\n', outputs, 0, None),
        # A write that fails, as on a full disk: Wine's process may not write past 100000 bytes.
        ('a failed write leaves the earlier files', b'DD 1,2,3,4\n' * 40000, outputs, 254, old),
    ]
    def full_disk():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    for what, source, args, status, after in runs:
        d = tempfile.mkdtemp(dir=work)
        for name, content in old.items():
            with open(os.path.join(d, name), 'wb') as f:
                f.write(content)
        with open(os.path.join(d, 't.asm'), 'wb') as f:
            f.write(source)
        p = subprocess.run(loader + [exe] + args, cwd=d, capture_output=True, timeout=120,
                           preexec_fn=full_disk if status == 254 else None)
        left = sorted(os.listdir(d))
        read = lambda n: open(os.path.join(d, n), 'rb').read()
        if p.returncode % 256 != status:
            failures.append(f'{what}: status {p.returncode}, expected {status}')
        if left != ['t.asm', 't.com', 't.lst', 't.map']:
            failures.append(f'{what}: the folder holds {left}')
        elif after is not None and any(read(n) != c for n, c in after.items()):
            failures.append(f'{what}: an earlier file changed')
        elif what.startswith('-Werror') and (read('t.com') != old['t.com'] or read('t.lst') == old['t.lst']):
            failures.append(f'{what}: the image was written or the listing was not')
        elif what.startswith('a run that') and (read('t.com') != b'\x01\x02' or read('t.lst') == old['t.lst']):
            failures.append(f'{what}: not replaced')
        shutil.rmtree(d, ignore_errors=True)
    # Ctrl+C (Wine turns SIGINT into the console's event) in the middle of the final pass.
    d = tempfile.mkdtemp(dir=work)
    with open(os.path.join(d, 't.asm'), 'wb') as f:
        f.write(b'DB 2000000000 DUP (1)\n')
    with open(os.path.join(d, 'x.img'), 'wb') as f:
        f.write(b'old')
    p = subprocess.Popen(loader + [exe, '-q', '-o', 'x.img', 't'], cwd=d)
    for _ in range(600):
        if any(f.startswith('.quarl') and os.path.getsize(os.path.join(d, f)) > 0 for f in os.listdir(d)):
            break
        time.sleep(0.05)
    p.send_signal(signal.SIGINT)
    try:
        p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        failures.append('Ctrl+C: the run did not end')
    time.sleep(0.5)
    if sorted(os.listdir(d)) != ['t.asm', 'x.img'] or open(os.path.join(d, 'x.img'), 'rb').read() != b'old':
        failures.append(f'Ctrl+C: the folder holds {sorted(os.listdir(d))}')
    shutil.rmtree(d, ignore_errors=True)
    return len(runs) + 1, failures


def windows_names(loader, work):
    """Names as Windows takes them: NUL takes any output, case and either slash name one file.
    Returns (checks, failures)."""
    failures = []
    runs = [
        (['-q', '-o', 'NUL', '-l', 'NUL', '-m', 'NUL', 't'], 0, b''),
        (['-q', '-o', 'T.COM', '-l', 't.com', 't'], 255, b"error: 't.com' is named twice\n"),
        (['-q', '-o', 'sub\\x.com', '-l', './sub/x.com', 't'], 255, b"error: './sub/x.com' is named twice\n"),
    ]
    for args, status, err in runs:
        d = tempfile.mkdtemp(dir=work)
        os.mkdir(os.path.join(d, 'sub'))
        with open(os.path.join(d, 't.asm'), 'wb') as f:
            f.write(b'DB 1\n')
        p = subprocess.run(loader + [exe] + args, cwd=d, capture_output=True, timeout=120)
        left = sorted(os.listdir(d)) + sorted(os.listdir(os.path.join(d, 'sub')))
        if p.returncode % 256 != status or p.stderr != err or left != ['sub', 't.asm']:
            failures.append(f'{" ".join(args)}: status {p.returncode}, stderr {p.stderr!r}, left {left}')
        shutil.rmtree(d, ignore_errors=True)
    return len(runs), failures


def lsp_session(loader):
    """The same session on both servers; a problem, or None."""
    text = 'start: MOV AX,5\r\nJMP start\r\nDB 300\r\nDB )\r\n'
    uri = {'uri': 'file:///t.asm'}
    messages = [
        {'id': 1, 'method': 'initialize', 'params': {'capabilities': {}}},
        {'method': 'initialized', 'params': {}},
        {'method': 'textDocument/didOpen',
         'params': {'textDocument': dict(uri, languageId='quarl', version=1, text=text)}},
        {'id': 2, 'method': 'textDocument/documentSymbol', 'params': {'textDocument': uri}},
        {'id': 3, 'method': 'textDocument/hover', 'params': {'textDocument': uri, 'position': {'line': 1, 'character': 5}}},
        {'id': 4, 'method': 'shutdown'}, {'method': 'exit'}]
    framed = b''
    for m in messages:
        body = json.dumps(dict(m, jsonrpc='2.0')).encode()
        framed += b'Content-Length: %d\r\n\r\n' % len(body) + body
    windows_lsp = os.path.join(os.path.dirname(exe), 'quarl-lsp.exe')
    a = subprocess.run([linux_lsp], input=framed, capture_output=True, timeout=60)
    b = subprocess.run(loader + [windows_lsp], input=framed, capture_output=True, timeout=120)
    if a.returncode != 0 or b'"id":3' not in a.stdout:
        return f'the Linux server: status {a.returncode}, {a.stdout[-200:]!r}'
    if (b.returncode, b.stdout) != (a.returncode, a.stdout):
        return f'status {b.returncode}, {b.stdout[-300:]!r}, Linux {a.stdout[-300:]!r}'
    return None


def script_checks(loader, work):
    """tests/options_test.py and tests/file_faults_test.py on quarl.exe, through a script that
    starts it under Wine; each leaves out what is about POSIX systems alone. Returns
    [(name, passed, output)]."""
    wrapper = os.path.join(work, 'quarl-wine')
    with open(wrapper, 'w') as f:
        f.write('#!/bin/sh\nexec ' + ' '.join(f'"{a}"' for a in loader + [exe]) + ' "$@"\n')
    os.chmod(wrapper, 0o755)
    tests = os.path.join(source_dir, 'tests')
    scripts = [('options checks', ['options_test.py', wrapper, reference, os.path.join(source_dir, 'examples'),
                                   os.path.join(tests, 'examples')]),
               ('file faults', ['file_faults_test.py', wrapper])]
    results = []
    for name, (script, *args) in scripts:
        p = subprocess.run([sys.executable, os.path.join(tests, script)] + args, capture_output=True, text=True,
                           timeout=900, env=dict(os.environ, QUARL_UNDER_WINE='1'))
        results.append((name, p.returncode == 0, p.stdout + p.stderr))
    return results


def main():
    started = time.monotonic()
    if not os.path.exists(exe):
        emulators.cannot_run(f'{exe} not built (scripts/build-windows)', 'Wine suite')
    work = tempfile.mkdtemp(prefix='quarl-wine-')
    server = None
    try:
        loader, server = start_wine(work)
        print(f'Wine started ({time.monotonic() - started:.0f} s)')
        items = list(comparisons())
        failed = 0
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            for name, problems in pool.map(lambda c: compare(loader, work, *c), items):
                if problems:
                    failed += 1
                    print(f'FAIL {name}')
                    for pr in problems:
                        print('  ' + pr)
        print(f'{len(items) - failed} of {len(items)} runs the same under Wine as on Linux '
              f'({time.monotonic() - started:.0f} s)')
        checks, aon = all_or_nothing(loader, work)
        for f in aon:
            print('FAIL all or nothing: ' + f)
        print(f'all or nothing: {checks - len(aon)} of {checks} checks passed ({time.monotonic() - started:.0f} s)')
        names, wrong_names = windows_names(loader, work)
        for f in wrong_names:
            print('FAIL Windows names: ' + f)
        print(f'Windows names: {names - len(wrong_names)} of {names} checks passed')
        checks += names
        aon += wrong_names
        if linux_lsp:
            lsp_problem = lsp_session(loader)
            print(f'quarl-lsp.exe: {"FAIL " + lsp_problem if lsp_problem else "the same session as on Linux"}')
            checks += 1
            aon += [lsp_problem] if lsp_problem else []
        scripts = script_checks(loader, work)
        for name, ok, output in scripts:
            print(f'{name} under Wine: {"passed" if ok else "FAILED"}')
            if not ok:
                print(output)
        passed = len(items) - failed + checks - len(aon) + sum(ok for _, ok, _ in scripts)
        total = len(items) + checks + len(scripts)
        print(f'{time.monotonic() - started:.0f} s in all')
        print(f'{passed} passed, {total - passed} failed')
        sys.exit(0 if passed == total else 1)
    finally:
        stop_wine(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
