#!/usr/bin/env python3
"""Fuzzes the options form of the command line and quarl's handling of its files: random
combinations of -o -l -m -Werror -p -q -X gnu over generated sources, with outputs that exist
beforehand (mode 0750) or are symlinks, writes made to fail by a file size limit (SIGXFSZ
ignored), runs stopped by SIGTERM, standard output or error closed, and the source read from a
FIFO. Each run is checked against the invariants listed in INVARIANTS.

    options_fuzz.py QUARL [--seconds N] [--seed S] [--keep DIR] [--runs N] [--case R] [--jobs J]

Exit status 0 when no invariant was broken, 1 otherwise (each violation is printed with the
command, its setting and the source), 2 when QUARL cannot be run at all. Run R of seed S is
drawn from S and R alone, so `--seed S --case R` replays it (where a SIGTERM lands depends on
timing; a size limit drawn inside an output follows the clean run's size of that output).
"""
import argparse, errno, hashlib, os, random, re, selectors, shlex, shutil, signal, stat, subprocess, sys
import tempfile, threading, time
from concurrent.futures import ThreadPoolExecutor

INVARIANTS = {
    1: 'the exit status is one of the table, or death by the SIGTERM that was sent; no sanitizer report',
    2: 'with -q nothing on standard output but an image sent to /dev/stdout',
    3: 'under -X gnu every line on standard error is file:line: kind: text (or one of its short forms)',
    4: 'the folder holds what it held before plus the outputs the run wrote; no temporary file remains',
    5: 'a run that fails or is killed leaves every existing output as it was, bytes and mode',
    6: 'a run that reaches its report writes the clean run\'s image, listing and map, and keeps modes and symlinks',
    7: 'a failed write (status 254) names the file on a fatal line',
    8: 'a FIFO source gives the image of a regular file with the same text',
}
STATUSES = (0, 1, 2, 3, 4, 254, 255)
TIMEOUT = 20        # seconds a run may take before it counts as a hang
CAPTURE = 64 << 20  # bytes kept of standard output or error
NOBODY = 65534
# A sanitizer report ends the process with SIGABRT, whatever the caller's settings, so that it
# cannot pass for one of quarl's own statuses. Leaks are left to check_outcomes.py: a run that
# ends at an error leaves its tables to the end of the process by design.
SANITIZER_ENV = {'ASAN_OPTIONS': 'abort_on_error=1:detect_leaks=0:allocator_may_return_null=0',
                 'UBSAN_OPTIONS': 'halt_on_error=1:abort_on_error=1:print_stacktrace=1'}
SANITIZER_MARK = re.compile(rb'Sanitizer|runtime error:')

# ---- Sources ----

PLAIN = ['NOP', 'CLC', 'STC', 'INC AX', 'DEC BX', 'PUSH AX', 'POP CX', 'XOR AX,AX', 'MOV AX,1234h',
         'MOV CL,7', 'ADD AX,[BX+SI+4]', 'SUB [DI],AL', 'MOV WORD PTR [BX],{n}', 'SHL AX,1',
         'TEST AL,80h', 'LEA SI,[BX+DI+10]', 'INT 21h', 'REP MOVSB', 'IN AL,DX', 'OUT DX,AL',
         'IMUL CX,BX,3', 'RET', 'MOV BX,{label}', 'MOV AX,[{label}]', 'CMP AL,{macro}',
         'ADD CX,{macro}+1', 'MOV EAX,{label}', 'ADD EAX,[EBX+ESI*4+8]', 'CALL {label}']

