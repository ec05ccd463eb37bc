#!/usr/bin/env python3
"""Reading the source and writing the outputs when the system gets in the way: writes that fail
(a file size limit with SIGXFSZ ignored, as a full disk does), outputs that are devices, pipes or
links, a source that is a FIFO or a link of the output, closed standard streams, ignored signals,
few file descriptors, long and empty names. Each run is checked for its status, its messages and
what is left in its folder: no temporary file, and no earlier file touched when the run failed.

    file_faults_test.py QUARL
"""
import os, resource, signal, stat, subprocess, sys, tempfile, threading, time

quarl = os.path.abspath(sys.argv[1])
failures = 0
# quarl.exe under Wine (tests/wine_suite.py): what is about POSIX systems alone is left out.
under_wine = os.environ.get('QUARL_UNDER_WINE') == '1'


def fail(name, detail):
    global failures
    failures += 1
    print(f'FAIL {name}: {detail}')


def limits(fsize=None, nofile=None, ignore=()):
    def apply():
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        if nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
        for sig in (signal.SIGXFSZ,) + tuple(ignore):
            signal.signal(sig, signal.SIG_IGN)
    return apply


def run(d, args, fsize=None, nofile=None, stdin=None, **kw):
    return subprocess.run([quarl] + args, cwd=d, capture_output=True, timeout=60, stdin=stdin,
                          preexec_fn=limits(fsize, nofile), **kw)


def write(d, name, content, mode=None):
    path = os.path.join(d, name)
    with open(path, 'wb') as f:
        f.write(content.encode() if isinstance(content, str) else content)
    if mode is not None:
        os.chmod(path, mode)


def read(d, name):
    with open(os.path.join(d, name), 'rb') as f:
        return f.read()


def temporaries(d):
    return [f for f in os.listdir(d) if f.startswith('.')]


def expect(name, p, status, stderr=None, d=None):
    problems = []
    if p.returncode != status:
        problems.append(f'status {p.returncode}, expected {status}')
    if stderr is not None and p.stderr.decode(errors='replace').splitlines() != stderr:
        problems.append(f'stderr {p.stderr!r}, expected {stderr!r}')
    if d is not None and temporaries(d):
        problems.append(f'temporary files left: {temporaries(d)}')
    if problems:
        fail(name, '; '.join(problems))
        return False
    return True


JUMPS = 'JMP x\nDB 1\nx: NOP\n'  # EB 01 01 90, in two passes
LABELS = ''.join(f'L{i}: NOP\n' for i in range(100))

# ---- Writes that fail: the record of a pass, the image, the listing and the map ----
# (source, arguments, file size limit in bytes, expected stderr)
if not under_wine:  # a limit on the file size is a POSIX one
    BIG = 'DD 1,2,3,4\n' * 40000  # 640000 bytes of image, recorded in a temporary file first
    WRITE_FAILURES = [
        ('one-argument form, record and image fail', BIG, ['t'], 1024, ['fatal: I/O error, output file write']),
        ('one-argument form, a limit past the record block', BIG, ['t'], 200000, ['fatal: I/O error, output file write']),
        ('options form, image fails', BIG, ['-q', '-o', 'T.COM', 't'], 1024,
         ['fatal: I/O error, output file write, T.COM: File too large']),
        ('options form, image fails late', BIG, ['-q', '-o', 'T.COM', '-m', 't.map', 't'], 400000,
         ['fatal: I/O error, output file write, T.COM: File too large']),
        ('options form, the map fails after the image is complete', LABELS, ['-q', '-o', 'img.bin', '-m', 't.map', 't'],
         1024, ['fatal: I/O error, map write, t.map: File too large']),
        ('options form, the listing fails', LABELS, ['-q', '-X', 'gnu', '-o', 'img.bin', '-l', 't.lst', 't'], 1024,
         ['t.lst: fatal error: I/O error, listing write: File too large']),
        ('options form, -X gnu image failure', BIG, ['-q', '-X', 'gnu', '-o', 'img.bin', 't'], 1024,
         ['img.bin: fatal error: I/O error, output file write: File too large']),
    ]
    for name, source, args, fsize, err in WRITE_FAILURES:
        with tempfile.TemporaryDirectory() as d:
            write(d, 't.asm', source)
            olds = {f: f'old {f}'.encode() for f in ('T.COM', 'img.bin', 't.map', 't.lst')}
            for f, content in olds.items():
                write(d, f, content)
            p = run(d, args, fsize=fsize)
            expect(name, p, 254, err, d)
            if args != ['t']:  # the options form leaves every earlier file as it was
                changed = [f for f, content in olds.items() if read(d, f) != content]
                if changed:
                    fail(name, f'earlier files changed: {changed}')


