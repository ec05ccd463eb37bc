#!/usr/bin/env python3
"""Drives quarl-lsp through sessions on the examples and on broken sources, and checks every
answer: against what quarl itself prints (-X gnu, the listings of tests/examples), against the
text, and against the protocol's error codes. Measures the time from a change to its diagnostics
on a 10,000-line source. Ends with `N passed, N failed`.

    session_check.py QUARL_LSP QUARL EXAMPLES EXPECTED_LISTINGS
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client  # noqa: E402

server, quarl, examples, expected = map(os.path.abspath, sys.argv[1:5])
passed = failed = 0


def check(ok, what, detail=''):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f'FAIL: {what}' + (f': {detail}' if detail else ''))


SEVERITY = {'warning': 2, 'error': 1, 'fatal error': 1, 'note': 3}


def quarl_diagnostics(name, text, options=()):
    """(line, severity, message) of what `quarl -X gnu` prints for the text (FILE:LINE:COLUMN or
    FILE:LINE), read here apart from the server's own reading."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, name), 'w') as f:
            f.write(text)
        run = subprocess.run([quarl, *options, '-X', 'gnu', '-o', 'out.bin', name], cwd=d, capture_output=True, text=True)
    out = []
    for line in run.stderr.splitlines():
        m = re.match(r'^(.*?):(\d+)(?::\d+)?: (warning|error|fatal error|note): (.*)$', line) or \
            re.match(r'^(.*?)(): (warning|error|fatal error|note): (.*)$', line)
        out.append((int(m.group(2) or 1) - 1, SEVERITY[m.group(3)], m.group(4)))
    return out


def published(params):
    return [(d['range']['start']['line'], d['severity'], d['message']) for d in params['diagnostics']]


def uri_of(name):
    return 'file:///work/' + name


def doc(uri, **more):
    return {'textDocument': {'uri': uri}, **more}


def at(uri, line, character, **more):
    return {'textDocument': {'uri': uri}, 'position': {'line': line, 'character': character}, **more}


def listing_bytes(path, text):
    """The bytes of each listed line (0-based) of a listing of quarl's, as its rows show them."""
    lines = text.split('\n')
    rows = {}
    for row in open(path).read().splitlines():
        m = re.match(r'^ *(\d+)  [0-9A-F]{8}  [0-9A-F]{8}(?:  (.*))?$', row)
        if not m:
            continue
        n = int(m.group(1)) - 1
        rest = m.group(2) or ''
        source = lines[n].rstrip(' \t') if n < len(lines) else ''
        b = rest[:len(rest) - len(source)] if source and rest.endswith(source) else rest
        if b.strip():
            rows[n] = b.strip()
    return rows


def apply(text, edits):
    lines = text.split('\n')
    for e in sorted(edits, key=lambda e: (e['range']['start']['line'], e['range']['start']['character']), reverse=True):
        s, t = e['range']['start'], e['range']['end']
        assert s['line'] == t['line']
        l = lines[s['line']]
        lines[s['line']] = l[:s['character']] + e['newText'] + l[t['character']:]
    return '\n'.join(lines)


def image_of(text, options=()):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 'p.asm'), 'w') as f:
            f.write(text)
        run = subprocess.run([quarl, *options, '-q', '-o', 'p.bin', 'p'], cwd=d, capture_output=True)
        path = os.path.join(d, 'p.bin')
        return run.returncode, open(path, 'rb').read() if os.path.exists(path) else None


def error_code(answer):
    return answer.get('error', {}).get('code')


