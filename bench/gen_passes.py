#!/usr/bin/env python3
"""Writes a program that quarl settles in a given number of passes (eight by default): chains of
unsized forward jumps, each of which can take its short form only after the next one in its
chain has, with ordinary code between them.

    bench/gen_passes.py --lines 1000000 --seed 1 --out /tmp/p8
        writes /tmp/p8.asm (quarl) and /tmp/p8.fasm, and prints a summary line

How a chain settles. Every link is a section of its own that starts at `.OFFSET 1000h` (FASM:
`org 1000h`), so what one section holds moves no address in another. Link i begins with
`JMP Ti`, and Ti is a label in link i+1, GAP bytes behind that link's own jump:

    .OFFSET 1000h           ; link i
    JMP Ti                  ; 2 bytes short, 5 near
    ... GAP bytes ...
    Ti-1:
    ... filler ...
    .OFFSET 1000h           ; link i+1
    JMP Ti+1
    ... GAP bytes ...
    Ti:

With GAP = 127 the jump reaches Ti with a short displacement (127) when the next jump is short,
and not (130) when it is near. In the first pass every forward label reads 0, which lies more
than 128 bytes behind 1000h, so every jump starts near. The last link's target has no jump in
front of it, so the last jump turns short in the second pass; each pass after that the jump
before it sees its target 3 bytes closer and turns short too. A chain of DEPTH jumps has its
first jump settled in pass DEPTH+1, the next pass finds nothing moving and the pass after it
writes the output: DEPTH+3 passes, 8 for the default depth 5. The final layout has every jump
short, which is what FASM (which sizes jumps from the short form up) writes as well. There is
no NASM version: NASM and YASM give a jump to a label of another section the near form whatever
the distance.

The filler is 32-bit code whose encoding quarl and FASM agree on: MOV and the ALU group between
registers, MOV of an immediate, INC/DEC, PUSH/POP, NOP, DB/DD data, labels and DD uses of them,
SHORT forward jumps and backward jumps.
"""
import argparse
import random
import sys

R32 = ['EAX', 'ECX', 'EDX', 'EBX', 'ESI', 'EDI', 'EBP']
ALU = ['ADD', 'SUB', 'AND', 'OR', 'XOR', 'CMP', 'MOV']
GAP = 127
BASE = 0x1000


class Out:
    def __init__(self):
        self.q, self.f = [], []

    def put(self, q, f=None):
        self.q.append(q)
        self.f.append(q if f is None else f)     # FASM reads the mnemonics in any case


def gap_code(out, rng, nbytes):
    """Exactly `nbytes` bytes of code that no pass changes in size."""
    while nbytes > 0:
        r = rng.random()
        if nbytes >= 5 and r < 0.3:
            v = rng.randint(-2**31, 2**31 - 1)
            out.put('\tMOV %s,%d' % (rng.choice(R32), v))
            nbytes -= 5
        elif nbytes >= 2 and r < 0.8:
            out.put('\t%s %s,%s' % (rng.choice(ALU), rng.choice(R32), rng.choice(R32)))
            nbytes -= 2
        else:
            out.put('\tNOP')
            nbytes -= 1


def filler(out, rng, lines, names):
    """`lines` lines of ordinary code in a section; labels from `names` (a counter)."""
    local = []          # labels of this section, for backward jumps and DD uses
    pending = None      # a SHORT forward jump's label, defined a few lines further down
    pending_in = 0
    for _ in range(lines):
        if pending and pending_in == 0:
            out.put(pending + ':')
            local.append(pending)
            pending = None
            continue
        pending_in -= 1
        r = rng.random()
        if r < 0.25:
            out.put('\t%s %s,%s' % (rng.choice(ALU), rng.choice(R32), rng.choice(R32)))
        elif r < 0.4:
            out.put('\tMOV %s,%d' % (rng.choice(R32), rng.randint(-2**31, 2**31 - 1)))
        elif r < 0.5:
            out.put('\t%s %s' % (rng.choice(['INC', 'DEC', 'PUSH', 'POP']), rng.choice(R32)))
        elif r < 0.58:
            vals = [str(rng.randint(0, 255)) for _ in range(rng.randint(1, 8))]
            out.put('\tDB ' + ','.join(vals))
        elif r < 0.66 and local:
            out.put('\tDD ' + rng.choice(local[-20:]))
        elif r < 0.74 and local:
            # Backward: the target's value of this pass is known, so it sizes in one pass.
            out.put('\tJMP ' + rng.choice(local[-3:]))
        elif r < 0.8 and pending is None:
            names[0] += 1
            pending = 'F%07d' % names[0]
            pending_in = rng.randint(0, 8)      # at most 8 lines of at most 8 bytes: in reach
            out.put('\tJMP SHORT ' + pending)
        elif r < 0.88:
            names[0] += 1
            name = 'B%07d' % names[0]
            out.put(name + ':\tNOP')
            local.append(name)
        else:
            out.put('\tNOP')
    if pending:
        out.put(pending + ':')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--lines', type=int, default=1000000, help='about this many lines')
    ap.add_argument('--depth', type=int, default=5, help='jumps per chain (passes: DEPTH+3)')
    ap.add_argument('--chains', type=int, default=1000)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--out', required=True, help='writes OUT.asm and OUT.fasm')
    a = ap.parse_args()
    rng = random.Random(a.seed)
    out = Out()
    names = [0]
    out.put('; generated by bench/gen_passes.py')
    sections = a.chains * (a.depth + 1)
    # A link holds its jump, about 47 lines of gap code, its label, and filler.
    per_section = max(0, a.lines // sections - 50)
    jumps = 0
    for c in range(a.chains):
        for i in range(a.depth + 1):
            out.put('.USE32', 'use32')
            out.put('.OFFSET %d' % BASE, 'org %d' % BASE)
            if i < a.depth:
                out.put('\tJMP T%05d_%d' % (c, i))
                jumps += 1
            gap_code(out, rng, GAP)
            if i > 0:
                out.put('T%05d_%d:' % (c, i - 1))
            filler(out, rng, per_section, names)
    for ext, lines in (('.asm', out.q), ('.fasm', out.f)):
        with open(a.out + ext, 'w') as fh:
            fh.write('\n'.join(lines) + '\n')
    print('lines=%d chains=%d depth=%d jumps=%d expected_passes=%d' %
          (len(out.q), a.chains, a.depth, jumps, a.depth + 3))


if __name__ == '__main__':
    sys.exit(main())
