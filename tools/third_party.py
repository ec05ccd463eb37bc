#!/usr/bin/env python3
"""The licences of the npm packages that quarl ships, read from the lock files, so that what is
shipped and what is listed cannot drift apart:

  third_party.py check LIST LOCK...            every package LOCK ships is in LIST with its licence
  third_party.py notices OUT LOCK MODULES      the licence texts of those packages (from MODULES)
  third_party.py copyright OUT LICENSE [LOCK MODULES]  Debian's copyright file (and the .vsix's)

A lock file's packages marked "dev" serve the tests and the build only and are left out; the others
are bundled into what is shipped (the page's script, the .vsix)."""
import html
import json
import os
import re
import sys


def shipped(lock_path):
    """(name, version, licence, folder under node_modules) of every package that is not "dev"."""
    with open(lock_path) as f:
        packages = json.load(f)['packages']
    found = []
    for key, entry in sorted(packages.items()):
        if not key or entry.get('dev') or entry.get('link'):
            continue
        name = key.rsplit('node_modules/', 1)[1]
        found.append((name, entry.get('version', ''), entry.get('license', ''), key))
    return found


def listed(list_path):
    """The first two cells of every table row of LIST: package (or component) and licence."""
    rows = {}
    with open(list_path) as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if line.startswith('|') and len(cells) >= 2 and not set(cells[0]) <= set('-'):
                rows[cells[0]] = cells[1]
    return rows


def check(list_path, locks):
    rows = listed(list_path)
    faults = []
    for lock in locks:
        for name, version, licence, _ in shipped(lock):
            if name not in rows:
                faults.append(f'{lock}: {name} {version} ({licence}) is shipped but not listed in {list_path}')
            elif rows[name] != licence:
                faults.append(f'{lock}: {name} {version} is {licence}, {list_path} says {rows[name]}')
    for fault in faults:
        print(fault)
    count = sum(len(shipped(lock)) for lock in locks)
    print(f'{count} shipped packages, {len(faults)} not listed as shipped')
    return 1 if faults else 0


def licence_text(folder):
    for entry in sorted(os.listdir(folder)):
        if re.match(r'(?i)^licen[cs]e(\.|$)', entry):
            with open(os.path.join(folder, entry), encoding='utf-8', errors='replace') as f:
                return f.read().strip()
    return None


def notices(out, lock, modules):
    """Every shipped package's name, version, licence and licence text; a package whose folder
    holds no licence file is an error, since its text could then not be passed on."""
    parts = []
    for name, version, licence, key in shipped(lock):
        folder = os.path.join(modules, key.split('node_modules/', 1)[1])
        text = licence_text(folder)
        if text is None:
            sys.exit(f'{folder} holds no licence file')
        parts.append(f'{name} {version} ({licence})\n\n{text}\n')
    with open(out, 'w') as f:
        f.write(('\n' + '-' * 72 + '\n\n').join(parts))
    return 0


def copyright_file(out, licence_path, lock=None, modules=None):
    """The machine-readable form of Debian's copyright file: quarl, then the .vsix with the
    holders that its bundled packages' licence files name."""
    with open(licence_path) as f:
        text = f.read()
    holder = re.search(r'^Copyright \(c\) (.+)$', text, re.M)[1]
    body = text.split(holder, 1)[1].strip()
    lines = ['Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
             'Upstream-Name: quarl', '',
             'Files: *', f'Copyright: {holder}', 'License: MIT', '']
    holders, licences, bundled = [holder], {'MIT'}, []
    if lock is None:
        return write_copyright(out, lines, {'MIT': body})
    for name, version, licence, key in shipped(lock):
        notice = html.unescape(licence_text(os.path.join(modules, key.split('node_modules/', 1)[1])) or '')
        for found in re.findall(r'^\s*Copyright (?:\([cC]\) )?(.+?)\s*$', notice, re.M):
            if found not in holders:
                holders.append(found)
        licences.add(licence)
        bundled.append(f'{name} {version} ({licence})')
    lines += ['Files: usr/share/quarl/editors/quarl.vsix',
              'Copyright: ' + '\n '.join(holders),
              'License: ' + ' and '.join(sorted(licences)),
              'Comment: the extension bundles the npm packages ' + ', '.join(bundled) + '.', '']
    return write_copyright(out, lines, {licence: {'MIT': body, 'ISC': ISC}.get(licence) for licence in licences})


def write_copyright(out, lines, texts):
    """LINES, then the text of each licence they name, once each."""
    for licence, text in sorted(texts.items()):
        if text is None:
            sys.exit(f'no text of the licence {licence} for the copyright file')
        lines += [f'License: {licence}'] + [(' ' + l if l.strip() else ' .') for l in text.splitlines()] + ['']
    with open(out, 'w') as f:
        f.write('\n'.join(lines))
    return 0


ISC = """Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted, provided that the above
copyright notice and this permission notice appear in all copies.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES
WITH REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF
MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR
ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES
WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN
ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF
OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE."""


def main():
    mode, *args = sys.argv[1:]
    if mode == 'check':
        return check(args[0], args[1:])
    if mode == 'notices':
        return notices(*args)
    if mode == 'copyright':
        return copyright_file(*args)
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