def lifecycle_errors():
    c = Client(server)
    try:
        a = c.request('textDocument/hover', at(uri_of('x.asm'), 0, 0))
        check(error_code(a) == -32002, 'a request before initialize is ServerNotInitialized', a)
        c.notify('textDocument/didOpen', {'textDocument': {'uri': uri_of('x.asm'), 'version': 1, 'text': 'DB 300\n'}})
        c.raw(b'{"jsonrpc": "2.0", "id": 99, "method": ')
        a = c.answer(None)
        check(error_code(a) == -32700, 'malformed JSON is ParseError with a null id', a)
        c.raw(b'[1, 2]')
        check(error_code(c.answer(None)) == -32600, 'a batch is InvalidRequest')
        c.raw(b'{"id": 5, "method": "initialize"}')
        check(error_code(c.answer(5)) == -32600, 'a request without jsonrpc 2.0 is InvalidRequest')
        c.raw(b'{"jsonrpc": "2.0", "id": 6, "method": 7}')
        check(error_code(c.answer(6)) == -32600, 'a method that is not a string is InvalidRequest')
        c.raw(b'{"jsonrpc": "2.0", "id": 7}')
        check(error_code(c.answer(7)) == -32600, 'a request without a method is InvalidRequest')
        c.proc.stdin.write(b'Content-Type: nothing\r\n\r\n')
        c.proc.stdin.flush()
        check(error_code(c.answer(None)) == -32700, 'a header without Content-Length is ParseError')
        a = c.request('initialize', {'initializationOptions': [7]})
        check(error_code(a) == -32602, 'options that are not strings are InvalidParams', a)
        a = c.request('initialize', {'processId': None, 'capabilities': {}})
        check('capabilities' in a.get('result', {}), 'initialize answers with the capabilities', a)
        check(a['result']['capabilities']['textDocumentSync']['change'] == 1, 'full-document sync')
        check(c.published.empty(), 'a document opened before initialize was dropped')
        a = c.request('initialize', {})
        check(error_code(a) == -32600, 'a second initialize is InvalidRequest', a)
        a = c.request('textDocument/frobnicate', doc(uri_of('x.asm')))
        check(error_code(a) == -32601, 'an unknown method is MethodNotFound', a)
        c.notify('$/unknownNotification', {})
        a = c.request('textDocument/hover', {'textDocument': {'uri': uri_of('x.asm')}})
        check(error_code(a) == -32602, 'a hover without a position is InvalidParams', a)
        a = c.request('textDocument/hover', at(uri_of('never-opened.asm'), 0, 0))
        check(error_code(a) == -32602, 'a request on a document not open is InvalidParams', a)
        a = c.request('textDocument/hover', at(uri_of('x.asm'), -1, 0))
        check(error_code(a) == -32602, 'a negative position is InvalidParams', a)
        c.notify('textDocument/didOpen', {'textDocument': {'uri': 5}})  # a bad notification: no answer, no harm
        check(c.request('shutdown')['result'] is None, 'shutdown answers null')
        a = c.request('textDocument/hover', at(uri_of('x.asm'), 0, 0))
        check(error_code(a) == -32600, 'a request after shutdown is InvalidRequest', a)
        c.notify('exit')
        check(c.wait() == 0, 'exit after shutdown ends with 0')
    finally:
        c.close()
    # exit without shutdown, and an input that just ends
    for ending, what in ((lambda c: c.notify('exit'), 'exit without shutdown'),
                         (lambda c: c.proc.stdin.close(), 'the end of the input without exit')):
        c = Client(server)
        try:
            c.request('initialize', {})
            c.raw(b'\x00\xff garbage')
            c.answer(None)
            ending(c)
            check(c.wait() == 1, f'{what} ends with 1')
        finally:
            c.close()


