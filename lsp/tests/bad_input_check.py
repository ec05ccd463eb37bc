#!/usr/bin/env python3
"""The editor server under input that once broke it, each as a client sent it: a character
outside ASCII in the code, a document whose file name is 30,000 characters long, a DUP of
400 MB and of 8 GiB (whose image nothing reads), a Content-Length of 1 GiB with no body and one
of 70 MiB with its body. The server must answer on, send valid UTF-8 JSON, keep its memory
small (VmHWM) and end as the protocol says. Ends with `N passed, N failed`.

    bad_input_check.py QUARL_LSP
"""
import json
import os
import resource
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client  # noqa: E402

server = os.path.abspath(sys.argv[1])
passed = failed = 0
# The peak memory a session here may reach: far above what the server needs for these texts
# (a few MiB, more under AddressSanitizer), far below an image of 400 MB or a body of 1 GiB.
MEMORY_BOUND_MIB = 200


def check(ok, what, detail=''):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f'FAIL: {what}' + (f': {detail}' if detail else ''))


def sanitized():
    with open(server, 'rb') as f:
        return b'__asan_init' in f.read()


def peak_mib(c):
    with open(f'/proc/{c.proc.pid}/status') as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1]) // 1024
    return 0


def started(options=None, limit=None):
    preexec = None
    if limit:
        def preexec():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    c = Client(server, preexec_fn=preexec)
    a = c.request('initialize', {'initializationOptions': options} if options else {})
    check('capabilities' in a.get('result', {}), 'initialize answers', a)
    c.notify('initialized', {})
    return c


def opened(c, uri, text, version=1):
    c.notify('textDocument/didOpen', {'textDocument': {'uri': uri, 'languageId': 'quarl', 'version': version, 'text': text}})
    try:
        return c.diagnostics(uri, version)[1]['diagnostics']
    except Exception as e:  # noqa: BLE001 - the check names what did not come
        return e


def ended(c, what):
    try:
        a = c.request('shutdown')
        check(a.get('result', 'x') is None, f'{what}: shutdown answers null', a)
        c.notify('exit')
        check(c.wait() == 0, f'{what}: the server ends with 0 after shutdown and exit')
    except Exception as e:  # noqa: BLE001
        check(False, f'{what}: the server answers to the end', repr(e))
    check(not c.invalid, f'{what}: every frame is valid UTF-8 JSON', c.invalid[:3])
    c.close()


def messages(diagnostics):
    return [d['message'] for d in diagnostics] if isinstance(diagnostics, list) else diagnostics


def non_ascii():
    c = started()
    uri = 'file:///work/nbsp.asm'
    got = opened(c, uri, 'NOP \u00a0\n')
    check(messages(got) == ["illegal input '\u00a0'"], 'a non-breaking space is named whole', messages(got))
    cases = [('DB 1,\u00e92\n', "illegal input '\u00e9'"),
             ('DB 1 \U0001F600\n', "illegal input '\U0001F600'"),
             ("DB '\u00e9' ; \u00e9 in a string and a comment\n", None)]
    for i, (text, message) in enumerate(cases):
        got = opened(c, f'file:///work/u{i}.asm', text)
        want = [message] if message else []
        check(messages(got) == want, f'{text!r}: diagnostics', messages(got))
    # Positions in UTF-16 units past an astral character still get an answer.
    a = c.request('textDocument/hover', {'textDocument': {'uri': 'file:///work/u1.asm'}, 'position': {'line': 0, 'character': 6}})
    check('result' in a, 'a hover past an astral character is answered', a)
    ended(c, 'non-ASCII text')


def long_uri():
    c = started()
    uri = 'file:///work/' + 'a' * 30000 + '.asm'
    got = opened(c, uri, 'NOP\nDB 300\n')
    check(messages(got) == ['8-bit constant out of range'], 'a document named by 30,000 characters gets its warning',
          messages(got))
    got = opened(c, uri, 'NOP\nMOV AX,\n', version=2)
    # the errors alone: the hint after a syntax error follows it as information
    check(isinstance(got, list) and [(d['severity'], d['message']) for d in got if d['severity'] == 1] == [(1, 'bad syntax')],
          'and its syntax error', got)
    uri = 'file:///work/%FF%C3' + 'b' * 1000 + '.asm'
    got = opened(c, uri, 'DB 300\n')
    check(isinstance(got, list) and len(got) == 1, 'a name of bytes that are not UTF-8 gets its warning', messages(got))
    ended(c, 'long URIs')


def huge_dup():
    c = started()
    got = opened(c, 'file:///work/dup.asm', 'DD 100000000 DUP (0)\nDB 300\n')
    check(messages(got) == ['8-bit constant out of range'], 'a 400 MB DUP gets its range warning', messages(got))
    got = opened(c, 'file:///work/dup8.asm', 'DD 2147483647 DUP (0)\nDB 300\n')
    check(messages(got) == ['8-bit constant out of range'], 'an 8 GiB DUP gets its range warning', messages(got))
    peak = peak_mib(c)
    check(peak < MEMORY_BOUND_MIB, f'the DUPs keep the peak memory under {MEMORY_BOUND_MIB} MiB', f'{peak} MiB')
    ended(c, 'huge DUPs')
    if not sanitized():  # a sanitizer's shadow memory does not fit under such a limit
        c = started(limit=512 << 20)
        got = opened(c, 'file:///work/dup8.asm', 'DD 2147483647 DUP (0)\nDB 300\n')
        check(messages(got) == ['8-bit constant out of range'], 'under a 512 MiB limit too', messages(got))
        ended(c, 'a DUP under a memory limit')


def huge_frames():
    c = started()
    c.proc.stdin.write(b'Content-Length: 1073741824\r\n\r\n')
    c.proc.stdin.flush()
    a = c.answer(None)
    check(a.get('error', {}).get('code') == -32600, 'a Content-Length of 1 GiB is refused', a)
    a = c.request('textDocument/hover', {'textDocument': {'uri': 'file:///work/none.asm'}, 'position': {'line': 0, 'character': 0}})
    check(a.get('error', {}).get('code') == -32602, 'the next message is read', a)
    body = json.dumps({'jsonrpc': '2.0', 'method': '$/filler', 'params': {'text': 'x' * (70 << 20)}}).encode()
    c.raw(body)
    a = c.answer(None)
    check(a.get('error', {}).get('code') == -32600, 'a body of 70 MiB is refused', a)
    a = c.request('textDocument/hover', {'textDocument': {'uri': 'file:///work/none.asm'}, 'position': {'line': 0, 'character': 0}})
    check(a.get('error', {}).get('code') == -32602, 'the message after the refused body is read', a)
    peak = peak_mib(c)
    check(peak < MEMORY_BOUND_MIB, f'refused bodies keep the peak memory under {MEMORY_BOUND_MIB} MiB', f'{peak} MiB')
    # A body shorter than its header says takes the start of the next message; the one after
    # that is read again.
    c.proc.stdin.write(b'Content-Length: 10\r\n\r\n{}')
    c.notify('$/filler', {'text': 'y' * 100})
    a = c.request('shutdown')
    check(a.get('result', 'x') is None, 'after a short body the stream is read in step again', a)
    c.notify('exit')
    check(c.wait() == 0, 'the server ends with 0')
    check(not c.invalid, 'every frame is valid UTF-8 JSON', c.invalid[:3])
    c.close()


for test in (non_ascii, long_uri, huge_dup, huge_frames):
    try:
        test()
    except Exception as e:  # noqa: BLE001 - a test that broke counts as failed
        check(False, test.__name__, repr(e))
print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