# ---- Outputs that are not regular files ----
# The devices are named through links in the test's folder, so that a faulty build replaces a
# link there and never a device node of the machine.
if not under_wine:  # POSIX devices, pipes and links
    with tempfile.TemporaryDirectory() as d:
        write(d, 't.asm', JUMPS)
        for link, device in (('stdout', '/dev/stdout'), ('null', '/dev/null'), ('stderr', '/dev/stderr')):
            os.symlink(device, os.path.join(d, link))
        p = run(d, ['-q', '-o', 'stdout', 't'])
        if expect('the image on /dev/stdout', p, 0, [], d) and p.stdout != b'\xeb\x01\x01\x90':
            fail('the image on /dev/stdout', f'stdout {p.stdout!r}')
        # A device gets all or nothing too: warnings that are errors put no image on it.
        write(d, 'w.asm', 'DB 300\n')
        p = run(d, ['-q', '-Werror', '-o', 'stdout', 'w'])
        if expect('-Werror and the image on /dev/stdout', p, 4, None, d) and p.stdout != b'':
            fail('-Werror and the image on /dev/stdout', f'stdout {p.stdout!r}')
        p = run(d, ['-q', '-o', 'null', '-l', 'null', '-m', 'stderr', 't'])
        expect('image and listing to /dev/null, the map to /dev/stderr', p, 0, None, d)
        if b'; text macros' not in p.stderr:
            fail('the map on /dev/stderr', f'stderr {p.stderr!r}')
        if not all(os.path.islink(os.path.join(d, link)) for link in ('stdout', 'null', 'stderr')):
            fail('outputs that are devices', 'a link to a device was replaced')
        # A FIFO gets the listing as a stream; a reader on the other end sees it whole.
        os.mkfifo(os.path.join(d, 'l.fifo'))
        got = []
        reader = threading.Thread(target=lambda: got.append(read(d, 'l.fifo')))
        reader.start()
        p = run(d, ['-q', '-l', 'l.fifo', 't'])
        reader.join(timeout=30)
        if expect('a FIFO as the listing', p, 0, [], d) and (not got or b'JMP x' not in got[0]):
            fail('a FIFO as the listing', f'read {got!r}')
        if not stat.S_ISFIFO(os.lstat(os.path.join(d, 'l.fifo')).st_mode):
            fail('a FIFO as the listing', 'the FIFO was replaced')
        # A link to a regular file: the file it names is replaced, the link stays, and the new file
        # keeps the old one's permissions.
        write(d, 'real.bin', b'old', mode=0o750)
        os.symlink('real.bin', os.path.join(d, 'link.bin'))
        p = run(d, ['-q', '-o', 'link.bin', 't'])
        expect('a link to a file as the image', p, 0, [], d)
        if not os.path.islink(os.path.join(d, 'link.bin')) or read(d, 'real.bin') != b'\xeb\x01\x01\x90':
            fail('a link to a file as the image', 'the link was replaced or its file not written')
        if stat.S_IMODE(os.stat(os.path.join(d, 'real.bin')).st_mode) != 0o750:
            fail('a replaced output keeps its permissions', oct(os.stat(os.path.join(d, 'real.bin')).st_mode))


