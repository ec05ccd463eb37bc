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
    """(line, column, severity, message) of what `quarl -X gnu` prints for the text, read here
    apart from the server's own reading: 0-based, the column the 1-based byte column quarl
    prints (the texts here are ASCII, where bytes and UTF-16 units agree). A report without a
    column stands at the first word of its line, and one without a line on the first line."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, name), 'w') as f:
            f.write(text)
        run = subprocess.run([quarl, *options, '-X', 'gnu', '-o', 'out.bin', name], cwd=d, capture_output=True, text=True)
    lines = text.split('\n')
    out = []
    for line in run.stderr.splitlines():
        m = re.match(r'^(.*?):(\d+)(?::(\d+))?: (warning|error|fatal error|note): (.*)$', line) or \
            re.match(r'^(.*?)()(): (warning|error|fatal error|note): (.*)$', line)
        n = int(m.group(2) or 1) - 1
        source = lines[n] if n < len(lines) else ''
        column = int(m.group(3)) - 1 if m.group(3) else len(source) - len(source.lstrip(' \t'))
        out.append((n, column, SEVERITY[m.group(4)], m.group(5)))
    return out


HINT = 4


def published(params):
    """What the server published as quarl's own reports: the hints (warnings that quarl's
    one-warning-a-line rule did not print) are left out."""
    return [(d['range']['start']['line'], d['range']['start']['character'], d['severity'], d['message'])
            for d in params['diagnostics'] if d['severity'] != HINT]


def uri_of(name):
    return 'file:///work/' + name


def doc(uri, **more):
    return {'textDocument': {'uri': uri}, **more}


def at(uri, line, character, **more):
    return {'textDocument': {'uri': uri}, 'position': {'line': line, 'character': character}, **more}


def listing_sizes(path):
    """The file position and the byte count of each line (0-based) of a listing of quarl's: a
    row's count is the distance to the next row's position (the last row's, to the image's end)."""
    rows = []
    for row in open(path).read().splitlines():
        m = re.match(r'^ *(\d+)  [0-9A-F]{8}  ([0-9A-F]{8})', row)
        if m:
            rows.append((int(m.group(1)) - 1, int(m.group(2), 16)))
    return rows


def byte_hints(listing, image):
    """The inlay hint of each line that puts out bytes, from the listing's positions and the
    image's bytes: the first eight, then the count when there are more."""
    rows = listing_sizes(listing)
    out = {}
    for i, (line, position) in enumerate(rows):
        end = rows[i + 1][1] if i + 1 < len(rows) else len(image)
        if end > position:
            shown = ' '.join(f'{b:02X}' for b in image[position:min(end, position + 8)])
            out[line] = shown + (f' … ({end - position} bytes)' if end - position > 8 else '')
    return out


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
            want = byte_hints(os.path.join(expected, name[:-4] + '.lst'), image_of(text, ['-p', '20'])[1])
            check(got == want, f'{name}: the inlay hints are the bytes of its image, placed by its listing',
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
        check(h.startswith('`MOV`: register in the opcode: BA is B8 + 2') and '`BA | imm16 010C`' in h,
              'hover on a mnemonic: the form and the encoding\'s fields', h)
        h = hover(mov, len(lines[mov]) - 1)
        check(f'line {mov + 1}: address 00000100h, file position 00000000h, bytes `BA 0C 01`' in h,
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
        for new, what, why in (('mov', 'a reserved word', 'reserved word (a mnemonic)'),
                               ('START', 'a name that exists', 'the label \'start\' of line'),
                               ('9lives', 'no name', 'not a name'), ('a.b', 'two names', 'reads \'a\' as a name'),
                               ('cr', 'an EQU name that exists', 'the EQU name \'CR\' of line')):
            a = c.request('textDocument/rename', at(uri, mov, col, newName=new))
            check(error_code(a) == -32803 and new in a['error']['message'] and why in a['error']['message'],
                  f'rename to {what} is refused, saying why', a)
        a = c.request('textDocument/rename', at(uri, mov, lines[mov].index('MOV') + 1, newName='x'))
        check(error_code(a) == -32803 and "'MOV' is a reserved word" in a['error']['message'],
              'rename of a mnemonic is refused, saying why', a)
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
        check('no record' in h and 'stopped' in h, 'hover on a text that stopped says there is no record', h)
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
        check((4, 3, "label 'x' still moving: 0000010Fh, then 0000010Eh") in [(l, s, m) for l, _, s, m in diags],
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
        check('short jump (an 8-bit displacement): the target 0000010Eh' in h and '`EB | rel8 ' in h,
              'hover on JMP SHORT: the short form, its target and its fields', h)
        h = c.request('textDocument/hover', at(uri, 4, 4))['result']['contents']['value']
        check('short jump' in h, 'hover on a backward jump in reach: short', h)
        c.request('shutdown')
        c.notify('exit')
        check(c.wait() == 0, 'exit after shutdown ends with 0')
    finally:
        c.close()


# Reports the old line rule put on the line after the statement: each must stand on the
# statement's own line, at the operand's column (found here in the text), as `-X gnu` says too.
PLACED = [
    # (text, line, the operand the warning names, what)
    (' NOP\n DB 300', 1, '300', 'a data item on the last line, without a line end'),
    (' DB 1\n DB 300\n DB 2\n', 1, '300', 'a data item before another line'),
    (' DB 1\r\n DB 2, 300\r\n NOP\r\n', 1, '300', 'a data item of a CRLF text'),
    (' MOV AL,1\n ADD AL,260\n', 1, '260', 'an immediate at a line end'),
]

# The encoding fields a hover shows, in the form of `66 | 81 /7 | ModRM 11 111 011 | imm16 FFF8`,
# and the words of the form chosen. Whatever the fields, read as bytes they must give the line's
# bytes back.
FIELDS = [
    ('.USE32\n CMP BX,0FFF8h\n', '66 | 81 /7 | ModRM 11 111 011 | imm16 FFF8', 'does not fit in -128 to 127'),
    (' CMP BX,-8\n', '83 /7 | ModRM 11 111 011 | imm8 F8', 'sign-extended byte immediate'),
    (' ADD AX,5\n', '05 | imm16 0005', 'accumulator form: AX'),
    (' MOV CX,1234h\n', 'B9 | imm16 1234', 'register in the opcode: B9 is B8 + 1'),
    (' MOV AX,[BX+SI+4]\n', '8B /r | ModRM 01 000 000 | disp8 04', ''),
    ('.USE32\n MOV EAX,[ESI*4+8]\n', '8B /r | ModRM 00 000 100 | SIB 10 110 101 | disp32 00000008', ''),
    (' REP MOVSW\n', 'F3 | A5', ''),
    (' SHL BX,1\n', 'D1 /4 | ModRM 11 100 011', 'shift by one'),
    (' INT 3\n', 'CC', 'breakpoint: INT 3 has the one-byte form CC'),
    ('.OFFSET 100h\nx: JMP x\n', 'EB | rel8 FE', 'short jump (an 8-bit displacement): the target 00000100h is -2 bytes'),
    ('.OFFSET 100h\n JMP x\n DB 200 DUP (0)\nx: NOP\n', 'E9 | rel16 00C8', 'beyond the -128 to 127 of a short jump'),
]


def fields_bytes(fields):
    """The bytes the fields of a hover spell: prefixes and opcode as written, ModRM and SIB from
    their bits, the displacement and immediates little-endian."""
    out = []
    for f in fields.split(' | '):
        words = f.split()
        if words[0] in ('ModRM', 'SIB'):
            out.append(int(''.join(words[1:]), 2))
        elif re.match(r'^(disp|imm|rel)\d+$', words[0]):
            n = int(re.sub(r'\D', '', words[0])) // 8
            out += list(int(words[1], 16).to_bytes(n, 'little'))
        elif all(re.match(r'^([0-9A-F]{2}|/[0-7r])$', w) for w in words):
            out += [int(w, 16) for w in words if not w.startswith('/')]
        else:
            return None  # not fields at all
    return bytes(out)


def statements_session():
    c = Client(server)
    try:
        c.request('initialize', {})
        for version, (text, line, operand, what) in enumerate(PLACED, 1):
            uri = uri_of('placed.asm')
            if version == 1:
                c.notify('textDocument/didOpen', {'textDocument': {'uri': uri, 'version': 1, 'text': text}})
            else:
                c.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': version},
                                                    'contentChanges': [{'text': text}]})
            _, params = c.diagnostics(uri, version)
            column = text.split('\n')[line].index(operand)
            got = [(d['range']['start']['line'], d['range']['start']['character'], d['range']['end']['character'])
                   for d in params['diagnostics']]
            check(got == [(line, column, column + len(operand))], f'{what}: on the statement, the operand\'s columns', got)
            check(published(params) == quarl_diagnostics('placed.asm', text), f'{what}: as -X gnu places it',
                  (published(params), quarl_diagnostics('placed.asm', text)))

        # what the one-warning-a-line rule keeps out of quarl's texts is a hint, at its own operand
        text = ' DB 300,foo\n'
        uri = uri_of('suppressed.asm')
        c.notify('textDocument/didOpen', {'textDocument': {'uri': uri, 'version': 1, 'text': text}})
        _, params = c.diagnostics(uri, 1)
        hints = [d for d in params['diagnostics'] if d['severity'] == HINT]
        check(published(params) == quarl_diagnostics('suppressed.asm', text), 'the printed warning is quarl\'s', params)
        check(len(hints) == 1 and hints[0]['range']['start']['character'] == text.index('foo') and 'foo' in hints[0]['message']
              and 'not counted' in hints[0]['message'], 'the warning quarl did not print is a hint on its name', hints)

        # a wide character before the operand: the protocol counts UTF-16 units, quarl bytes
        text = "x DB 'é', 300\n"
        c.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': 2}, 'contentChanges': [{'text': text}]})
        _, params = c.diagnostics(uri, 2)
        got = [d['range']['start']['character'] for d in params['diagnostics']]
        check(got == [text.index('300')], 'a column after a two-byte character is in UTF-16 units', params)

        uri = uri_of('fields.asm')
        for version, (text, fields, form) in enumerate(FIELDS, 1):
            if version == 1:
                c.notify('textDocument/didOpen', {'textDocument': {'uri': uri, 'version': 1, 'text': text}})
            else:
                c.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': version},
                                                    'contentChanges': [{'text': text}]})
            c.diagnostics(uri, version)
            lines = text.split('\n')
            line = next(i for i, l in enumerate(lines) if l.startswith(' ') or ': ' in l)
            mnemonic = lines[line].index(lines[line].split(':')[-1].split()[0])  # after the label, if any
            h = c.request('textDocument/hover', at(uri, line, mnemonic))['result']['contents']['value']
            shown = re.findall(r'^`([^`]*)`$', h, re.M)  # the mnemonic alone may stand before the fields
            shown = shown[-1] if shown else None
            listed = re.search(r'bytes `([0-9A-F ]+)', h)
            check(shown == fields and form in h, f'{lines[line].strip()}: the fields and the form', h)
            check(shown and listed and fields_bytes(shown) == bytes.fromhex(listed.group(1)),
                  f'{lines[line].strip()}: the fields spell the line\'s bytes', h)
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
        check(published(params) == quarl_diagnostics('w.asm', text, ['-Werror']), '-Werror: quarl\'s diagnostics',
              published(params))
        # The text forms print one warning a line, by the line the command line counts: the scale
        # of line 2 comes while line 2 is read, after DB 300's warning counted for it, and is left
        # out. The server shows it from the library's data, as a hint on its own line.
        hints = [(d['range']['start']['line'], d['message']) for d in params['diagnostics'] if d['severity'] == HINT]
        check(hints == [(1, 'invalid scaling factor, use 2 or 4 or 8 (not counted: quarl prints one warning a line)')],
              '-Werror: the warning the text forms leave out is a hint', hints)
        check(any(d[2] == 1 and 'warnings are errors' in d[3] for d in published(params)), '-Werror: the error is an Error')
        c.request('shutdown')
        c.notify('exit')
        check(c.wait() == 0, 'exit after shutdown ends with 0')
    finally:
        c.close()


lifecycle_errors()
examples_session()
unsettled_session()
statements_session()
werror_session()
print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