def program(rng):
    """A source of 1 to 50000 lines in the language of tests/cases: labels, forward and backward
    jumps, data with DUP, EQU macros (some defined after their uses), and now and then a warning,
    an unresolved label, a syntax error, .END, CRLF line ends or a label that never settles."""
    r = rng.random()
    n = rng.randint(1, 30) if r < 0.45 else rng.randint(30, 3000) if r < 0.9 else rng.randint(3000, 50000)
    labels = max(1, n // 8)
    macros = rng.randint(0, 6)
    defined = 0
    out = []
    if rng.random() < 0.25:
        out.append(rng.choice(['.OFFSET 100h', '.OFFSET 7C00h']))
    if rng.random() < (0.5 if n > 3000 else 0.2):
        out.append('.USE32')  # large programs pass 64 KiB, where 16-bit addresses warn
    late_macros = [k for k in range(macros) if rng.random() < 0.3]  # defined after their uses
    for k in range(macros):
        if k not in late_macros:
            out.append(f'C{k} EQU {rng.randint(0, 100)}' if k == 0 or rng.random() < 0.5 else f'C{k} EQU C{k - 1} + 1')
    unsized_forward = rng.random() < 0.3
    big_dup = 0
    for _ in range(n):
        kind = rng.random()
        label = f'L{rng.randrange(labels)}'
        macro = f'C{rng.randrange(macros)}' if macros else str(rng.randint(0, 9))
        if kind < 0.12 and defined < labels:
            line = f'L{defined}:' + (' ' + rng.choice(PLAIN[:12]) if rng.random() < 0.5 else '')
            defined += 1
        elif kind < 0.55:
            line = rng.choice(PLAIN).format(n=rng.randint(0, 65535), label=label, macro=macro)
        elif kind < 0.7:
            target = rng.randrange(labels)
            size = '' if target < defined or unsized_forward else rng.choice(['WORD ', 'DWORD '])
            line = f'{rng.choice(["JMP", "JNE", "JC", "JZ"])} {size}L{target}'
        elif kind < 0.9:
            count = rng.randint(1, 300)
            if rng.random() < 0.02 and big_dup < 4:
                big_dup += 1
                count = rng.randint(1000, 200000)
            line = rng.choice([f'DB 1,2,{rng.randint(0, 255)}', f"DB 'text {rng.randint(0, 99)}',0",
                               f'DW {label}, 0FFFFh, {macro}', f'DD 12345678h, {label}', 'DD 1.5, -2.25',
                               f'DB {count} DUP (90h)', f'DW {count} DUP ({macro})', f'DD {count} DUP (1)'])
            if rng.random() < 0.3:
                line = f'd{len(out)} ' + line
        elif kind < 0.95:
            line = f'; a comment {rng.randint(0, 999)}'
        else:
            line = ''
        out.append(line)
    out += [f'L{k}: NOP' for k in range(defined, labels)]
    for k in late_macros:
        out.append(f'C{k} EQU {rng.randint(0, 100)}')

    def insert(text):
        out.insert(rng.randint(0, len(out)), text)
    for _ in range(rng.choice([0, 0, 0, 1, 1, 3])):
        insert('DB 300')  # a warning
    if rng.random() < 0.1:
        insert(f'DW nowhere{rng.randint(0, 9)}')  # never defined
    if rng.random() < 0.07:
        insert('DB )')  # a syntax error
    if rng.random() < 0.03:
        insert('Z EQU')  # takes its text from the next line, which it echoes
    if n < 300 and rng.random() < 0.06:  # each pass moves the label one byte further
        at = rng.randint(0, len(out))
        out[at:at] = ['.OFFSET moving+1', 'moving DB 0']
    if rng.random() < 0.08:
        out.insert(rng.randint(0, len(out)), '.END')
        out.append('after the end )))')
    eol = '\r\n' if rng.random() < 0.1 else '\n'
    text = eol.join(out) + ('' if rng.random() < 0.1 else eol)
    return text.encode()

# ---- Cases ----

class Output:
    """One output of a run: its role, the name given, and what stands there beforehand."""
    def __init__(self, role, name, before):
        self.role, self.name, self.before = role, name, before  # before: None, 'file' or 'symlink'

    @property
    def device(self):
        return self.name.startswith('/dev/')

    def target(self):
        return f'keep/{os.path.basename(self.name)}.target'

class Case:
    def __init__(self, seed, run, devices_ok=True):
        rng = random.Random(f'{seed}/{run}')
        self.seed, self.run = seed, run
        self.source = program(rng)
        self.fifo = rng.random() < 0.1
        closed = rng.random()  # both closed: the first files opened take descriptors 1 and 2
        self.close_stdout = closed < 0.05 or 0.1 <= closed < 0.15
        self.close_stderr = 0.05 <= closed < 0.15
        # The file size limit in KiB: a fixed one, or one that falls inside a chosen output (of
        # the clean run's size), so that each output in turn is the one whose write fails.
        r = rng.random()
        self.ulimit = rng.choice([0, 1, 2, 4, 16, 64, 256, 1024, 4096]) if r < 0.15 else None
        self.ulimit_at = (rng.random(), rng.uniform(0, 1.2)) if 0.15 <= r < 0.3 else None
        # 1 ms to 1 s, as many below 30 ms as above: most runs are short.
        self.sigterm = round(10 ** rng.uniform(-3, 0), 4) if rng.random() < 0.15 else None
        self.quiet = rng.random() < 0.5
        self.gnu = rng.random() < 0.4
        self.werror = rng.random() < 0.2
        self.passes = rng.randint(2, 100) if rng.random() < 0.25 else None
        self.outputs = []
        image = None
        r = rng.random()
        if r < 0.03 and self.quiet and not self.close_stdout:
            image = '/dev/stdout'
        elif r < 0.05:
            image = '/dev/null'
        elif r < 0.6:
            image = rng.choice(['out.com', 'img/boot.img', 't.bin'])
        if image:
            self.outputs.append(Output('image', image, None))
        else:
            self.outputs.append(Output('image', 't.com', None))  # the name derived from the source
        if rng.random() < 0.4:
            self.outputs.append(Output('listing', rng.choice(['t.lst', 'lst/t.lst'] * 4 + ['/dev/null']), None))
        if rng.random() < 0.3:
            self.outputs.append(Output('map', rng.choice(['t.map'] * 6 + ['/dev/null']), None))
        devices = [o for o in self.outputs if o.device]
        for o in devices[1:]:
            self.outputs.remove(o)  # one name may not be given twice
        for o in self.outputs:
            if o.device and not devices_ok:
                o.name = f'{o.role}.out'
        for o in self.outputs:
            if not o.device:
                b = rng.random()
                o.before = 'file' if b < 0.3 else 'symlink' if b < 0.45 else None
        args = [['-q']] if self.quiet else []
        args += [['-X', 'gnu']] if self.gnu else []
        args += [[rng.choice(['-Werror', '--fatal-warnings'])]] if self.werror else []
        args += [[rng.choice(['-p', '--passes']), str(self.passes)]] if self.passes else []
        flags = {'image': '-o', 'listing': '-l', 'map': '-m'}
        args += [[flags[o.role], o.name] for o in self.outputs if image or o.role != 'image']
        rng.shuffle(args)
        if not args:
            args = [['-p', '8']]  # the options form needs one option
        self.args = [a for group in args for a in group] + [rng.choice(['t', 't.asm'])]

    def limit_inside(self, sizes):
        """Sets the limit inside one of the outputs, given their sizes by role."""
        which, part = self.ulimit_at
        files = [o.role for o in self.outputs if not o.device] or ['image']
        self.ulimit = int(sizes[files[int(which * len(files))]] * part) // 1024

    def output(self, role):
        return next((o for o in self.outputs if o.role == role), None)

    def setting(self):
        parts = []
        for o in self.outputs:
            if o.before == 'file':
                parts.append(f'{o.name} exists (mode 0750)')
            elif o.before == 'symlink':
                parts.append(f'{o.name} is a symlink to {o.target()} (mode 0750)')
        if self.fifo:
            parts.append('t.asm is a FIFO fed by a writer')
        if self.ulimit is not None:
            parts.append(f'ulimit -f {self.ulimit} with SIGXFSZ ignored')
        if self.sigterm is not None:
            parts.append(f'SIGTERM after {self.sigterm} s')
        parts += ['standard output closed'] * self.close_stdout + ['standard error closed'] * self.close_stderr
        return '; '.join(parts) or 'nothing else'

    def wrapper(self):
        """The shell lines that set the limit and the closed streams, or None."""
        lines = []
        if self.ulimit is not None:
            lines += [f'ulimit -f {self.ulimit}', 'trap "" XFSZ']
        redirect = ' >&-' * self.close_stdout + ' 2>&-' * self.close_stderr
        if not lines and not redirect:
            return None
        return '; '.join(lines + ['exec "$@"' + redirect])

# ---- Running ----

class Runner:
    def __init__(self, quarl, base):
        self.quarl, self.base = quarl, base
        # As root, the runs are made as nobody: a build that puts a temporary file beside a
        # device output could otherwise replace /dev/null or /dev/stdout for the whole machine.
        self.drop = os.geteuid() == 0 and shutil.which('setpriv') is not None
        self.devices_ok = self.drop or (os.geteuid() != 0 and not os.access('/dev', os.W_OK))
        self.umask = os.umask(0)
        os.umask(self.umask)

    def folder(self, name):
        d = os.path.join(self.base, name)
        os.makedirs(d)
        return d

    def own(self, d):
        if not self.drop:
            return
        os.chown(d, NOBODY, NOBODY)
        for root, dirs, files in os.walk(d):
            for n in dirs + files:
                os.lchown(os.path.join(root, n), NOBODY, NOBODY)

    def argv(self, args, wrapper=None):
        argv = [self.quarl] + args
        if wrapper:
            argv = ['bash', '-c', wrapper, '_'] + argv
        if self.drop:
            argv = ['setpriv', f'--reuid={NOBODY}', f'--regid={NOBODY}', '--clear-groups'] + argv
        return argv

    def execute(self, argv, cwd, sigterm=None, fifo=None):
        """(status, stdout, stderr, sent SIGTERM, hung) of a run; the pipes are made writable
        by anyone, so that an unprivileged child can open /dev/stdout."""
        pipes = [os.pipe(), os.pipe()]
        for r, w in pipes:
            os.fchmod(w, 0o666)
        env = dict(os.environ, **SANITIZER_ENV)
        start = time.monotonic()
        p = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=pipes[0][1], stderr=pipes[1][1], env=env)
        for r, w in pipes:
            os.close(w)
        stop = threading.Event()
        feeder = None
        if fifo:
            feeder = threading.Thread(target=feed_fifo, args=(fifo[0], fifo[1], stop))
            feeder.start()
        data = {pipes[0][0]: bytearray(), pipes[1][0]: bytearray()}
        sel = selectors.DefaultSelector()
        for fd in data:
            sel.register(fd, selectors.EVENT_READ)
        sent = hung = False
        while True:
            now = time.monotonic() - start
            if sigterm is not None and not sent and now >= sigterm:
                if p.poll() is None:
                    p.send_signal(signal.SIGTERM)
                    sent = True
                sigterm = None
            if now >= TIMEOUT and not hung:
                hung = True
                p.kill()
            if not sel.get_map():
                break
            wait = 0.05 if sigterm is None else max(0.0, min(0.05, sigterm - now))
            for key, _ in sel.select(wait):
                chunk = os.read(key.fd, 1 << 16)
                if not chunk:
                    sel.unregister(key.fd)
                elif len(data[key.fd]) < CAPTURE:
                    data[key.fd] += chunk
        try:
            status = p.wait(timeout=max(1.0, TIMEOUT + 5 - (time.monotonic() - start)))
        except subprocess.TimeoutExpired:
            hung = True
            p.kill()
            status = p.wait()
        stop.set()
        if feeder:
            feeder.join()
        for fd in data:
            os.close(fd)
        sel.close()
        return status, bytes(data[pipes[0][0]]), bytes(data[pipes[1][0]]), sent, hung

    def reference(self, source, passes, gnu):
        """What a clean run makes of the source: the one-argument form (`quarl t` in a folder of
        its own) and the options form with only -p, -l, -m (and -X gnu, which the listing's
        warnings follow), both on a regular file and without limits. The expected image is the
        one-argument form's where the pass limits agree."""
        name = 'ref-' + hashlib.sha256(source).hexdigest()[:16] + f'-{passes}-{threading.get_ident()}'
        ref = {}
        clean_args = ['-p', str(passes or 8), '-l', 't.lst', '-m', 't.map'] + ['-X', 'gnu'] * gnu + ['t']
        for form, args in (('one', ['t']), ('clean', clean_args)):
            d = self.folder(f'{name}-{form}')
            write(os.path.join(d, 't.asm'), source)
            self.own(d)
            status, out, err, _, hung = self.execute(self.argv(args), d)
            files = {f: read(os.path.join(d, f)) for f in ('t.com', 't.lst', 't.map')}
            m = re.search(rb'^Warning messages:  (\d+)\nPasses:            (\d+) ', out, re.M)
            ref[form] = {'status': None if hung else status, 'warnings': int(m.group(1)) if m else None,
                         'passes': int(m.group(2)) if m else None, **files}
            shutil.rmtree(d, ignore_errors=True)
        one, clean = ref['one'], ref['clean']
        same_limit = passes in (None, 8) or (one['status'] in (0, 3) and one['passes'] is not None and one['passes'] <= passes)
        ref['image'] = one['t.com'] if same_limit else clean['t.com']
        ref['image_from'] = 'quarl t' if same_limit else f'quarl -p {passes} t'
        return ref

