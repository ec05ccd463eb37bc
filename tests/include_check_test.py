#!/usr/bin/env python3
"""The include check (cmake/include_check.cmake) on small trees: each case is a layer map, the
files of a src/ folder, and what the check must say (nothing, when it must pass). The build runs
the check on the real tree; these show that it fails where it should.

    include_check_test.py CMAKE REPO
"""
import os, subprocess, sys, tempfile

MAP = '    top  ->  left | right  ->  base\n'

CASES = [
    # name, map, {file: text}, the messages wanted (empty: the check passes)
    ('downward includes, skipping a layer, own folder, build files',
     MAP, {'top/a.cpp': '#include "left/b.h"\n#include "base/c.h"\n#include "top/a.h"\n'
                        '#include "grammar.h"\n#include <vector>\n',
           'top/a.h': '', 'left/b.h': '#include "base/c.h"\n', 'right/d.h': '', 'base/c.h': ''},
     []),
    ('an include of a layer above',
     MAP, {'top/a.h': '', 'left/b.h': '', 'right/d.h': '', 'base/c.h': '  #  include "top/a.h"\n'},
     ['base/c.h includes "top/a.h": base may not use top']),
    ('an include of a folder beside',
     MAP, {'top/a.h': '', 'left/b.h': '#include "right/d.h"  // a comment\n', 'right/d.h': '', 'base/c.h': ''},
     ['left/b.h includes "right/d.h": left may not use right']),
    ('a .def table and a .y file are sources too',
     MAP, {'top/a.y': '%code {\n#include "top/a.h"\n}\n', 'top/a.h': '', 'left/b.h': '', 'right/d.h': '',
           'base/t.def': '#include "left/b.h"\n'},
     ['base/t.def includes "left/b.h": base may not use left']),
    ('a commented-out include is no include',
     MAP, {'top/a.h': '', 'left/b.h': '', 'right/d.h': '', 'base/c.h': '// #include "top/a.h"\n'},
     []),
    ('a folder the map leaves out, a name the map has and src/ does not',
     '    top  ->  left | right  ->  base  ->  gone\n',
     {'top/a.h': '', 'left/b.h': '', 'right/d.h': '', 'base/c.h': '', 'extra/e.h': '#include "top/a.h"\n'},
     ['extra/ is in no layer of the map', 'the map names gone, which is no folder of']),
    ('no map', 'No layers here.\n', {'top/a.h': ''}, ['0 layer maps']),
    ('a folder twice', '    top  ->  base | top\n', {'top/a.h': '', 'base/c.h': ''}, ['names top twice']),
]


def run_case(cmake, script, layer_map, files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, 'src', name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        with open(os.path.join(root, 'README.md'), 'w') as f:
            f.write('# A tree\n\nThe layers:\n\n' + layer_map + '\nThe end.\n')
        r = subprocess.run([cmake, '-DSOURCE=' + os.path.join(root, 'src'), '-DMAP=' + os.path.join(root, 'README.md'),
                            '-P', script], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


def main():
    cmake, repo = sys.argv[1], sys.argv[2]
    script = os.path.join(repo, 'cmake', 'include_check.cmake')
    failures = 0
    for name, layer_map, files, wanted in CASES:
        status, output = run_case(cmake, script, layer_map, files)
        problems = []
        if wanted and status == 0:
            problems.append('the check passed')
        if not wanted and status != 0:
            problems.append(f'the check failed (status {status})')
        problems += [f'no message {w!r}' for w in wanted if w not in output]
        if problems:
            failures += 1
            print(f'FAIL {name}: {"; ".join(problems)}\n{output}')
    print(f'{len(CASES) - failures} of {len(CASES)} cases as expected')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