def examples_session():
    c = Client(server)
    try:
        c.request('initialize', {'initializationOptions': ['-p', '20']})
        c.notify('initialized', {})
        texts = {}
        for name in sorted(os.listdir(examples)):
            if not name.endswith('.asm'):
                continue
            text = open(os.path.join(examples, name)).read()
            texts[name] = text
            uri = uri_of(name)
            c.notify('textDocument/didOpen', {'textDocument': {'uri': uri, 'languageId': 'quarl', 'version': 1, 'text': text}})
            _, params = c.diagnostics(uri, 1)
            check(published(params) == quarl_diagnostics(name, text, ['-p', '20']), f'{name}: the diagnostics are quarl\'s',
                  published(params))
            # inlay hints: off until the setting turns them on, then the listing's bytes line by line
            full = {'start': {'line': 0, 'character': 0}, 'end': {'line': text.count('\n') + 1, 'character': 0}}
            check(c.request('textDocument/inlayHint', doc(uri, range=full))['result'] == [], f'{name}: no inlay hints by default')
        c.notify('workspace/didChangeConfiguration', {'settings': {'quarl': {'inlayHints': True}}})
        for name, text in texts.items():
            uri = uri_of(name)
            full = {'start': {'line': 0, 'character': 0}, 'end': {'line': text.count('\n') + 1, 'character': 0}}
            hints = c.request('textDocument/inlayHint', doc(uri, range=full))['result']
            got = {h['position']['line']: h['label'] for h in hints}
            want = listing_bytes(os.path.join(expected, name[:-4] + '.lst'), text)
            check(got == want, f'{name}: the inlay hints are the bytes of its listing',
                  [(k, got.get(k), want.get(k)) for k in sorted(set(got) | set(want)) if got.get(k) != want.get(k)][:3])
            ends = all(h['position']['character'] == len(text.split('\n')[h['position']['line']]) for h in hints)
            check(ends, f'{name}: inlay hints stand at the line ends')

        hello, uri = texts['hello.asm'], uri_of('hello.asm')
        lines = hello.split('\n')
        mov = next(i for i, l in enumerate(lines) if 'MOV DX,message' in l)
        msg_def = next(i for i, l in enumerate(lines) if l.startswith('message'))
        cr_def = next(i for i, l in enumerate(lines) if l.startswith('CR'))
        col = lines[mov].index('message')
        hover = lambda l, ch: c.request('textDocument/hover', at(uri, l, ch))['result']['contents']['value']
        h = hover(mov, col + 2)
        check('label `message`: address 0000010Ch, file position 0000000Ch' in h and f'line {msg_def + 1}' in h,
              'hover on a label: its address, position and definition', h)
        h = hover(mov, lines[mov].index('MOV') + 1)
        check('`BA 0C 01`' in h and 'address 00000100h' in h and 'register in the opcode' in h, 'hover on a mnemonic', h)
        h = hover(mov, len(lines[mov]) - 1)
        check(h.startswith(f'line {mov + 1}: address 00000100h, file position 00000000h, bytes `BA 0C 01`'),
              'hover on a line: address, position and bytes', h)
        h = hover(cr_def, 0)
        check(h.startswith('`CR EQU 13`'), 'hover on an EQU name: its text', h)
        d = c.request('textDocument/definition', at(uri, mov, col))['result']
        check(d == {'uri': uri, 'range': {'start': {'line': msg_def, 'character': 0}, 'end': {'line': msg_def, 'character': 7}}},
              'definition of a label', d)
        blank = lines[mov].index('MOV') - 1
        check(c.request('textDocument/definition', at(uri, mov, blank))['result'] is None, 'no definition off a name')
        refs = c.request('textDocument/references', at(uri, cr_def, 1, context={'includeDeclaration': True}))['result']
        want = [(i, m.start()) for i, l in enumerate(lines) for m in re.finditer(r'\bCR\b', l.split(';')[0])]
        check(sorted((r['range']['start']['line'], r['range']['start']['character']) for r in refs) == want,
              'references of an EQU name: every occurrence', refs)
        refs = c.request('textDocument/references', at(uri, cr_def, 1, context={'includeDeclaration': False}))['result']
        check(len(refs) == len(want) - 1, 'references without the declaration', refs)
        hl = c.request('textDocument/documentHighlight', at(uri, mov, col))['result']
        check(sorted((x['range']['start']['line'], x['kind']) for x in hl) == sorted([(mov, 2), (msg_def, 3)]),
              'highlights: the definition writes, the use reads', hl)

        r = c.request('textDocument/rename', at(uri, mov, col, newName='greeting'))['result']
        renamed = apply(hello, r['changes'][uri])
        check(renamed.count('greeting') == 2 and not re.search(r'\bmessage\b', renamed), 'rename: every occurrence', renamed)
        check(image_of(renamed) == image_of(hello), 'the renamed program assembles to the same bytes')
        check(len(r['changes'][uri]) == 2, 'rename: the definition and the use', r)
        for new, what in (('mov', 'a reserved word'), ('START', 'a name that exists'), ('9lives', 'no name'),
                          ('cr', 'an EQU name that exists')):
            a = c.request('textDocument/rename', at(uri, mov, col, newName=new))
            check(error_code(a) == -32803 and new in a['error']['message'], f'rename to {what} is refused', a)
        a = c.request('textDocument/rename', at(uri, mov, col, newName='MESSAGE'))
        check('result' in a, 'rename to the same name in other case is allowed', a)

        symbols = c.request('textDocument/documentSymbol', doc(uri_of('boot.asm')))['result']
        boot_map = open(os.path.join(expected, 'boot.map')).read().splitlines()
        labels = [l.split()[1] for l in boot_map if not l.startswith(';')]
        macros = [l.split()[1] for l in boot_map if re.match(r'^; \S+ EQU ', l)]
        names = [s['name'] for s in symbols]
        check(sorted(names) == sorted(labels + macros), 'symbols: the labels and EQU names of the map', names)
        check([s['selectionRange']['start']['line'] for s in symbols] == sorted(s['selectionRange']['start']['line'] for s in symbols),
              'symbols in the order of the text')
        items = c.request('textDocument/completion', at(uri, mov, 0))['result']['items']
        labels = {i['label'] for i in items}
        check({'MOV', 'EAX', 'JNE', 'FSTP', '.USE32', 'DB', 'message', 'CR', 'start'} <= labels, 'completion: words and names')
        line_with_stop = next(i for i, l in enumerate(lines) if l.startswith('.OFFSET'))
        items = c.request('textDocument/completion', at(uri, line_with_stop, 3))['result']['items']
        check(items and all(i['label'].startswith('.') and not i['insertText'].startswith('.') for i in items),
              'completion after a full stop: the directives', items[:3])

        # a change to a broken text, and a burst of changes of which only the newest counts
        broken = 'start: MOV AX,[ESI*3]\n DB 300, 1\n JMP nowhere\n MOV AX,\n'
        c.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': 2}, 'contentChanges': [{'text': broken}]})
        _, params = c.diagnostics(uri, 2)
        check(published(params) == quarl_diagnostics('hello.asm', broken, ['-p', '20']), 'a broken text: quarl\'s diagnostics',
              published(params))
        h = c.request('textDocument/hover', at(uri, 0, 9))['result']['contents']['value']
        check('no listing' in h, 'hover on a text that stopped says there is no listing', h)
        d = c.request('textDocument/definition', at(uri, 2, 6))['result']
        check(d is None, 'no definition for a name never defined', d)
        for v in range(3, 9):
            c.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': v},
                                                'contentChanges': [{'text': f' DB {250 + 10 * v}\n' * v}]})
        _, params = c.diagnostics(uri, 8)
        check(published(params) == quarl_diagnostics('hello.asm', ' DB 330\n' * 8), 'the newest of a burst of changes',
              published(params))
        time.sleep(0.3)
        check(c.published.empty(), 'nothing stale is published after the newest text')

        # latency: one line changed in a 10,000-line source
        big = generated(10000)
        buri = uri_of('big.asm')
        c.notify('textDocument/didOpen', {'textDocument': {'uri': buri, 'version': 1, 'text': big}})
        c.diagnostics(buri, 1)
        times = []
        for v in range(2, 7):
            changed = big.replace('DB 1\n', f'DB {300 if v % 2 else 2}\n', 1)
            sent = time.monotonic()
            c.notify('textDocument/didChange', {'textDocument': {'uri': buri, 'version': v}, 'contentChanges': [{'text': changed}]})
            when, params = c.diagnostics(buri, v)
            times.append(when - sent)
            check(published(params) == quarl_diagnostics('big.asm', changed), f'10,000 lines, change {v}: quarl\'s diagnostics')
        # a change that arrives while the one before it is assembled: whatever went out, the
        # newest text's diagnostics come last, and nothing older follows them
        first = big.replace('DB 1\n', 'DB 301\n', 1)
        newest = big.replace('DB 1\n', 'DB 3\n', 1)
        c.notify('textDocument/didChange', {'textDocument': {'uri': buri, 'version': 20}, 'contentChanges': [{'text': first}]})
        time.sleep(0.03)  # past the wait for the text to rest: the worker is assembling it
        c.notify('textDocument/didChange', {'textDocument': {'uri': buri, 'version': 21}, 'contentChanges': [{'text': newest}]})
        _, params = c.diagnostics(buri, 21)
        check(params['diagnostics'] == [], 'the newest text of two overlapping changes is published', params)
        time.sleep(0.3)
        check(c.published.empty(), 'nothing of the overtaken change follows the newest')
        times.sort()
        print(f'latency, didChange to publishDiagnostics, 10,000 lines: median {times[len(times) // 2] * 1000:.0f} ms '
              f'(min {times[0] * 1000:.0f}, max {times[-1] * 1000:.0f}, {len(times)} changes)')

        c.notify('textDocument/didClose', doc(uri))
        _, params = c.diagnostics(uri)
        check(params['diagnostics'] == [], 'closing a document clears its diagnostics')
        check(c.request('shutdown')['result'] is None, 'shutdown')
        c.notify('exit')
        check(c.wait() == 0, 'exit after shutdown ends with 0')
    finally:
        c.close()