def feed_fifo(path, data, stop):
    """Writes data into the FIFO once a reader has opened it; gives up when the run is over."""
    fd = None
    while fd is None and not stop.is_set():
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO:  # ENXIO: no reader yet
                return
            time.sleep(0.005)
    if fd is None:
        return
    sel = selectors.DefaultSelector()
    sel.register(fd, selectors.EVENT_WRITE)
    view = memoryview(data)
    try:
        while view and not stop.is_set():
            if sel.select(0.05):
                try:
                    view = view[os.write(fd, view[:1 << 16]):]
                except BlockingIOError:
                    pass
    except BrokenPipeError:
        pass
    finally:
        sel.close()
        os.close(fd)

def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)

def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return None

def snapshot(d):
    """Every entry below d: its kind, mode, link target and a digest of a regular file's bytes."""
    entries = {}
    for root, dirs, files in os.walk(d):
        for n in dirs + files:
            path = os.path.join(root, n)
            st = os.lstat(path)
            rel = os.path.relpath(path, d)
            if stat.S_ISLNK(st.st_mode):
                entries[rel] = ('symlink', os.readlink(path))
            elif stat.S_ISREG(st.st_mode):
                entries[rel] = ('file', stat.S_IMODE(st.st_mode), hashlib.sha256(read(path) or b'').hexdigest())
            else:
                entries[rel] = ('dir' if stat.S_ISDIR(st.st_mode) else 'other', stat.S_IMODE(st.st_mode))
    return entries

