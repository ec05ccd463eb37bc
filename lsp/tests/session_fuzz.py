#!/usr/bin/env python3
"""Fuzzes quarl-lsp's sessions as a hostile client would: malformed framing (bad headers, huge
Content-Lengths without a body, bodies shorter than their header, bytes outside any frame),
wrong types in every field, life-cycle mistakes (requests before initialize, a second
initialize, messages after shutdown, exit without shutdown, an input that just ends), texts with
characters outside ASCII and the astral planes in code, strings and comments and positions in
UTF-16 units inside them, long URIs and ones of bytes that are not UTF-8, DUPs of gigabytes,
and sessions of 1,000 documents. Each session is checked against INVARIANTS.

    session_fuzz.py QUARL_LSP [--seconds N] [--sessions N] [--seed S] [--case K] [--jobs J]

Session K of seed S is drawn from S and K alone, so `--seed S --case K` replays it. Exit status 0
when no invariant was broken, 1 otherwise (each violation is printed with its session), 2 when
the server cannot be started.
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

INVARIANTS = {
    1: 'the server ends as the session ends it (0 after shutdown and exit, 1 otherwise), never by a signal',
    2: 'nothing on standard error is a sanitizer report',
    3: 'every frame the server sends has a Content-Length header and a body of valid UTF-8 JSON-RPC',
    4: 'every request sent in a readable frame gets one answer, a result or an error, in time',
    5: 'published diagnostics name an open document and ranges inside its text, in UTF-16 units',
    6: 'the peak memory stays bounded (no image, no body of a refused frame is held)',
}
ANSWER_TIMEOUT = 60   # seconds a request may wait for its answer before the server counts as hung
MEMORY_BOUND_MIB = 400  # far above a session's needs, below one huge DUP's image
SANITIZER_MARK = re.compile(rb'Sanitizer|runtime error:')
REQUESTS = ['textDocument/hover', 'textDocument/definition', 'textDocument/references', 'textDocument/rename',
            'textDocument/documentSymbol', 'textDocument/completion', 'textDocument/inlayHint',
            'textDocument/codeAction', 'textDocument/documentHighlight']

# ---- Texts ----

CODE = ['NOP', 'MOV AX,{n}', 'ADD AL,{n}', 'JMP {label}', 'JMP SHORT {label}', 'CALL {label}', 'DB {n}',
        'DW {label}', 'DD {n} DUP (0)', "DB '{u}'", 'MOV BX,[{label}+SI]', 'INT 21h', 'CMP AL,{macro}',
        'LOOP {label}', '.USE32', '.USE16', 'MOV EAX,[EBX+ECX*4]', 'PUSH AX', 'POP AX', 'RET', 'DB 1,{u}2']
# Characters a paste brings: a non-breaking space, accents, a zero-width joiner, CJK, astral-plane
# emoji and a mathematical letter (two UTF-16 units each), a byte-order mark, and controls.
WIDE = ['\u00a0', '\u00e9', '\u00fc', '\u200d', '\u4e2d', '\U0001F600', '\U0001D400', '\ufeff', '\x0b', '\x7f',
        '\u0301', '\U00010348']


def line_of(rng, labels, macros):
    r = rng.random()
    if r < 0.1:
        return rng.choice(labels) + ':'
    if r < 0.15 and macros:
        return f'{rng.choice(macros)} EQU {rng.randint(0, 300)}'
    form = rng.choice(CODE)
    n = rng.choice([0, 1, 127, 128, 255, 256, 300, 65535, 65536, -1, rng.randint(0, 1 << 20)])
    text = form.format(n=n, label=rng.choice(labels), macro=rng.choice(macros or ['0']),
                       u=''.join(rng.choice(WIDE) for _ in range(rng.randint(1, 3))))
    if rng.random() < 0.2:
        text += ' ; ' + ''.join(rng.choice(WIDE + ['x', ' ']) for _ in range(rng.randint(0, 8)))
    if rng.random() < 0.1:
        text = rng.choice(WIDE) + text
    if rng.random() < 0.05:
        at = rng.randint(0, len(text))
        text = text[:at] + rng.choice(WIDE) + text[at:]
    return text


def source(rng):
    r = rng.random()
    if r < 0.05:
        return rng.choice(['DD 100000000 DUP (0)\nDB 300\n', 'DD 2147483647 DUP (0)\nDB 300\n',
                           'DQ 2000000000 DUP (1)\n', 'DB 4000000000 DUP (0)\n', 'DD 1000 DUP (1000 DUP (1000 DUP (0)))\n'])
    if r < 0.08:
        return ''.join(rng.choice(WIDE) for _ in range(rng.randint(0, 50)))
    if r < 0.1:
        return 'x' * rng.randint(20000, 70000) + '\n'  # a very long line (a token too long)
    labels = [f'l{i}' for i in range(rng.randint(1, 8))]
    macros = [f'm{i}' for i in range(rng.randint(0, 3))]
    lines = [line_of(rng, labels, macros) for _ in range(rng.randint(0, 60))]
    end = rng.choice(['\n', '\r\n', '\n'])
    return end.join(lines) + (end if rng.random() < 0.8 else '')


def uri(rng):
    r = rng.random()
    if r < 0.05:
        return 'file:///work/' + 'a' * rng.randint(10000, 40000) + '.asm'
    if r < 0.1:
        return 'file:///work/%FF%C3%28' + rng.choice(['.asm', '', '%', '%2', '%zz']) + rng.choice(WIDE)
    if r < 0.15:
        return rng.choice(['', 'untitled:1', 'file:///', 'file:///work/dir/', 'file:///work/a.asm?x#y', 'x' * 3,
                           'file:///work/' + ''.join(rng.choice(WIDE) for _ in range(5)) + '.asm'])
    return f'file:///work/d{rng.randint(0, 6)}.asm'


def utf16_length(text):
    return len(text.encode('utf-16-le')) // 2


def wrong(rng):
    """A value of a type no field wants."""
    return rng.choice([None, True, -1, 2 ** 40, 1.5, '', 'x', [], [1], {}, {'a': 1}, '\U0001F600'])


# ---- A session ----

class Session:
    def __init__(self, server, rng, label):
        self.rng = rng
        self.label = label
        self.proc = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.violations = []
        self.lock = threading.Condition()
        self.answered = {}      # id (as JSON) -> count
        self.expected = set()   # ids that must be answered
        self.docs = {}          # uri -> (version, text) as the server should hold them
        self.sent_versions = {}  # uri -> versions ever sent
        self.loose = set()      # uris a mistyped message may have opened with any text
        self.state = 'starting'
        self.next_id = 1000  # above the ids of the hand-written bodies
        self.messages = 0
        self.errors = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        self.err_reader = threading.Thread(target=self.read_err, daemon=True)
        self.err_reader.start()
        self.broken = False     # the pipe to the server broke

    def violate(self, n, detail):
        self.violations.append(f'invariant {n} ({INVARIANTS[n]}): {detail}')

    def read_err(self):
        self.stderr = self.proc.stderr.read()

    def read(self):
        out = self.proc.stdout
        while True:
            length = None
            header = False
            while True:
                line = out.readline()
                if not line:
                    return
                if line.strip() == b'' and header:
                    break
                if line.strip() == b'':
                    continue
                header = True
                if line.lower().startswith(b'content-length:'):
                    length = int(line.split(b':', 1)[1])
            if length is None:
                self.violate(3, 'a header without Content-Length')
                return
            body = out.read(length)
            try:
                m = json.loads(body.decode('utf-8'))
            except (UnicodeDecodeError, ValueError) as e:
                self.violate(3, f'{e}: {body[:120]!r}')
                continue
            if not isinstance(m, dict) or m.get('jsonrpc') != '2.0':
                self.violate(3, f'not JSON-RPC 2.0: {body[:120]!r}')
                continue
            if m.get('method') == 'textDocument/publishDiagnostics':
                self.check_published(m.get('params', {}))
            elif 'id' in m:
                with self.lock:
                    key = json.dumps(m['id'])
                    self.answered[key] = self.answered.get(key, 0) + 1
                    self.lock.notify_all()

    def check_published(self, p):
        u = p.get('uri')
        with self.lock:
            versions = self.sent_versions.get(u)
            if u in self.loose:
                return
        if versions is None:
            return self.violate(5, f'diagnostics for a document never opened: {str(u)[:80]}')
        if 'version' in p and p['version'] not in versions:
            self.violate(5, f'diagnostics of version {p["version"]}, never sent for {u[:80]}')
        texts = versions.get(p.get('version'))
        if not texts:
            return
        diagnostics = p.get('diagnostics', [])
        for d in diagnostics:
            if not isinstance(d.get('message'), str) or d.get('severity') not in (1, 2, 3, 4):
                self.violate(5, f'a diagnostic without message or severity: {d}')
        outside = [self.outside(d, texts[-1]) for d in diagnostics]
        if any(outside) and not any(all(not self.outside(d, t) for d in diagnostics) for t in texts):
            self.violate(5, next(o for o in outside if o))

    @staticmethod
    def outside(d, text):
        """Why the diagnostic's range is not inside the text (None when it is)."""
        lines = text.split('\n')
        r = d.get('range', {})
        for end in ('start', 'end'):
            line, ch = r.get(end, {}).get('line', -1), r.get(end, {}).get('character', -1)
            if not 0 <= line < len(lines) or not 0 <= ch <= utf16_length(lines[line].rstrip('\r')):
                return f'range {r} outside the text of {len(lines)} lines: {d.get("message")!r}'
        return None

    # -- sending --

    def frame(self, body):
        try:
            self.proc.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            self.broken = True
        self.messages += 1

    def raw(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            self.broken = True

    def send(self, message, expect=True):
        body = json.dumps(message, ensure_ascii=self.rng.random() < 0.5).encode('utf-8', 'surrogatepass')
        self.frame(body)
        if expect and 'id' in message and 'method' in message:
            with self.lock:
                self.expected.add(json.dumps(message['id']))

    def request(self, method, params):
        rid = self.next_id
        self.next_id += 1
        if self.rng.random() < 0.1:
            rid = f'r{rid}'
        self.send({'jsonrpc': '2.0', 'id': rid, 'method': method, 'params': params})
        return rid

    def notify(self, method, params):
        self.send({'jsonrpc': '2.0', 'method': method, 'params': params})

    def put(self, u, text, version):
        # a client may send one version twice with different texts: any of them may be published
        with self.lock:
            self.sent_versions.setdefault(u, {}).setdefault(version, []).append(text)

    # -- actions --

    def open(self):
        u, text, v = uri(self.rng), source(self.rng), self.rng.randint(0, 5)
        if self.state == 'running':
            self.put(u, text, v)
            self.docs[u] = (v, text)
        self.notify('textDocument/didOpen', {'textDocument': {'uri': u, 'languageId': 'quarl', 'version': v, 'text': text}})

    def change(self):
        if not self.docs:
            return self.open()
        u = self.rng.choice(sorted(self.docs))
        v = self.docs[u][0] + 1
        text = source(self.rng) if self.rng.random() < 0.5 else self.docs[u][1] + line_of(self.rng, ['l0'], []) + '\n'
        if self.state == 'running':
            self.put(u, text, v)
            self.docs[u] = (v, text)
        changes = [{'text': text}] if self.rng.random() < 0.9 else [{'text': 'NOP'}, {'text': text}]
        self.notify('textDocument/didChange', {'textDocument': {'uri': u, 'version': v}, 'contentChanges': changes})

    def close(self):
        if not self.docs:
            return
        u = self.rng.choice(sorted(self.docs))
        if self.state == 'running':
            del self.docs[u]
        self.notify('textDocument/didClose', {'textDocument': {'uri': u}})

    def position(self, text):
        lines = text.split('\n') or ['']
        r = self.rng.random()
        if r < 0.1:
            return {'line': self.rng.choice([-1, 0, 1 << 31, len(lines) + 5]), 'character': self.rng.choice([-1, 0, 1 << 31])}
        line = self.rng.randrange(len(lines))
        return {'line': line, 'character': self.rng.randint(0, utf16_length(lines[line]) + 2)}

    def ask(self):
        method = self.rng.choice(REQUESTS)
        u = self.rng.choice(sorted(self.docs)) if self.docs and self.rng.random() < 0.9 else uri(self.rng)
        text = self.docs.get(u, (0, ''))[1]
        params = {'textDocument': {'uri': u}, 'position': self.position(text)}
        if method == 'textDocument/rename':
            params['newName'] = self.rng.choice(['x', 'mov', '', 'l1', '\u00e9', 'a' * 300, 'b_2'])
        if method in ('textDocument/inlayHint', 'textDocument/codeAction'):
            lines = text.count('\n') + 1
            params['range'] = {'start': {'line': 0, 'character': 0}, 'end': {'line': lines, 'character': 0}}
            params['context'] = {'diagnostics': []}
        if method == 'textDocument/references':
            params['context'] = {'includeDeclaration': self.rng.random() < 0.5}
        self.request(method, params)

    def mistyped(self):
        """A request or notification with a wrong type somewhere."""
        method = self.rng.choice(REQUESTS + ['textDocument/didOpen', 'textDocument/didChange', 'initialize',
                                             'workspace/didChangeConfiguration', 'shutdown'])
        u = wrong(self.rng) if self.rng.random() < 0.5 else 'file:///work/mistyped.asm'
        if isinstance(u, str):
            with self.lock:
                self.loose.add(u)
        params = {'textDocument': {'uri': u, 'version': wrong(self.rng), 'text': wrong(self.rng)},
                  'position': self.rng.choice([wrong(self.rng), {'line': wrong(self.rng), 'character': wrong(self.rng)}]),
                  'contentChanges': wrong(self.rng), 'newName': wrong(self.rng), 'range': wrong(self.rng),
                  'settings': {'quarl': wrong(self.rng)}, 'initializationOptions': wrong(self.rng)}
        for k in list(params):
            if self.rng.random() < 0.3:
                del params[k]
        if method in ('shutdown', 'initialize'):
            return self.request('textDocument/hover', params)  # the life cycle is mistaken elsewhere
        if self.rng.random() < 0.5:
            self.request(method, params if self.rng.random() < 0.8 else wrong(self.rng))
        else:
            self.send({'jsonrpc': '2.0', 'method': method, 'params': params})

    def bad_message(self):
        """A readable frame whose body is no proper request: each is answered with an error, or
        ignored when it has no id."""
        body = self.rng.choice([b'', b'{', b'[1, 2]', b'null', b'"x"', b'\x00\xff garbage', b'{"jsonrpc": "2.0"}',
                                b'{"jsonrpc": "1.0", "id": 1, "method": "x"}', b'{"jsonrpc": "2.0", "id": {}, "method": "x"}',
                                b'{"jsonrpc": "2.0", "id": 1.5, "method": "x"}',
                                b'{"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": "\\ud800", "text": ""}}}',
                                b'{"jsonrpc": "2.0", "id": 3, "method": "\xc3\x28"}', b'{"a": "\xff"}',
                                json.dumps({'jsonrpc': '2.0', 'id': None, 'method': 'x'}).encode(),
                                b'{"jsonrpc": "2.0", "method": 5}', b'{"jsonrpc": "2.0", "id": 9, "result": 1}'])
        self.frame(body)

    def bad_frame(self):
        """Framing that is wrong; the server must get in step again by the next frame. A filler
        notification follows, which the server may lose."""
        r = self.rng.random()
        if r < 0.25:
            self.raw(b'Content-Length: %d\r\n\r\n' % self.rng.choice([1 << 30, (64 << 20) + 1, 1 << 62, 10 ** 30]))
        elif r < 0.45:
            self.raw(self.rng.choice([b'Content-Type: x\r\n\r\n', b'Content-Length: -5\r\n\r\n', b'Content-Length: x\r\n\r\n',
                                      b'Content-Length:\r\n\r\n', b'X' * 5000 + b'\r\n\r\n', b'\r\n\r\n\r\n']))
        elif r < 0.65:
            body = json.dumps({'jsonrpc': '2.0', 'method': '$/x', 'params': {'a': 'b' * 50}}).encode()
            cut = self.rng.randint(0, len(body) - 1)
            self.raw(b'Content-Length: %d\r\n\r\n' % len(body) + body[:cut])  # shorter than said
        elif r < 0.8:
            self.raw(self.rng.choice([b'garbage', b'\x00\xff\xfe', b'{"jsonrpc":"2.0"}', b'\xc3\xa9' * 10]))
        else:
            self.raw(b'content-LENGTH:   %d  \r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}' % 2)
            return
        # The filler is longer than anything a short body can still take from it.
        self.notify('$/filler', {'text': 'f' * 300})

    def initialize(self, expect_ok):
        options = self.rng.choice([None, ['-p', '20'], ['-Werror'], {'options': ['-p', '3'], 'inlayHints': True},
                                   ['-X', 'gnu'], ['-j', '2'], ['-l', 'a.x', '-m', 'a.x'], ['-o', 'd0.asm'], wrong(self.rng),
                                   [wrong(self.rng)], {'options': wrong(self.rng)}, ['-q', '-f', 'ihex']])
        params = {'processId': None, 'capabilities': {}}
        if options is not None:
            params['initializationOptions'] = options
        self.request('initialize', params)
        if expect_ok and self.state == 'starting':
            # an answer with capabilities only when the options are none, an array of strings,
            # or an object whose "options" are one (or none); anything else leaves it starting
            listed = options.get('options', []) if isinstance(options, dict) else options
            ok = listed is None or (isinstance(listed, list) and all(isinstance(o, str) for o in listed))
            if ok:
                self.state = 'running'

    def run(self, steps, many_documents):
        rng = self.rng
        if rng.random() < 0.1:
            self.ask()  # before initialize
        if rng.random() < 0.05:
            self.open()  # dropped before initialize
        self.initialize(True)
        if rng.random() < 0.2 and self.state == 'running':
            self.initialize(False)  # a second initialize is refused
        if self.state != 'running':
            self.initialize(True)
        self.notify('initialized', {})
        if many_documents:
            for i in range(1000):
                u = f'file:///work/many/{i}.asm'
                text = f'l{i}: NOP\nJMP l{i}\nDB {i}\n'
                self.put(u, text, 1)
                self.docs[u] = (1, text)
                self.notify('textDocument/didOpen', {'textDocument': {'uri': u, 'version': 1, 'text': text}})
        actions = [(self.open, 3), (self.change, 4), (self.close, 1), (self.ask, 6), (self.mistyped, 2),
                   (self.bad_message, 1), (self.bad_frame, 1)]
        pool = [a for a, w in actions for _ in range(w)]
        for _ in range(steps):
            rng.choice(pool)()
            if rng.random() < 0.05:
                time.sleep(rng.choice([0.001, 0.03]))  # let the debounce pass now and then
            if self.broken:
                break
        ending = rng.choice(['shutdown', 'shutdown', 'exit', 'eof', 'after-shutdown'])
        if ending in ('shutdown', 'after-shutdown'):
            self.request('shutdown', None)
            # a shutdown before a successful initialize is refused, and the exit then says 1
            want = 0 if self.state == 'running' else 1
            self.state = 'shut down'
            if ending == 'after-shutdown':
                self.ask()
                self.open()
            self.notify('exit', None)
        elif ending == 'exit':
            self.notify('exit', None)
            want = 1
        else:
            want = 1
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        try:
            status = self.proc.wait(ANSWER_TIMEOUT * 2)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = 'a hang'
        self.reader.join(10)
        self.err_reader.join(10)
        if status != want:
            self.violate(1, f'ended with {status} after {ending}, not {want}')
        if SANITIZER_MARK.search(getattr(self, 'stderr', b'')):
            self.violate(2, self.stderr[-3000:].decode('utf-8', 'replace'))
        missing = [i for i in self.expected if self.answered.get(i, 0) == 0]
        doubled = [i for i in self.expected if self.answered.get(i, 0) > 1]
        # After an exit the server answers nothing more, and an exit may come before answers to
        # the requests before it are written only when the process ended by a signal (then 1 says it).
        if missing and status == want and ending in ('shutdown', 'after-shutdown'):
            self.violate(4, f'requests never answered: {missing[:10]}')
        if doubled:
            self.violate(4, f'requests answered twice: {doubled[:10]}')


def peak_mib(pid):
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


def one_session(server, seed, k):
    rng = random.Random(f'{seed}:{k}')
    s = Session(server, rng, f'--seed {seed} --case {k}')
    peak = [0]
    stop = threading.Event()

    def watch():  # the peak as the process runs: /proc is gone once it has ended
        while not stop.wait(0.05):
            peak[0] = max(peak[0], peak_mib(s.proc.pid))
    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    steps = rng.choice([5, 20, 60, 150])
    s.run(steps, many_documents=rng.random() < 0.03)
    stop.set()
    watcher.join()
    if peak[0] > MEMORY_BOUND_MIB:
        s.violate(6, f'VmHWM {peak[0]} MiB')
    return s.label, s.violations, s.messages


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('server')
    ap.add_argument('--seconds', type=float, default=None)
    ap.add_argument('--sessions', type=int, default=None)
    ap.add_argument('--seed', type=int, default=None)
    ap.add_argument('--case', type=int, default=None)
    ap.add_argument('--jobs', type=int, default=2)
    a = ap.parse_args()
    server = os.path.abspath(a.server)
    try:
        subprocess.run([server, '--version'], capture_output=True, check=True, timeout=30)
    except (OSError, subprocess.SubprocessError) as e:
        print(f'session_fuzz: cannot run {server}: {e}')
        return 2
    seed = a.seed if a.seed is not None else random.randrange(1 << 30)
    if a.case is not None:
        label, violations, _ = one_session(server, seed, a.case)
        for v in violations:
            print(f'{label}: {v}')
        return 1 if violations else 0
    sessions = a.sessions if a.sessions is not None else (None if a.seconds else 20)
    end = time.monotonic() + a.seconds if a.seconds else None
    print(f'session_fuzz: seed {seed}', flush=True)
    done = messages = bad = 0
    k = 0
    with ThreadPoolExecutor(a.jobs) as pool:
        running = []
        while True:
            while len(running) < a.jobs and (sessions is None or k < sessions) and (end is None or time.monotonic() < end):
                running.append(pool.submit(one_session, server, seed, k))
                k += 1
            if not running:
                break
            first = running.pop(0)
            label, violations, n = first.result()
            done += 1
            messages += n
            for v in violations:
                bad += 1
                print(f'{label}: {v}', flush=True)
    print(f'session_fuzz: {done} sessions, {messages} messages, {bad} violations (seed {seed})')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