# ---- The source is never written ----
for kind in ('hard link', 'symbolic link'):
    with tempfile.TemporaryDirectory() as d:
        write(d, 't.asm', JUMPS)
        (os.link if kind == 'hard link' else os.symlink)('t.asm' if kind != 'hard link' else os.path.join(d, 't.asm'),
                                                          os.path.join(d, 't.com'))
        p = run(d, ['t'])
        expect(f'one-argument form, the image is a {kind} of the source', p, 1,
               ["Warning: unable to open output file 't.com'"])
        if read(d, 't.asm') != JUMPS.encode():
            fail(f'one-argument form, the image is a {kind} of the source', 'the source was changed')
        p = run(d, ['-q', '-X', 'gnu', '-l', 't.lst', 't'])
        expect(f'options form, the image is a {kind} of the source', p, 255, ["quarl: error: 't.com' is named twice"])
        if read(d, 't.asm') != JUMPS.encode():
            fail(f'options form, the image is a {kind} of the source', 'the source was changed')

# ---- A source that cannot be rewound is read once ----
if not under_wine:  # FIFOs and /dev/stdin (standard input itself: options_test.py)
    def feed_fifo(path, text, delay=0.0):
        def writer():
            time.sleep(delay)
            with open(path, 'w') as f:
                f.write(text)
        t = threading.Thread(target=writer)
        t.start()
        return t

    for args in (['t'], ['-q', '-o', 'x.com', '-l', 't.lst', '-m', 't.map', 't']):
        with tempfile.TemporaryDirectory() as d:
            os.mkfifo(os.path.join(d, 't.asm'))
            writer = feed_fifo(os.path.join(d, 't.asm'), JUMPS)
            p = run(d, args)
            writer.join(timeout=30)
            image = 'x.com' if '-o' in args else 't.com'
            if expect(f'a FIFO source {args}', p, 0, None, d) and read(d, image) != b'\xeb\x01\x01\x90':
                fail(f'a FIFO source {args}', f'image {read(d, image)!r}')
            if '-l' in args and b'x: NOP' not in read(d, 't.lst'):
                fail('a FIFO source: the listing has its text', read(d, 't.lst'))
    with tempfile.TemporaryDirectory() as d:
        os.symlink('/dev/stdin', os.path.join(d, 't.asm'))
        p = subprocess.run([quarl, '-q', '-o', 'x.com', 't'], cwd=d, input=JUMPS.encode(), capture_output=True, timeout=60)
        if expect('a source read through /dev/stdin from a pipe', p, 0, [], d) and read(d, 'x.com') != b'\xeb\x01\x01\x90':
            fail('a source read through /dev/stdin from a pipe', read(d, 'x.com'))


# ---- Under -X gnu, messages about files take the editors' form too ----
GNU = [
    ('a token too long', 'DB ' + 'A' * 16400 + '\n', ['-o', 'x.com'], 1,
     ['t.asm:1: fatal error: scanner input buffer overflow: a token of 16382 characters or more']),
    ('an output that cannot be created', JUMPS, ['-o', 'nowhere/x.bin'], 1,
     ["nowhere/x.bin: warning: unable to open output file 'nowhere/x.bin': No such file or directory"]),
    ('named twice', JUMPS, ['-o', 'a.com', '-m', 'a.com'], 255, ["quarl: error: 'a.com' is named twice"]),
]
for name, source, args, status, err in GNU:
    with tempfile.TemporaryDirectory() as d:
        write(d, 't.asm', source)
        expect(f'-X gnu: {name}', run(d, ['-q', '-X', 'gnu'] + args + ['t']), status, err, d)

# ---- Closed standard streams: no output takes descriptor 1 or 2 ----
if not under_wine:  # POSIX descriptors, which Wine's own are
    for args in (['t'], ['-q', '-o', 't.com', 't']):
        with tempfile.TemporaryDirectory() as d:
            write(d, 't.asm', 'DB 300\n' + JUMPS)
            p = subprocess.run([quarl] + args, cwd=d, stdin=subprocess.DEVNULL, stdout=None, stderr=None, timeout=60,
                               pass_fds=(), close_fds=True,
                               preexec_fn=lambda: (os.close(1), os.close(2)))
            if p.returncode != 0 or read(d, 't.com') != b'\x2c\xeb\x01\x01\x90':
                fail(f'closed standard streams {args}', f'status {p.returncode}, image {read(d, "t.com")!r}')