def dev_hidden():
    return {n for n in os.listdir('/dev') if n.startswith('.')}

# ---- Checks ----

F = r'(?:(?!: ).)+'
L = r'[1-9][0-9]*'
GNU_LINE = re.compile('|'.join([
    rf'{F}:{L}: warning: .+', rf'{F}:{L}: error: bad syntax', rf'{F}:{L}: note: .+', rf'{F}: note: .+',
    rf'{F}: warning: .+', rf'{F}: error: .+', rf'{F}:{L}: fatal error: .+', rf'{F}: fatal error: .+',
    r'quarl: error: .+', r'quarl: fatal error: .+']))
ROW = re.compile(r'^ *\d+  [0-9A-F]{8}  [0-9A-F]{8}  (.*)$')
ITEM = re.compile(r'(\d+) DUP \(([0-9A-F ]+)\)|([0-9A-F]{2})')

def listed_bytes(listing):
    """The image as the listing shows it: each row's byte column, repeated items expanded. The
    column ends at the two blanks before the source text."""
    out = bytearray()
    for line in listing.decode('latin-1').splitlines():
        m = ROW.match(line)
        if not m:
            continue
        column = m.group(1).split('  ')[0]
        for item in ITEM.finditer(column):
            if item.group(1):
                out += bytes.fromhex(item.group(2)) * int(item.group(1))
            else:
                out.append(int(item.group(3), 16))
    return bytes(out)

