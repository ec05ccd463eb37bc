#!/usr/bin/env python3
"""Checks that the quarl examples of a document and the cases of a case file are the same set, so
that every example, with the bytes the document states for it, is assembled by the end_to_end test.

Usage: doc_cases_check.py DOCUMENT[#SECTION] CASEFILE [DOCUMENT[#SECTION] CASEFILE ...]
    #SECTION limits the document to the "## SECTION" heading and what follows up to the next "## ".
    --print DOCUMENT[#SECTION] prints the examples as case lines instead of checking.

An example is
  - a row of a Markdown table whose header has a cell starting with "quarl" and a cell "bytes":
    the quarl cell is one source line in backquotes, assembled in 16-bit code, or after .USE32 when
    the header cell names .USE32; the bytes cell is hex in backquotes, or `bad syntax`;
  - a fenced block ```quarl ... ``` (the source, verbatim), followed by a line
    "Bytes: `HEX`" or a list of such parts and "N bytes of 00" parts, joined by ", " or " and ":
    "Bytes: `EB FE`, 508 bytes of 00 and `55 AA`".
"""
import os, re, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_cases import parse

BYTES_PART = re.compile(r'(?:,? and |, )?(?:`([0-9A-F ]+)`|(\d+) bytes of 00)')

def stated_bytes(line):
    """The bytes of a line "Bytes: PART, PART and PART ...", each PART `HEX` or "N bytes of 00"."""
    if not line.startswith('Bytes: '):
        return None
    out, pos = b'', len('Bytes: ')
    while m := BYTES_PART.match(line, pos):
        out += bytes.fromhex(m.group(1)) if m.group(1) else bytes(int(m.group(2)))
        pos = m.end()
    return out if pos > len('Bytes: ') else None

def cells(row):
    return [c.strip() for c in row.strip().strip('|').split('|')]

def code(cell, where):
    m = re.fullmatch(r'`([^`]+)`', cell)
    if not m:
        raise SystemExit(f'{where}: expected `...`, found {cell!r}')
    return m.group(1)

def section(text, name):
    """The lines of the section (all lines without a name), each with its line number."""
    lines, keep = [], name is None
    for n, line in enumerate(text.split('\n'), 1):
        if line.startswith('## '):
            keep = name is None or line[3:].strip() == name
        if keep:
            lines.append((n, line))
    if not lines:
        raise SystemExit(f'no section "## {name}"')
    return lines

def examples(target):
    """(source bytes, expected bytes or 'error', where) for each example of the document."""
    path, _, name = target.partition('#')
    numbered = section(open(path, encoding='utf-8').read(), name or None)
    lines = [l for _, l in numbered]
    at = lambda k: f'{path}:{numbered[k][0]}'
    found, i = [], 0
    while i < len(lines):
        line = lines[i]
        if line.startswith('|'):
            header = cells(line)
            table = []
            while i < len(lines) and lines[i].startswith('|'):
                table.append((at(i), lines[i])); i += 1
            q = next((k for k, c in enumerate(header) if c.lower().startswith('quarl')), None)
            b = next((k for k, c in enumerate(header) if c.lower() == 'bytes'), None)
            if q is None or b is None:
                continue
            prefix = '.USE32\n' if '.USE32' in header[q] else ''
            for where, row in table[2:]:
                c = cells(row)
                src = prefix + code(c[q], where) + '\n'
                exp = 'error' if c[b] == '`bad syntax`' else bytes.fromhex(code(c[b], where))
                found.append((src.encode('latin-1'), exp, where))
            continue
        if line.strip() == '```quarl':
            start = i
            i += 1
            body = []
            while lines[i].strip() != '```':
                body.append(lines[i]); i += 1
            i += 1
            while i < len(lines) and not lines[i].strip():
                i += 1
            exp = stated_bytes(lines[i]) if i < len(lines) else None
            if exp is None:
                raise SystemExit(f'{at(start)}: a quarl block must be followed by "Bytes: `HEX`"')
            found.append((('\n'.join(body) + '\n').encode('latin-1'), exp, at(start)))
        i += 1
    return found

def case_set(path):
    return {(c['source'], 'error' if c['exit'] == 255 else c['bytes']): c['where'] for c in parse(path)}

def show(src, exp):
    s = src.decode('latin-1').rstrip('\n').replace('\n', ' / ')
    return f'{s} => {"bad syntax" if exp == "error" else exp.hex(" ").upper()}'

def main(args):
    if args[:1] == ['--print']:
        for src, exp, _ in examples(args[1]):
            print(show(src, exp))
        return 0
    problems = total = 0
    for target, casefile in zip(args[::2], args[1::2]):
        doc = examples(target)
        cases = case_set(casefile)
        stated = {(s, e) for s, e, _ in doc}
        total += len(doc) + len(cases)
        for src, exp, where in doc:
            if (src, exp) not in cases:
                problems += 1
                print(f'FAIL {where}: no case in {casefile} for: {show(src, exp)}')
        for key, where in cases.items():
            if key not in stated:
                problems += 1
                print(f'FAIL {where}: not an example of {target}: {show(*key)}')
    print(f'{total - problems} of {total} examples and cases matched')
    return 1 if problems else 0

if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