def generated(n):
    """A program of n lines: code, data, labels, jumps both ways, EQU names."""
    out = ['.OFFSET 100h', 'LIMIT EQU 40']
    i = 0
    while len(out) + 6 <= n - 2:
        out += [f'l{i}: MOV AX,{i % 500}', f'  ADD BX,LIMIT', f'  CMP AX,[BX+{i % 100}]',
                f'  JNE SHORT l{i + 1}', f'  JMP l{max(0, i - 3)}', f'd{i} DW {i}, 0']
        i += 1
    out += ['  NOP'] * (n - 2 - len(out)) + [f'l{i}: RET', 'last DB 1']
    return '\n'.join(out) + '\n'


def unsettled_session():
    """-p 2 leaves a forward jump still moving: the code action writes SHORT, and that settles."""
    c = Client(server)
    try:
        c.request('initialize', {'initializationOptions': {'options': ['-p', '2'], 'inlayHints': True}})
        text = '.OFFSET 100h\nstart: JMP x\n JNE SHORT x\n DB 10 DUP (0)\nx: JMP start\n'
        uri = uri_of('moving.asm')
        c.notify('textDocument/didOpen', {'textDocument': {'uri': uri, 'version': 1, 'text': text}})
        _, params = c.diagnostics(uri, 1)
        diags = published(params)
        check(diags == quarl_diagnostics('moving.asm', text, ['-p', '2']), 'unsettled: quarl\'s diagnostics', diags)
        check((4, 3, "label 'x' still moving: 0000010Fh, then 0000010Eh") in diags,
              'a label still moving is Information on its definition', diags)
        whole = {'start': {'line': 0, 'character': 0}, 'end': {'line': 5, 'character': 0}}
        actions = c.request('textDocument/codeAction', doc(uri, range=whole, context={'diagnostics': []}))['result']
        check(len(actions) == 1 and actions[0]['title'].startswith('Write JMP SHORT x'),
              'one action: the forward unsized jump (not the SHORT one, not the backward one)', actions)
        fixed = apply(text, actions[0]['edit']['changes'][uri])
        check(fixed.split('\n')[1] == 'start: JMP SHORT x', 'the action writes SHORT before the target', fixed)
        check(quarl_diagnostics('moving.asm', fixed, ['-p', '2']) == [], 'with SHORT the program settles')
        c.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': 2}, 'contentChanges': [{'text': fixed}]})
        _, params = c.diagnostics(uri, 2)
        check(params['diagnostics'] == [], 'no diagnostics once settled')
        actions = c.request('textDocument/codeAction', doc(uri, range=whole, context={'diagnostics': []}))['result']
        check(actions == [], 'no action for a program that settles')
        h = c.request('textDocument/hover', at(uri, 1, 8))['result']['contents']['value']
        check('short jump (EB' in h, 'hover on JMP SHORT: the short form', h)
        h = c.request('textDocument/hover', at(uri, 4, 4))['result']['contents']['value']
        check('short jump' in h, 'hover on a backward jump in reach: short', h)
        c.request('shutdown')
        c.notify('exit')
        check(c.wait() == 0, 'exit after shutdown ends with 0')
    finally:
        c.close()