def expected_status(case, ref):
    clean = ref['clean']
    if clean['status'] in (0, 2, 3) and case.werror and clean['warnings']:
        return 4
    return clean['status']

class Outcome:
    """A finished run as the checks see it."""
    def __init__(self, case, result):
        self.status, self.out, self.err, sent, self.hung = result
        self.text = self.err.decode('latin-1')
        self.killed = sent and self.status == -signal.SIGTERM
        self.finished = not self.hung and not self.killed and self.status in (0, 2, 3)
        werror = not self.hung and not self.killed and self.status == 4
        # The outputs the run was to write: all of them after a report, the listing and the map
        # after -Werror stopped the image.
        self.written = {o.name for o in case.outputs if not o.device and
                        (self.finished or (werror and o.role != 'image'))}
        self.wrote = self.finished or werror

    def finish_as(self, case, status):
        """The run was killed after it had put its outputs in place, as a run ending with
        `status` puts them."""
        werror = status == 4
        self.written = {o.name for o in case.outputs if not o.device and (not werror or o.role != 'image')}
        self.wrote = True

def committed(case, before, after):
    """A SIGTERM that lands after the outputs were put in place: quarl holds the signal while it
    renames them, so either none or all of them are the new ones."""
    for o in case.outputs:
        if o.device:
            continue
        for n in [os.path.normpath(o.name)] + ([o.target()] if o.before == 'symlink' else []):
            if after.get(n) != before.get(n):
                return True
    return False

def check(case, runner, d, before, result, ref, dev_before):
    run = Outcome(case, result)
    v = ending(run)
    if SANITIZER_MARK.search(run.err):
        return v  # the rest follows from the fault
    v += streams(case, run)
    if run.hung:
        return v
    after = snapshot(d)
    if run.killed and committed(case, before, after):
        run.finish_as(case, expected_status(case, ref))
    v += folder(case, run, before, after, dev_before)
    v += status(case, run, ref)
    if run.wrote:
        v += contents(case, runner, run, d, after, ref)
    return v

