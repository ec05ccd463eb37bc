#!/usr/bin/env python3
"""The place of every diagnostic in the three forms: the one-argument form prints the line the
scanner had reached (the line after the statement when its end had to be read first) and stays as
it is; -X gnu prints the statement's own line and the operand's 1-based column; the library's data
(quarl_diagnostics, written by lib_run) has the statement's lines and the operand's 0-based column
range, and lists the warnings the one-warning-a-line rule keeps from the text forms, marked.

Each statement of the table is assembled as it stands (the first pass's record is played as the
final pass on the command line; the library parses its final pass), and again behind two lines
whose label moves, so that the later passes walk the first pass's notes and play the record of a
walked pass; both builds (quarl and quarl-reference, which parses every pass) and the parallel
first reading (small chunks on two threads) must give the same places.

    diagnostic_places_check.py QUARL QUARL_REFERENCE QUARL_SMALL_CHUNKS LIB_RUN

Ends with `N passed, N failed`.
"""
import os, subprocess, sys, tempfile

quarl, reference, small_chunks, lib_run = map(os.path.abspath, sys.argv[1:5])
passed = failed = 0


def check(ok, what, detail=''):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f'FAIL {what}: {detail}')


# A diagnostic: kind, message, the line the command line prints, the statement's first line, the
# operand's columns (0-based, end exclusive), whether the text forms leave it out, and the
# statement's last line when it takes more than one.
def W(msg, printed, line, start, end, suppressed=False, last=None):
    return ('warning', msg, printed, line, start, end, suppressed, last or line)


def E(msg, printed, line, start, end):
    return ('error', msg, printed, line, start, end, False, line)


def N(msg, printed, line, start, end, suppressed=False):
    return ('note', msg, printed, line, start, end, suppressed, line)


RANGE8 = '8-bit constant out of range'
RANGE16 = '16-bit constant out of range'
QUOTES = 'strings take apostrophes, and a character in an instruction is its number: 61h'
CASES = [
    ('a data item at the line end', b'MOV AX,1\nDB 300\n', [W(RANGE8, 3, 2, 3, 6)]),
    ('the last line without a line end', b'DB 1\nDB 300', [W(RANGE8, 2, 2, 3, 6)]),
    ('CRLF line ends', b'DB 1\r\nDB 300\r\n', [W(RANGE8, 3, 2, 3, 6)]),
    ('an expression at the line end', b'MOV AL,1+255\n', [W(RANGE8, 2, 1, 7, 12)]),
    ('an item inside a list', b'DB 1,300,2\n', [W(RANGE8, 1, 1, 5, 8)]),
    ('a word before a comment', b'MOV AX, 70000 ; c\n', [W(RANGE16, 2, 1, 8, 13)]),
    ('EQU text: the name that stands for it', b'X EQU 300\nDB X\n', [W(RANGE8, 3, 2, 3, 4)]),
    ('a bare EQU takes the next line as its text', b'X EQU\n300\nDB X\n', [W(RANGE8, 3, 3, 3, 4)]),
    ('a bare EQU\'s statement takes two lines', b'X EQU 1\nX EQU\n2\nDB 300\n',
     [W("symbol already defined 'X'", 2, 2, 0, 1, last=3), W(RANGE8, 4, 4, 3, 6)]),
    ('.END after the statement', b'DB 300\n.END\n', [W(RANGE8, 2, 1, 3, 6)]),
    ('a tab counts one', b'\tDB 300\n', [W(RANGE8, 2, 1, 4, 7)]),
    ('the immediate, not the register', b'OUT 300,AL\n', [W(RANGE8, 1, 1, 4, 7)]),
    ('a repeated item', b'DB 2 DUP (300)\n', [W(RANGE8, 1, 1, 3, 14)]),
    # A line that reads a label is walked again by the later passes, its actions run anew.
    ('a line that reads a label', b'DB x,1,300\nx:\n', [W(RANGE8, 2, 1, 7, 10)]),
    ('a jump too far for SHORT', b'JMP SHORT away\nDB 200 DUP (0)\naway:\n', [W(RANGE8, 2, 1, 4, 14)]),
    ('a division by zero', b'DB 1/0\n', [W('division by zero', 1, 1, 3, 6)]),
    ('a memory operand', b'MOV AX,[EBX*3]\n', [W('invalid scaling factor, use 2 or 4 or 8', 1, 1, 7, 14)]),
    ('an unresolved label at its first use', b'NOP\nJMP nowhere\nJMP nowhere\n',
     [W("unresolved symbol 'nowhere'", 2, 2, 4, 11)]),
    ('a label defined twice', b'x: NOP\nx: NOP\n', [W("symbol already defined 'x'", 2, 2, 0, 1)]),
    # The issue's new user: the range warning of line 1 is printed on line 2, and line 2's own
    # warnings are left out of the text forms; the data has them all.
    ('the next line\'s own warnings', b'DB 300\nCMP AL,"a"\n',
     [W(RANGE8, 2, 1, 3, 6), W("illegal input '\"'", 2, 2, 7, 8, True), N(QUOTES, 2, 2, 7, 8, True),
      W("illegal input '\"'", 2, 2, 9, 10, True), W("unresolved symbol 'a'", 2, 2, 8, 9, True)]),
    ('an illegal character', b'NOP\nCMP AL,"a"\n',
     [W("illegal input '\"'", 2, 2, 7, 8), N(QUOTES, 2, 2, 7, 8), W("illegal input '\"'", 2, 2, 9, 10, True),
      W("unresolved symbol 'a'", 2, 2, 8, 9, True)]),
    ('a syntax error at the line end', b'NOP\nMOV AX,\n',
     [E('bad syntax', 3, 2, 7, 7), N('the line ended too early', 3, 2, 7, 7)]),
    ('a syntax error on a token', b'MOV AX,BL\n',
     [E('bad syntax', 1, 1, 7, 9),
      N("unexpected 'BL'; the registers differ in size; MOVZX or MOVSX widens: MOVZX AX,BL", 1, 1, 7, 9)]),
]
# Two lines whose label moves once: the passes after the first walk the notes from there.
MOVING = b'JMP fwd\nfwd:\n'