def werror_session():
    c = Client(server)
    try:
        c.request('initialize', {'initializationOptions': ['-Werror']})
        text = ' DB 300\n MOV AX,[ESI*3]\nx EQU 1\nx EQU 2\n'
        uri = uri_of('w.asm')
        c.notify('textDocument/didOpen', {'textDocument': {'uri': uri, 'version': 1, 'text': text}})
        _, params = c.diagnostics(uri, 1)
        # The text forms print one warning a line, by the line the command line counts: the scale
        # of line 2 comes while line 2 is read, after DB 300's warning counted for it, and is left
        # out. The server shows it from the library's data, which marks it suppressed.
        printed = quarl_diagnostics('w.asm', text, ['-Werror'])
        want = printed[:2] + [(1, 2, 'invalid scaling factor, use 2 or 4 or 8')] + printed[2:]
        check(published(params) == want, '-Werror: quarl\'s diagnostics, and the one the text forms leave out',
              published(params))
        check(any(d[1] == 1 and 'warnings are errors' in d[2] for d in published(params)), '-Werror: the error is an Error')
        c.request('shutdown')
        c.notify('exit')
        check(c.wait() == 0, 'exit after shutdown ends with 0')
    finally:
        c.close()


lifecycle_errors()
examples_session()
unsettled_session()
werror_session()
print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