def ending(run):
    """1: how the run ended."""
    if run.hung:
        return [(1, f'no end within {TIMEOUT} s')]
    v = []
    if run.status < 0 and not run.killed:
        v.append((1, f'killed by {signal.Signals(-run.status).name}'))
    elif run.status >= 0 and run.status not in STATUSES:
        v.append((1, f'exit status {run.status}'))
    m = SANITIZER_MARK.search(run.err)
    if m:
        # The report's first line and the top of its stack.
        start = run.err.rfind(b'\n', 0, m.start()) + 1
        v.append((1, 'sanitizer report: ' + '\n    '.join(run.err[start:].decode('latin-1').splitlines()[:8])))
    return v

def streams(case, run):
    """2, 3 and 7: what standard output and error hold."""
    v = []
    if case.quiet and not case.close_stdout and case.output('image').name != '/dev/stdout' and run.out:
        v.append((2, f'standard output under -q: {run.out[:200]!r}'))
    if case.close_stderr:
        return v
    if case.gnu:
        lines = run.text.split('\n')
        if lines[-1] == '' or run.killed or run.hung:
            lines.pop()  # the line end, or a line the signal cut short
        bad = [line for line in lines if not GNU_LINE.fullmatch(line)]
        if bad:
            v.append((3, f'not in the GNU form: {bad[0]!r}' + (f' (and {len(bad) - 1} more)' if len(bad) > 1 else '')))
    if run.status == 254:
        fatal = [line for line in run.text.splitlines() if 'fatal' in line]
        if not any(o.name in line for line in fatal for o in case.outputs):
            v.append((7, f'no fatal line names the file: {fatal[-1] if fatal else "no fatal line at all"!r}'))
    return v

def folder(case, run, before, after, dev_before):
    """4 and 5: the folder holds what it held and the outputs written; a failed or killed run
    leaves every earlier output as it was."""
    v = []
    outputs = {os.path.normpath(o.name) for o in case.outputs if not o.device}
    links = {o.target() for o in case.outputs if o.before == 'symlink'}
    new = set(after) - set(before)
    expected_new = {os.path.normpath(n) for n in run.written} - set(before)
    if new - expected_new:
        v.append((4, f'left behind: {sorted(new - expected_new)}'))
    if expected_new - set(after):
        v.append((4, f'missing: {sorted(expected_new - set(after))}'))
    if set(before) - set(after):
        v.append((4, f'removed: {sorted(set(before) - set(after))}'))
    changed = [n for n in before if n in after and before[n] != after[n] and n not in outputs | links]
    if changed:
        v.append((4, f'changed, though no output: {changed}'))
    if any(o.device for o in case.outputs):
        stray = dev_hidden() - dev_before
        if stray:
            v.append((4, f'left in /dev: {sorted(stray)}'))
        refused = refused_devices(case, run)
        if refused:
            # Anyone may open /dev/null for writing: a refusal means a temporary file was to be
            # made in /dev, which a privileged run would then rename onto the device.
            v.append((4, f'{refused[0]} is refused: the run wanted a temporary file beside it in /dev'))
    how = 'was killed' if run.killed else f'ended with {run.status}'
    for o in case.outputs:
        if o.before and o.name not in run.written:
            for n in [os.path.normpath(o.name)] + ([o.target()] if o.before == 'symlink' else []):
                if after.get(n) != before[n]:
                    v.append((5, f'{n} changed by a run that {how}'))
    return v

def refused_devices(case, run):
    return [o.name for o in case.outputs if o.device and f"unable to open output file '{o.name}'" in run.text]

def status(case, run, ref):
    """6: the status is the clean run's (4 in its place with -Werror and a warning), or 254
    when writes were made to fail."""
    want = expected_status(case, ref)
    allowed = {want} | ({254} if case.ulimit is not None else set())
    if run.killed or run.status in allowed or refused_devices(case, run):
        return []  # a refused device is reported as a file outside the folder
    last = run.text.strip().split('\n')[-1]
    return [(6, f'status {run.status}; the clean run gives {want}' + (f' (last line on stderr: {last!r})' if last else ''))]

