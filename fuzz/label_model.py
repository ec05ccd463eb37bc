#!/usr/bin/env python3
"""Random-program check of the label table. AFL seldom builds sources with hundreds of names, yet
the order of the "unresolved symbol" warnings shows the exact shape of the label tree: an
unbalanced binary search tree in name order (case-insensitive, upper-cased), entries linked where
the search ends, an entry that only had uses removed when an EQU line makes its name a macro
(the left subtree takes its place, the right one hangs under the greatest entry of the left),
and the warnings given in post-order, one per line at most.

Each program mixes uses (DW lines, several names per line), label definitions and EQU lines
before and after uses, with names that share long prefixes. The model below predicts the
warnings; quarl must print exactly those and end with status 0.

    label_model.py QUARL [PROGRAMS [SEED]]
"""
import itertools, os, random, subprocess, sys, tempfile

class Node:
    def __init__(self, name, line):
        self.name, self.line, self.defined, self.left, self.right = name, line, False, None, None

def key(name):
    return name.upper()

def make_program(rng):
    bases = ['q' + ''.join(rng.choice('ab_$@09') for _ in range(rng.randint(0, 9))) for _ in range(4)]
    names = {(rng.choice(bases) + ''.join(rng.choice('abAB_$@09') for _ in range(rng.randint(0, 3)))).upper()
             for _ in range(rng.randint(1, 400))}
    names = sorted(names)
    rng.shuffle(names)
    # role: u used only, d used and defined, m used then made a macro, q made a macro then used
    role = {n: rng.choice('uudmq') for n in names}
    events = []
    for n in names:
        uses = [('use', n)] * rng.randint(1, 3)
        events += {'u': uses, 'd': uses + [('def', n)], 'm': uses + [('equ', n)], 'q': uses}[role[n]]
    rng.shuffle(events)
    ordered, used, macro = [], set(), set()
    held = {}  # EQU lines of role m wait for the first use
    for kind, n in events:
        if kind == 'equ' and n not in used:
            held[n] = True
            continue
        if kind == 'use' and role[n] == 'q' and n not in macro:
            ordered.append(('equ', n))
            macro.add(n)
        ordered.append((kind, n))
        if kind == 'use' and n not in used:
            used.add(n)
            if held.pop(n, False):
                ordered.append(('equ', n))
    lines, i = [], 0
    while i < len(ordered):
        kind, n = ordered[i]
        group = [n]
        while kind == 'use' and i + 1 < len(ordered) and ordered[i + 1][0] == 'use' and rng.random() < 0.3:
            i += 1
            group.append(ordered[i][1])
        lines.append((kind, [g if rng.random() < 0.5 else g.lower() for g in group]))
        i += 1
    return lines

def source(lines):
    text = {'use': lambda ns: 'DW ' + ','.join(ns), 'def': lambda ns: f'{ns[0]}: NOP',
            'equ': lambda ns: f'{ns[0]} EQU 1'}
    return ''.join(text[kind](ns) + '\n' for kind, ns in lines)

def predict(lines):
    root = Node('', 0)  # a sentinel: the tree hangs on its right link
    macros = set()

    def search(name):
        parent, side = root, 'right'
        while True:
            node = getattr(parent, side)
            if node is None or key(node.name) == key(name):
                return parent, side, node
            parent, side = node, ('left' if key(name) < key(node.name) else 'right')

    for number, (kind, names) in enumerate(lines, 1):
        for name in names:
            if kind == 'use' and key(name) in macros:
                continue  # expanded, not a use
            parent, side, node = search(name)
            if kind in ('use', 'def') and node is None:
                node = Node(name, number)
                setattr(parent, side, node)
            if kind == 'def':
                node.defined = True
            elif kind == 'equ':
                if node is not None:
                    if node.left is None:
                        setattr(parent, side, node.right)
                    elif node.right is None:
                        setattr(parent, side, node.left)
                    else:
                        greatest = node.left
                        while greatest.right:
                            greatest = greatest.right
                        greatest.right = node.right
                        setattr(parent, side, node.left)
                macros.add(key(name))
    warnings, last = [], 0

    def walk(node):
        nonlocal last
        if node is None:
            return
        walk(node.left)
        walk(node.right)
        if not node.defined and node.line != last:
            warnings.append(f"Warning: unresolved symbol '{node.name}', t.asm line {node.line}")
            last = node.line
    walk(root.right)
    return warnings

def main():
    binary = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    for n in range(count):
        lines = make_program(rng)
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 't.asm'), 'w') as f:
                f.write(source(lines))
            p = subprocess.run([binary, 't'], cwd=d, capture_output=True, timeout=60)
        got, want = p.stderr.decode('latin-1').splitlines(), predict(lines)
        status = 3 if want else 0  # 3: labels used and never defined
        if p.returncode != status or got != want:
            print(f'program {n}: status {p.returncode}\n{source(lines)}')
            for g, w in itertools.zip_longest(got, want, fillvalue=''):
                print(('   ' if g == w else '>> ') + f'got {g!r}, expected {w!r}')
            sys.exit(1)
    print(f'{count} programs: the warnings agree with the model')

if __name__ == '__main__':
    main()