# ---- A signal ignored by the caller stays ignored ----
if not under_wine:  # POSIX signal masks (Ctrl+C: wine_suite.py)
    def signal_masks(pid):
        masks = {}
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                key, _, value = line.partition(':')
                if key in ('SigIgn', 'SigCgt'):
                    masks[key] = int(value, 16)
        return masks

    with tempfile.TemporaryDirectory() as d:
        fifo = os.path.join(d, 't.asm')
        os.mkfifo(fifo)
        p = subprocess.Popen([quarl, '-q', '-o', 'x.com', 't'], cwd=d, preexec_fn=limits(ignore=(signal.SIGHUP,)))
        bit = lambda sig: 1 << (sig - 1)
        masks = {}
        for _ in range(200):  # until quarl has armed its clean-up and waits for the source
            masks = signal_masks(p.pid)
            if masks.get('SigCgt', 0) & bit(signal.SIGTERM):
                break
            time.sleep(0.02)
        if not masks.get('SigIgn', 0) & bit(signal.SIGHUP) or masks.get('SigCgt', 0) & bit(signal.SIGHUP):
            fail('an ignored SIGHUP', f'masks {masks}')
        if not masks.get('SigCgt', 0) & bit(signal.SIGINT):
            fail('SIGINT cleans up', f'masks {masks}')
        p.send_signal(signal.SIGHUP)
        with open(fifo, 'w') as f:
            f.write(JUMPS)
        if p.wait(timeout=60) != 0:
            fail('an ignored SIGHUP', f'status {p.returncode}')


# ---- Names ----
with tempfile.TemporaryDirectory() as d:
    write(d, 't.asm', JUMPS)
    long_name = 'n' * 250
    p = run(d, ['-q', '-o', long_name, 't'])
    if expect('an output name of 250 characters', p, 0, [], d) and read(d, long_name) != b'\xeb\x01\x01\x90':
        fail('an output name of 250 characters', 'not written')
    for option in ('-o', '-l', '-m'):
        p = run(d, ['-q', option, '', 't'])
        says = f'quarl: {option} needs a file name' + (' (- for standard output)' if option == '-o' else '')
        expect(f'an empty name after {option} is a usage error', p, 255, [says])
    if not under_wine:  # symbolic links, which Windows programs do not see
        write(d, 'img.bin', b'old')
        os.symlink('img.bin', os.path.join(d, 'lnk'))
        os.symlink('nothing.bin', os.path.join(d, 'dangling'))
        for args, named in ((['-o', 'img.bin', '-l', 'lnk'], 'lnk'), (['-o', 'nothing.bin', '-m', 'dangling'], 'dangling')):
            p = run(d, ['-q'] + args + ['t'])
            expect(f'two outputs through a link {args}', p, 255, [f"error: '{named}' is named twice"], d)
        if read(d, 'img.bin') != b'old' or not os.path.islink(os.path.join(d, 'lnk')):
            fail('two outputs through a link', 'a file was replaced')

# ---- Too few descriptors for the listing's text: said, not silent ----
# (Not in a sanitizer build: UndefinedBehaviorSanitizer checks a virtual call through a pipe of its
# own, which the limit refuses, and reports the call.)
if not under_wine:  # a limit on descriptors is a POSIX one
    with open(quarl, 'rb') as f:
        sanitized = b'__asan_init' in f.read()
    if not sanitized:
        with tempfile.TemporaryDirectory() as d:
            write(d, 't.asm', JUMPS)
            # standard streams, the source, the image and the listing: the source's second handle does not fit
            p = run(d, ['-q', '-X', 'gnu', '-l', 't.lst', 't'], nofile=6)
            expect('too few descriptors for the listing text', p, 0,
                   ['t.asm: note: the listing shows no source text: Too many open files'], d)
            if b'JMP' in read(d, 't.lst') or b'EB 01' not in read(d, 't.lst'):
                fail('too few descriptors for the listing text', read(d, 't.lst'))


print(f'file_faults: {"all checks passed" if not failures else f"{failures} checks failed"}')
sys.exit(1 if failures else 0)