def contents(case, runner, run, d, after, ref):
    """6 and 8: the outputs of a run that wrote them."""
    v = []
    written = {}
    for o in case.outputs:
        if o.name in run.written:
            written[o.role] = read(os.path.join(d, o.name))  # through a symlink that stayed one
            v += modes(runner, o, after)
    image = case.output('image')
    got = run.out if image.name == '/dev/stdout' else written.get('image')
    want = ref['image']
    if run.status == 4:
        if image.name == '/dev/stdout' and run.out:
            v.append((5, f'status 4, and the image went to standard output ({len(run.out)} bytes)'))
    elif image.name != '/dev/null' and got != want:
        v.append((8 if case.fifo else 6, f'image of {describe(got)}, {ref["image_from"]} writes {describe(want)}'))
    if run.finished and not case.quiet and not case.close_stdout:
        m = re.search(rb'^Binary size: +(\d+) bytes$', run.out, re.M)
        size = len(got) if got is not None else len(want or b'')
        if not m:
            v.append((6, f'no report on standard output: {run.out[-200:]!r}'))
        elif int(m.group(1)) != size:
            v.append((6, f'the report says {m.group(1).decode()} bytes, the image holds {size}'))
    if 'listing' in written:
        lst = written['listing']
        if lst is None or listed_bytes(lst) != want:
            v.append((6, f'the listing\'s bytes ({describe(lst and listed_bytes(lst))}) are not the image'))
        elif lst != ref['clean']['t.lst']:
            v.append((6, 'the listing differs from the clean run\'s'))
    if 'map' in written and written['map'] != ref['clean']['t.map']:
        v.append((6, f'the map ({describe(written["map"])}) differs from the clean run\'s ({describe(ref["clean"]["t.map"])})'))
    return v

def modes(runner, o, after):
    """A replaced output keeps its mode, a symlink stays one, a new file gets the usual mode."""
    name = os.path.normpath(o.name)
    entry = after.get(name)
    if o.before == 'symlink':
        if entry != ('symlink', os.path.relpath(o.target(), os.path.dirname(name) or '.')):
            return [(6, f'{o.name} was a symlink and is now {entry and entry[0]}')]
        entry = after.get(o.target())
        if not entry or entry[0] != 'file' or entry[1] != 0o750:
            return [(6, f'the file {o.name} links to is {entry}')]
    elif entry is None or entry[0] != 'file':
        return [(6, f'{o.name} is {entry and entry[0]}, not a file')]
    elif o.before == 'file' and entry[1] != 0o750:
        return [(6, f'{o.name} had mode 0750 and has {entry[1]:04o}')]
    elif not o.before and entry[1] != 0o666 & ~runner.umask:
        return [(6, f'new output {o.name} has mode {entry[1]:04o}')]
    return []

def describe(data):
    if data is None:
        return 'nothing'
    return f'{len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()[:12]}'

# ---- One case ----

