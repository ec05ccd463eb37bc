#!/usr/bin/env python3
"""Writes a program that is mostly labels: lines `name: NOP`, and between them lines
`DD name1,name2,...` that use labels defined before or after them, in random order.

    bench/gen_labels.py --lines 1000000 --labels 800000 --seed 1 --out /tmp/l
        writes /tmp/l.asm (quarl), /tmp/l.nasm (NASM, YASM) and /tmp/l.fasm, and prints a
        summary line with the size of the output every assembler must produce

The names are random (a letter, then letters and digits around an underscore, as in gen.py), so
the label table of every assembler is filled in no order. Each use picks a label at random from
the whole program, so about half of the uses come before the definition. The code is 32-bit
(labels pass 64 KiB) and its output is the same for the three syntaxes: 90h per label line,
four bytes per name in a DD line.
"""
import argparse
import random
import sys

ALNUM = 'abcdefghijklmnopqrstuvwxyz0123456789'


def names(rng, count):
    seen = set()
    while len(seen) < count:
        name = (rng.choice('abcdefghijklmnopqrstuvwxyz') +
                ''.join(rng.choice(ALNUM) for _ in range(rng.randint(1, 5))) + '_' +
                ''.join(rng.choice(ALNUM) for _ in range(rng.randint(2, 6))))
        if name not in seen:
            seen.add(name)
            yield name


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--lines', type=int, default=1000000)
    ap.add_argument('--labels', type=int, default=800000, help='label lines (the rest use them)')
    ap.add_argument('--per-line', type=int, default=4, help='names in one DD line')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--out', required=True, help='writes OUT.asm, OUT.nasm and OUT.fasm')
    a = ap.parse_args()
    if not 0 < a.labels < a.lines - 1:
        sys.exit('--labels must be between 1 and --lines minus 2')
    rng = random.Random(a.seed)
    labels = list(names(rng, a.labels))
    uses = a.lines - 1 - a.labels
    # Which lines are uses: a random choice of `uses` of the body lines.
    is_use = [True] * uses + [False] * a.labels
    rng.shuffle(is_use)
    q, n, f = ['.USE32'], ['bits 32'], ['use32']
    k = size = 0
    for use in is_use:
        if use:
            picked = ','.join(rng.choice(labels) for _ in range(a.per_line))
            q.append('\tDD ' + picked)
            n.append('\tdd ' + picked)
            f.append('\tdd ' + picked)
            size += 4 * a.per_line
        else:
            name = labels[k]
            k += 1
            q.append(name + ':\tNOP')
            n.append(name + ':\tnop')
            f.append(name + ':\tnop')
            size += 1
    for ext, lines in (('.asm', q), ('.nasm', n), ('.fasm', f)):
        with open(a.out + ext, 'w') as fh:
            fh.write('\n'.join(lines) + '\n')
    print('lines=%d bytes=%d labels=%d uses=%d' % (len(q), size, a.labels, uses * a.per_line))


if __name__ == '__main__':
    sys.exit(main())