def one_argument(diags):
    out = []
    for kind, msg, printed, line, start, end, suppressed, last in diags:
        if kind == 'warning' and not suppressed:
            out.append(f'Warning: {msg}, t.asm line {printed}')
        elif kind == 'error':
            out.append(f'error: {msg}, line {printed}')
    return out


def gnu(diags):
    return [f't.asm:{line}:{start + 1}: {kind}: {msg}'
            for kind, msg, printed, line, start, end, suppressed, last in diags if not suppressed]


def data(diags):
    return [f'{kind} {line}-{last}:{start}-{end} printed={printed}{" suppressed " if suppressed else " "}{msg}'
            for kind, msg, printed, line, start, end, suppressed, last in diags]


def shifted(diags, n):
    return [(k, m, p + n, l + n, s, e, x, z + n) for k, m, p, l, s, e, x, z in diags]


def stderr_lines(args, d):
    run = subprocess.run(args, cwd=d, capture_output=True, timeout=60)
    return [l for l in run.stderr.decode().split('\n') if l]


with tempfile.TemporaryDirectory() as d:
    jobs = []
    for i, (name, source, diags) in enumerate(CASES):
        for variant, text, expected in (('as it stands', source, diags),
                                        ('behind a moving label', MOVING + source, shifted(diags, 2))):
            what = f'{name} ({variant})'
            with open(os.path.join(d, 't.asm'), 'wb') as f:
                f.write(text)
            got = stderr_lines([quarl, 't'], d)
            check(got == one_argument(expected), f'{what}: the one-argument form', got)
            for binary, options in ((quarl, []), (reference, []), (small_chunks, ['-j', '2'])):
                got = stderr_lines([binary, *options, '-q', '-X', 'gnu', 't'], d)
                check(got == gnu(expected), f'{what}: -X gnu of {os.path.basename(binary)}', got)
            src = os.path.join(d, f'case{i}_{len(jobs)}.asm')
            with open(src, 'wb') as f:
                f.write(text)
            jobs.append((what, src, os.path.join(d, f'out{len(jobs)}'), expected))
    with open(os.path.join(d, 'jobs'), 'w') as f:
        for what, src, prefix, expected in jobs:
            f.write(f'{src}\tt\t{prefix}\n')
    subprocess.run([lib_run, os.path.join(d, 'jobs')], check=True, capture_output=True, timeout=120)
    for what, src, prefix, expected in jobs:
        got = [l for l in open(prefix + '.diagnostics').read().split('\n') if l]
        check(got == data(expected), f'{what}: the library\'s data', got)
        got = [l for l in open(prefix + '.stderr').read().split('\n') if l]
        check(got == one_argument(expected), f'{what}: the library\'s one-argument text', got)

# A character of more than one byte is one illegal character, its columns both bytes; the form
# for editors and the data show it whole, and a byte of no character as \xHH (the one-argument
# form prints the first byte as it always has).
with tempfile.TemporaryDirectory() as d:
    src = os.path.join(d, 't.asm')
    with open(src, 'wb') as f:
        f.write(b'DB 1,\xc3\xa92\nDB 3,\xff4\n')
    got = subprocess.run([quarl, '-q', '-X', 'gnu', 't'], cwd=d, capture_output=True).stderr.decode().split('\n')
    check(got == ["t.asm:1:6: warning: illegal input '\u00e9'", "t.asm:2:6: warning: illegal input '\\xFF'", ''],
          'characters of more than one byte: -X gnu', got)
    with open(os.path.join(d, 'jobs'), 'w') as f:
        f.write(f'{src}\tt\t{d}/out\n')
    subprocess.run([lib_run, os.path.join(d, 'jobs')], check=True, capture_output=True, timeout=60)
    got = open(os.path.join(d, 'out.diagnostics'), encoding='utf-8').read().split('\n')
    check(got == ["warning 1-1:5-7 printed=1 illegal input '\u00e9'", "warning 2-2:5-6 printed=2 illegal input '\\xFF'", ''],
          'characters of more than one byte: the library\'s data', got)

# The lines of a long source, met out of order (the unresolved labels come in the order of the
# label table's tree): the file read again and the library's text give each its own line.
with tempfile.TemporaryDirectory() as d:
    lines = ['NOP'] * 3000
    for name, at in (('a', 2999), ('b', 5), ('c', 1500), ('d', 1025)):
        lines[at - 1] = f'  JMP {name}'
    src = os.path.join(d, 't.asm')
    with open(src, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    want = [f"t.asm:{at}:7: warning: unresolved symbol '{name}'" for name, at in (('a', 2999), ('b', 5), ('c', 1500), ('d', 1025))]
    got = stderr_lines([quarl, '-q', '-X', 'gnu', 't'], d)
    check(sorted(got) == sorted(want), 'a long source read again out of order: -X gnu', got)
    with open(os.path.join(d, 'jobs'), 'w') as f:
        f.write(f'{src}\tt\t{d}/out\t-X\tgnu\t-q\n')
    subprocess.run([lib_run, os.path.join(d, 'jobs')], check=True, capture_output=True, timeout=60)
    got = [l for l in open(os.path.join(d, 'out.stderr')).read().split('\n') if l]
    check(sorted(got) == sorted(want), 'a long source read again out of order: the library', got)

print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