def prepare(case, d):
    for o in case.outputs:
        if o.device:
            continue
        path = os.path.join(d, o.name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if o.before == 'file':
            write(path, f'old {o.name}\n'.encode(), 0o750)
        elif o.before == 'symlink':
            write(os.path.join(d, o.target()), f'old {o.target()}\n'.encode(), 0o750)
            os.symlink(os.path.relpath(o.target(), os.path.dirname(o.name) or '.'), path)
    source = os.path.join(d, 't.asm')
    if case.fifo:
        os.mkfifo(source)
    else:
        write(source, case.source)

def run_case(case, runner):
    d = runner.folder(f'run-{case.run}')
    prepare(case, d)
    runner.own(d)
    before = snapshot(d)
    ref = runner.reference(case.source, case.passes, case.gnu)
    if case.ulimit_at:
        case.limit_inside({role: len(ref['clean'][f] or b'') for role, f in
                           (('image', 't.com'), ('listing', 't.lst'), ('map', 't.map'))})
    dev_before = dev_hidden()
    result = runner.execute(runner.argv(case.args, case.wrapper()), d, case.sigterm,
                            (os.path.join(d, 't.asm'), case.source) if case.fifo else None)
    violations = check(case, runner, d, before, result, ref, dev_before)
    shutil.rmtree(d, ignore_errors=True)
    return result, violations

def command_line(case, quarl):
    words = ' '.join(shlex.quote(a) for a in [quarl] + case.args)
    w = case.wrapper()
    return f"bash -c {shlex.quote(w)} _ {words}" if w else words

def report(case, violations, args, out):
    lines = []
    for invariant, text in violations:
        lines.append(f'[{invariant}] run {case.run}: {text}')
    lines.append(f'    command: {command_line(case, args.quarl)}')
    lines.append(f'    setting: {case.setting()}')
    count = case.source.count(b'\n')
    if args.keep:
        folder = os.path.join(args.keep, f'seed{case.seed}-run{case.run}')
        write(os.path.join(folder, 't.asm'), case.source)
        write(os.path.join(folder, 'case.txt'), ('\n'.join(lines) + '\n').encode())
        lines.append(f'    source: {folder}/t.asm ({count} lines)')
    elif count <= 12 and len(case.source) <= 600:
        lines.append(f'    source: {case.source!r}')
    else:
        lines.append(f'    source: {count} lines; --keep DIR keeps it')
    lines.append(f'    again: {sys.argv[0]} {args.quarl} --seed {case.seed} --case {case.run}')
    out.write('\n'.join(lines) + '\n')
    out.flush()

def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('quarl')
    ap.add_argument('--seconds', type=float, default=60, help='how long to draw new runs (default 60)')
    ap.add_argument('--seed', type=int, default=None, help='the seed (default: drawn and printed)')
    ap.add_argument('--keep', help='a folder where the source and the case of every violation are kept')
    ap.add_argument('--runs', type=int, default=None, help='at most this many runs')
    ap.add_argument('--case', type=int, default=None, help='run only this run of the seed and show it')
    ap.add_argument('--jobs', type=int, default=min(8, os.cpu_count() or 1))
    args = ap.parse_args()
    args.quarl = os.path.abspath(args.quarl)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    base = tempfile.mkdtemp(prefix='quarl-optfuzz-')
    os.chmod(base, 0o755)
    if os.geteuid() == 0:
        # The runs are made as nobody, who may not reach the build's folder (a clone under
        # /root): they run a copy of the binary in the fuzzer's own folder.
        copy = os.path.join(base, 'quarl')
        shutil.copy2(args.quarl, copy)
        os.chmod(copy, 0o755)
        args.quarl = copy
    try:
        return fuzz(args, seed, Runner(args.quarl, base))
    finally:
        shutil.rmtree(base, ignore_errors=True)

def fuzz(args, seed, runner):
    d = runner.folder('probe')
    runner.own(d)
    status, out, _, _, _ = runner.execute(runner.argv([]), d)
    if status != 255 or b'Syntax: quarl' not in out:
        print(f'options_fuzz: {args.quarl} does not run (status {status})', file=sys.stderr)
        return 2
    if not runner.devices_ok:
        print('options_fuzz: /dev is writable and the runs cannot drop privileges: no device outputs', file=sys.stderr)
    plan = f'run {args.case}' if args.case is not None else f'{args.jobs} jobs, {args.seconds:g} s'
    print(f'options_fuzz: seed {seed}, {plan}', flush=True)
    lock = threading.Lock()
    counts = {k: 0 for k in INVARIANTS}
    endings = {}  # how the runs ended, to show what was reached
    done = [0]
    failed = [0]

    def one(run):
        case = Case(seed, run, runner.devices_ok)
        result, violations = run_case(case, runner)
        with lock:
            done[0] += 1
            status, sent, hung = result[0], result[3], result[4]
            end = 'hung' if hung else 'SIGTERM' if sent and status == -signal.SIGTERM else str(status)
            endings[end] = endings.get(end, 0) + 1
            if args.case is not None:
                print(f'run {run}: status {status}{" after SIGTERM" if sent else ""}{" (hung)" if hung else ""}')
                print(f'  stdout: {result[1][:400]!r}\n  stderr: {result[2][:800]!r}')
                if not violations:
                    print(f'    command: {command_line(case, args.quarl)}\n    setting: {case.setting()}')
            if violations:
                failed[0] += 1
                for k in {k for k, _ in violations}:
                    counts[k] += 1
                report(case, violations, args, sys.stdout)

    if args.case is not None:
        one(args.case)
    else:
        end = time.monotonic() + args.seconds
        with ThreadPoolExecutor(args.jobs) as pool:
            pending, run = set(), 0
            while time.monotonic() < end and (args.runs is None or run < args.runs):
                while len(pending) >= 2 * args.jobs:
                    for f in [f for f in pending if f.done()]:
                        f.result()  # a fault of the fuzzer itself stops it
                        pending.remove(f)
                    time.sleep(0.01)
                pending.add(pool.submit(one, run))
                run += 1
            for f in pending:
                f.result()
    summary = ', '.join(f'{k}: {n}' for k, n in counts.items() if n)
    print(f'options_fuzz: {done[0]} runs, {failed[0]} with violations' + (f' (by invariant {summary})' if summary else ''))
    print('  ended: ' + ', '.join(f'{k} {n}' for k, n in sorted(endings.items(), key=lambda e: -e[1])))
    for k, n in counts.items():
        if n:
            print(f'  {k}. {INVARIANTS[k]}')
    return 1 if failed[0] else 0

if __name__ == '__main__':
    sys.exit(main())
