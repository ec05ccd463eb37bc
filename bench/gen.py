#!/usr/bin/env python3
"""Generates one realistic x86 program three times: in quarl's syntax, in NASM syntax (which YASM
reads too) and in FASM syntax, line for line the same statements.

    bench/gen.py --lines 100000 --seed 1 --labels sorted --out /tmp/p
        writes /tmp/p.asm (quarl), /tmp/p.nasm, /tmp/p.fasm and prints a summary line

The program alternates 16-bit and 32-bit sections and mixes MOV and the ALU group (ADD, SUB, AND,
OR, XOR, CMP) with register, immediate and memory operands under 16-bit and 32-bit addressing,
INC/DEC, PUSH/POP, CALL/RET, forward and backward JMP and Jcc, labels, DB/DW/DD data with numbers,
strings and DUP, EQU constants used as immediates and displacements, comments and blank lines.

The generator lays the program out as it writes it and knows the size of every statement, so it
prints the size that all three assemblers must produce. Only encodings on which the three agree
are used, so their outputs are byte-identical:
  - AX with an ALU immediate always gets a value outside -128..127 (quarl always takes the
    accumulator form 05 iw; the others take 83 /0 ib for a small value);
  - the operand-size prefix 66h never meets the address-size prefix 67h (NASM writes them in the
    other order);
  - PUSH of an immediate takes no size keyword;
  - 16-bit immediates stay within -32768..32767 (NASM reads 0FF80h..0FFFFh as a sign-extended
    byte, quarl takes the value as written);
  - segment overrides are ES, CS, FS and GS (FASM drops DS: or SS: where it is the default);
  - a label as a displacement beside a register is at least 128 (NASM always gives it four
    bytes).

Jumps: every jump written without a distance keyword is unambiguous whatever size any other such
jump takes: either it reaches its target with a short displacement even if every jump in between
were near, or it cannot reach it even if every jump in between were short. Forward jumps within
reach are written SHORT; forward jumps without SHORT land at least 130 bytes ahead. So every
assembler's jump sizing has one answer, and quarl's labels settle within two or three passes.
"""
import argparse
import random
import sys

R8 = ['AL', 'CL', 'DL', 'BL', 'AH', 'CH', 'DH', 'BH']
R16 = ['AX', 'CX', 'DX', 'BX', 'SP', 'BP', 'SI', 'DI']
R32 = ['EAX', 'ECX', 'EDX', 'EBX', 'ESP', 'EBP', 'ESI', 'EDI']
REGS = {8: R8, 16: R16, 32: R32}
ALU = ['ADD', 'SUB', 'AND', 'OR', 'XOR', 'CMP']
JCC = ['JE', 'JNE', 'JZ', 'JNZ', 'JB', 'JAE', 'JA', 'JBE', 'JL', 'JGE', 'JG', 'JLE',
       'JS', 'JNS', 'JC', 'JNC', 'JO', 'JNO']
SIZE_KW = {8: 'BYTE', 16: 'WORD', 32: 'DWORD'}
# DS and SS are left out: FASM drops an override that names the default segment.
SEGS = ['ES', 'CS', 'FS', 'GS']
WORDS = ('loop copy next done fill scan init exit wait read write send buffer index count '
         'table entry check store fetch carry shift start setup value again retry error ok '
         'pointer offset stack frame header record block chunk queue').split()


def fits8(v):
    return -128 <= v <= 127


def num_text(v):
    """A literal in a form that all three assemblers read the same way."""
    if v >= 0 and random.random() < 0.4:
        return '0%Xh' % v
    return str(v)


class Text:
    """One piece of source in the three dialects."""
    __slots__ = ('q', 'n', 'f')

    def __init__(self, q, n=None, f=None):
        self.q = q
        self.n = q.lower() if n is None else n
        self.f = self.n if f is None else f


def lit(v):
    t = num_text(v)
    return Text(t, t, t)


def name_text(name):
    return Text(name, name, name)


class Mem:
    """A memory operand: the text inside the brackets, what follows the opcode (ModRM, SIB,
    displacement) in bytes, whether it carries an address-size prefix, and a segment override."""

    def __init__(self, inner, tail, p67, direct=False, seg=None):
        self.inner, self.tail, self.p67, self.direct, self.seg = inner, tail, p67, direct, seg

    def prefix_len(self):
        return self.p67 + (1 if self.seg else 0)

    def text(self, size=None):
        seg = self.seg
        if size:
            kw = SIZE_KW[size]
            q = '%s%s PTR [%s]' % (seg + ':' if seg else '', kw, self.inner.q)
            n = '%s [%s%s]' % (kw.lower(), seg.lower() + ':' if seg else '', self.inner.n)
            f = '%s [%s%s]' % (kw.lower(), seg.lower() + ':' if seg else '', self.inner.f)
        else:
            q = '%s[%s]' % (seg + ':' if seg else '', self.inner.q)
            n = '[%s%s]' % (seg.lower() + ':' if seg else '', self.inner.n)
            f = '[%s%s]' % (seg.lower() + ':' if seg else '', self.inner.f)
        return Text(q, n, f)


def join(*parts):
    """Joins Texts and plain strings (plain strings are quarl text, lower-cased for the others)."""
    q, n, f = [], [], []
    for p in parts:
        if isinstance(p, str):
            p = Text(p)
        q.append(p.q)
        n.append(p.n)
        f.append(p.f)
    return Text(''.join(q), ''.join(n), ''.join(f))


class Label:
    __slots__ = ('name', 'addr', 'lo', 'hi')

    def __init__(self, name, addr, lo, hi):
        self.name, self.addr, self.lo, self.hi = name, addr, lo, hi


class Generator:
    def __init__(self, lines, seed, label_mode, subset):
        random.seed(seed)
        # Names come from a generator of their own, so that the sorted and the random variant of
        # one seed are the same program with other names (and assemble to the same bytes).
        self.name_rng = random.Random(seed)
        self.target_lines = lines
        self.label_mode = label_mode
        self.subset = subset
        self.out_q, self.out_n, self.out_f = [], [], []
        self.line_pos = []          # position of each line's first byte
        # Layout: exact position, and the lowest and highest position it could have if every jump
        # without a distance keyword were short, or near.
        self.pos = self.lo = self.hi = 0
        self.mode = 16
        self.counter = 0
        self.used_names = set()
        self.sec_labels = []        # labels of the current section, as backward targets
        self.short_pending = []     # [name, hi at the jump's end, wanted distance]
        self.near_pending = []      # [name, lo at the jump's end, wanted distance]
        self.attach = []            # labels to define before the next statement
        self.data_labels = []       # Label of every data definition so far
        self.data_pending = []      # names of data referenced before their definition
        self.consts = []            # (name, value) of the EQU constants defined so far
        self.n_labels = self.n_jumps = self.n_data = 0
        self.sec_end = 0
        self.section = 0
        self.org_base = 0           # address minus file offset in the current section

    # ---- names ----

    def new_name(self, kind='L'):
        self.counter += 1
        if self.label_mode == 'sorted':
            return '%s%06d' % (kind, self.counter)
        rng = self.name_rng
        alnum = 'abcdefghijklmnopqrstuvwxyz0123456789'
        while True:
            # A letter, then letters and digits around an underscore: no mnemonic, register or
            # directive of any of the three assemblers looks like that.
            name = (rng.choice('abcdefghijklmnopqrstuvwxyz') +
                    ''.join(rng.choice(alnum) for _ in range(rng.randint(1, 5))) + '_' +
                    ''.join(rng.choice(alnum) for _ in range(rng.randint(2, 6))))
            if rng.random() < 0.3:
                name = name.capitalize()
            if name.lower() not in self.used_names:
                self.used_names.add(name.lower())
                return name

    # ---- output ----

    def nlines(self):
        return len(self.out_q)

    def put(self, t):
        self.out_q.append(t.q)
        self.out_n.append(t.n)
        self.out_f.append(t.f)
        self.line_pos.append(self.pos)

    def define_label(self, name):
        lab = Label(name, self.pos + self.org_base, self.lo, self.hi)
        self.sec_labels.append(lab)
        self.n_labels += 1
        return lab

    def flush_labels(self, keep_one):
        """Defines the pending labels on lines of their own; with keep_one the last one is left
        for the caller to put in front of its instruction."""
        keep = self.attach[-1:] if keep_one and self.attach else []
        for name in self.attach[:len(self.attach) - len(keep)]:
            self.define_label(name)
            self.put(Text(name + ':', name + ':', name + ':'))
        self.attach = []
        return keep[0] if keep else None

    def comment(self):
        if random.random() < 0.12:
            return Text('\t; ' + ' '.join(random.sample(WORDS, random.randint(1, 4))))
        return Text('')

    def instr(self, t, size, lo=None, hi=None):
        """Writes one instruction line of `size` bytes (between lo and hi in other layouts)."""
        self.place_forward(hi if hi is not None else size)
        label = None
        if self.attach:
            label = self.flush_labels(keep_one=random.random() < 0.7)
        if label:
            self.define_label(label)
            prefix = Text(label + ':\t', label + ':\t', label + ':\t')
        else:
            prefix = Text('\t')
        self.put(join(prefix, t, self.comment()))
        self.pos += size
        self.lo += size if lo is None else lo
        self.hi += size if hi is None else hi

    def data_line(self, t, size, name=None):
        self.place_forward(size)
        self.flush_labels(keep_one=False)
        if name:
            self.data_labels.append(Label(name, self.pos + self.org_base, self.lo, self.hi))
            self.n_labels += 1
            self.put(join(Text(name + '\t', name + ':\t', name + ':\t'), t, self.comment()))
        else:
            self.put(join(Text('\t'), t, self.comment()))
        self.n_data += 1
        self.pos += size
        self.lo += size
        self.hi += size

    def place_forward(self, next_max):
        """Defines the targets of pending forward jumps that are due before the next statement
        (`next_max` is the most bytes it can take)."""
        keep = []
        for p in self.short_pending:
            dist = self.hi - p[1]
            if dist >= p[2] or dist + next_max > 125:
                self.attach.append(p[0])
            else:
                keep.append(p)
        self.short_pending = keep
        keep = []
        for p in self.near_pending:
            if self.lo - p[1] >= p[2]:
                self.attach.append(p[0])
            else:
                keep.append(p)
        self.near_pending = keep

    # ---- operands ----

    def imm(self, size, small=None):
        """An immediate of the given operand size: (Text, value)."""
        if self.consts and random.random() < 0.1:
            cands = [c for c in self.consts if self.imm_ok(size, c[1], small)]
            if cands:
                name, v = random.choice(cands)
                return name_text(name), v
        if size == 8:
            v = random.randint(-128, 255)
        elif small is None:
            small = random.random() < 0.5
        if size == 16:
            # Not above 32767: NASM takes 0FF80h..0FFFFh for a sign-extended byte.
            v = random.randint(-128, 127) if small else random.choice(
                [random.randint(128, 32767), random.randint(-32768, -129)])
        elif size == 32:
            v = random.randint(-128, 127) if small else random.choice(
                [random.randint(128, 2**31 - 1), random.randint(-2**31, -129)])
        return lit(v), v

    @staticmethod
    def imm_ok(size, v, small):
        lo, hi = {8: (-128, 255), 16: (-32768, 65535), 32: (-2**31, 2**31 - 1)}[size]
        if not lo <= v <= hi:
            return False
        return small is None or small == fits8(v)

    def disp_text(self, d):
        if self.consts and random.random() < 0.05:
            for name, v in self.consts:
                if v == d:
                    return Text('+' + name, '+' + name, '+' + name)
        if d < 0:
            return Text('-' + num_text(-d))
        return Text('+' + num_text(d))

    def rand_disp(self, wide):
        r = random.random()
        if r < 0.35:
            return 0
        if r < 0.8:
            return random.randint(-128, 127)
        if self.consts and random.random() < 0.3:
            v = random.choice(self.consts)[1]
            if -30000 < v < 30000:
                return v
        return random.randint(-30000, 30000) if not wide else random.randint(-2**31 + 1, 2**31 - 1)

    def mem16(self):
        """A 16-bit address; ModRM and displacement sizes follow the displacement's value."""
        forms = [('BX',), ('SI',), ('DI',), ('BP',), ('BX', 'SI'), ('BX', 'DI'), ('BP', 'SI'),
                 ('BP', 'DI'), ('SI', 'BX'), ('DI', 'BP'), None]
        if self.mode == 16 and random.random() < 0.15:
            data = [lab for lab in self.data_labels[-200:] if lab.addr < 65536]
            if data and random.random() < 0.7:
                lab = random.choice(data)
                if lab.addr >= 128 and random.random() < 0.5:
                    base = random.choice(['BX', 'SI', 'DI', 'BX+SI', 'BP+DI'])
                    return Mem(join(base, '+', name_text(lab.name)), 3, 0)
                return Mem(name_text(lab.name), 3, 0, direct=True)
            if self.pos + self.org_base < 30000:
                name = self.new_name()
                self.data_pending.append(name)
                return Mem(name_text(name), 3, 0, direct=True)
        form = random.choice(forms)
        if form is None and self.mode == 16:
            a = random.randint(0, 65535)
            return Mem(lit(a), 3, 0, direct=True)
        if form is None:
            form = ('BX',)
        d = self.rand_disp(False)
        inner = Text('+'.join(form))
        if d == 0:
            # [BP] has no form without a displacement: it is [BP+0].
            tail = 2 if form == ('BP',) else 1
        else:
            tail = 2 if fits8(d) else 3
            inner = join(inner, self.disp_text(d))
        return Mem(inner, tail, 1 if self.mode == 32 else 0)

    def mem32(self):
        """A 32-bit address: base, base+index*scale, index*scale, ESP and EBP bases, direct
        addresses and data labels."""
        r = random.random()
        p67 = 1 if self.mode == 16 else 0
        if self.mode == 32 and self.data_labels and r < 0.15:
            lab = random.choice(self.data_labels[-200:])
            if random.random() < 0.5:
                return Mem(name_text(lab.name), 5, 0, direct=True)
            if lab.addr >= 128:
                # NASM gives a label displacement four bytes whatever its value: keep to labels
                # that need four bytes anyway.
                base = random.choice(['EAX', 'EBX', 'ECX', 'EDX', 'ESI', 'EDI'])
                return Mem(join(base, '+', name_text(lab.name)), 5, 0)
            return Mem(name_text(lab.name), 5, 0, direct=True)
        if self.mode == 32 and r < 0.2:
            if random.random() < 0.5:
                name = self.new_name()
                self.data_pending.append(name)
                return Mem(name_text(name), 5, 0, direct=True)
            a = random.randint(0, 2**31 - 1)
            return Mem(lit(a), 5, 0, direct=True)
        d = self.rand_disp(True)

        def dlen(base_is_ebp):
            if d == 0 and not base_is_ebp:
                return 0
            return 1 if fits8(d) else 4

        def with_disp(t):
            # [EBP] is written bare; every assembler gives it a zero byte displacement.
            return join(t, self.disp_text(d)) if d else t

        kind = random.random()
        if kind < 0.45:
            base = random.choice(R32)
            tail = 1 + (1 if base == 'ESP' else 0) + dlen(base == 'EBP')
            return Mem(with_disp(Text(base)), tail, p67)
        if kind < 0.8:
            base = random.choice(R32)
            index = random.choice([r for r in R32 if r != 'ESP'])
            scale = random.choice([1, 2, 4, 8])
            if scale == 1:
                # Two plain registers: keep EBP and ESP out, where the assemblers may swap them.
                base = random.choice(['EAX', 'EBX', 'ECX', 'EDX', 'ESI', 'EDI'])
                index = random.choice(['EAX', 'EBX', 'ECX', 'EDX', 'ESI', 'EDI'])
                t = Text(base + '+' + index)
            else:
                t = Text('%s+%s*%d' % (base, index, scale))
            return Mem(with_disp(t), 2 + dlen(base == 'EBP'), p67)
        index = random.choice([r for r in R32 if r != 'ESP'])
        scale = random.choice([4, 8])
        t = Text('%s*%d' % (index, scale))
        if d:
            t = join(t, self.disp_text(d))
        return Mem(t, 6, p67)

    def mem(self, opsize_prefix):
        """A memory operand for an instruction that does (or does not) take the 66h prefix."""
        other = random.random() < 0.1 and not opsize_prefix
        wide = (self.mode == 32) != other
        m = self.mem32() if wide else self.mem16()
        if random.random() < 0.04 and not m.direct:
            m.seg = random.choice(SEGS)
        return m

    def opsize(self):
        r = random.random()
        if r < 0.22:
            return 8
        if r < 0.9:
            return self.mode
        return 48 - self.mode

    def p66(self, size):
        return 1 if size != 8 and size != self.mode else 0

    # ---- statements ----

    def st_mov(self):
        size = self.opsize()
        p = self.p66(size)
        regs = REGS[size]
        r = random.random()
        if r < 0.25:
            a, b = random.choice(regs), random.choice(regs)
            self.instr(Text('MOV %s,%s' % (a, b)), p + 2)
        elif r < 0.45:
            if size == self.mode and random.random() < 0.2 and self.sec_labels:
                lab = random.choice(self.sec_labels[-100:])
                self.instr(join('MOV %s,' % random.choice(regs), name_text(lab.name)),
                           1 + size // 8)
                return
            t, v = self.imm(size)
            self.instr(join('MOV %s,' % random.choice(regs), t), p + 1 + size // 8)
        elif r < 0.85:
            m = self.mem(p)
            reg = random.choice(regs)
            acc = reg in ('AL', 'AX', 'EAX') and m.direct and not m.seg
            if acc:
                n = p + (1 + (4 if self.mode == 32 else 2))
            else:
                n = p + m.prefix_len() + 1 + m.tail
            if random.random() < 0.5:
                self.instr(join('MOV %s,' % reg, m.text(size if random.random() < 0.2 else None)), n)
            else:
                self.instr(join('MOV ', m.text(size if random.random() < 0.2 else None),
                                ',' + reg), n)
        else:
            m = self.mem(p)
            t, v = self.imm(size)
            self.instr(join('MOV ', m.text(size), ',', t),
                       p + m.prefix_len() + 1 + m.tail + size // 8)

    def st_alu(self):
        op = random.choice(ALU)
        size = self.opsize()
        p = self.p66(size)
        regs = REGS[size]
        r = random.random()
        if r < 0.3:
            self.instr(Text('%s %s,%s' % (op, random.choice(regs), random.choice(regs))), p + 2)
        elif r < 0.6:
            reg = random.choice(regs)
            if reg == 'AX':
                t, v = self.imm(16, small=False)
            else:
                t, v = self.imm(size)
            if size == 8:
                n = 2 if reg == 'AL' else 3
            elif size == 16:
                n = 3 if reg == 'AX' else (3 if fits8(v) else 4)
            else:
                n = 3 if fits8(v) else (5 if reg == 'EAX' else 6)
            self.instr(join('%s %s,' % (op, reg), t), p + n)
        elif r < 0.85:
            m = self.mem(p)
            reg = random.choice(regs)
            n = p + m.prefix_len() + 1 + m.tail
            if random.random() < 0.5:
                self.instr(join('%s %s,' % (op, reg), m.text()), n)
            else:
                self.instr(join(op + ' ', m.text(), ',' + reg), n)
        else:
            m = self.mem(p)
            t, v = self.imm(size)
            n = p + m.prefix_len() + 1 + m.tail
            n += 1 if size == 8 or fits8(v) else size // 8
            self.instr(join(op + ' ', m.text(size), ',', t), n)

    def st_incdec(self):
        op = random.choice(['INC', 'DEC'])
        size = self.opsize()
        p = self.p66(size)
        if random.random() < 0.7:
            reg = random.choice(REGS[size])
            self.instr(Text('%s %s' % (op, reg)), p + (2 if size == 8 else 1))
        else:
            m = self.mem(p)
            self.instr(join(op + ' ', m.text(size)), p + m.prefix_len() + 1 + m.tail)

    def st_pushpop(self):
        size = random.choice([self.mode] * 9 + [48 - self.mode])
        p = self.p66(size)
        r = random.random()
        if r < 0.75:
            op = random.choice(['PUSH', 'POP'])
            self.instr(Text('%s %s' % (op, random.choice(REGS[size]))), p + 1)
        else:
            t, v = self.imm(self.mode)
            n = 2 if fits8(v) else 1 + self.mode // 8
            self.instr(join('PUSH ', t), n)

    def near_len(self, jcc):
        return (2 if jcc else 1) + self.mode // 8

    def st_jump(self):
        jcc = random.random() < 0.65
        mn = random.choice(JCC) if jcc else 'JMP'
        near = self.near_len(jcc)
        left = self.sec_end - self.nlines() - self.reserve()
        r = random.random()
        self.n_jumps += 1
        if r < 0.35 and left > 8:
            # Forward, within reach: written SHORT.
            name = self.new_name()
            self.instr(Text('%s SHORT %s' % (mn, name), '%s short %s' % (mn.lower(), name)), 2)
            self.short_pending.append([name, self.hi, random.randint(0, 110)])
        elif r < 0.55 and left > 400 and self.pos + self.org_base >= 140:
            # (Below 140 a target that reads 0 in quarl's first pass would look within reach.)
            # Forward, far ahead: near from the first pass on.
            name = self.new_name()
            self.instr(Text('%s %s' % (mn, name), '%s %s' % (mn.lower(), name)), near, 2, near)
            self.near_pending.append([name, self.lo, random.randint(130, 1500)])
        else:
            # Backward, to a label of this section: short or near, whatever the other jumps do.
            for _ in range(4):
                if not self.sec_labels:
                    break
                lab = random.choice(self.sec_labels[-60:])
                if self.hi - lab.hi + 2 <= 126:
                    kw = random.random() < 0.2
                    if kw:
                        self.instr(Text('%s SHORT %s' % (mn, lab.name),
                                        '%s short %s' % (mn.lower(), lab.name)), 2)
                    else:
                        self.instr(Text('%s %s' % (mn, lab.name),
                                        '%s %s' % (mn.lower(), lab.name)), 2, 2, near)
                    return
                if self.lo - lab.lo + 2 >= 132 and self.hi - lab.hi < 30000:
                    self.instr(Text('%s %s' % (mn, lab.name), '%s %s' % (mn.lower(), lab.name)),
                               near, 2, near)
                    return
            self.n_jumps -= 1
            self.st_mov()

    def st_call(self):
        if self.near_pending and random.random() < 0.3:
            name = random.choice(self.near_pending)[0]
        elif self.sec_labels:
            lab = random.choice(self.sec_labels[-100:])
            if self.hi - lab.hi > 30000:
                return self.st_mov()
            name = lab.name
        else:
            return self.st_mov()
        self.instr(Text('CALL ' + name, 'call ' + name), 1 + self.mode // 8)

    def st_data(self):
        name = None
        if self.data_pending:
            name = self.data_pending.pop(0)
        elif random.random() < 0.7:
            name = self.new_name()
        r = random.random()
        if r < 0.35:
            items, size = [], 0
            for _ in range(random.randint(1, 8)):
                if random.random() < 0.25:
                    s = ' '.join(random.sample(WORDS, random.randint(1, 3)))
                    if random.random() < 0.3:
                        s = s.capitalize() + '.'
                    items.append(Text("'%s'" % s, "'%s'" % s, "'%s'" % s))
                    size += len(s)
                elif self.consts and random.random() < 0.1:
                    c = random.choice(self.consts)
                    if -128 <= c[1] <= 255:
                        items.append(name_text(c[0]))
                        size += 1
                else:
                    items.append(lit(random.randint(-128, 255)))
                    size += 1
            if not items:
                items.append(lit(0))
                size = 1
            self.data_line(join('DB ', *sum([[it, ','] for it in items], [])[:-1]), size, name)
        elif r < 0.55:
            vals = [lit(random.randint(-32768, 65535)) for _ in range(random.randint(1, 6))]
            self.data_line(join('DW ', *sum([[v, ','] for v in vals], [])[:-1]),
                           2 * len(vals), name)
        elif r < 0.8:
            vals = []
            for _ in range(random.randint(1, 4)):
                if self.sec_labels and random.random() < 0.3:
                    vals.append(name_text(random.choice(self.sec_labels[-50:]).name))
                else:
                    vals.append(lit(random.randint(-2**31, 2**31 - 1)))
            self.data_line(join('DD ', *sum([[v, ','] for v in vals], [])[:-1]),
                           4 * len(vals), name)
        else:
            kw, width = random.choice([('DB', 1), ('DW', 2), ('DD', 4)])
            count = random.randint(2, 64)
            v = random.randint(0, 255)
            self.data_dup(kw, width, count, v, name)

    def data_dup(self, kw, width, count, v, name):
        t = num_text(v)
        self.data_line(Text('%s %d DUP (%s)' % (kw, count, t),
                            'times %d %s %s' % (count, kw.lower(), t),
                            '%s %d dup (%s)' % (kw.lower(), count, t)),
                       width * count, name)

    def st_nop(self):
        self.instr(Text('NOP'), 1)

    def st_equ(self):
        name = self.new_name('K')
        v = random.choice([random.randint(-128, 127), random.randint(128, 30000),
                           random.randint(0, 255)])
        self.consts.append((name, v))
        self.put(Text('%s EQU %d' % (name, v), '%s equ %d' % (name, v), '%s equ %d' % (name, v)))

    # ---- sections ----

    def reserve(self):
        """Lines still owed to pending labels: each may need a filler line and its label line."""
        return len(self.short_pending) + 2 * len(self.near_pending) + len(self.attach) + \
            len(self.data_pending) + 2

    def start_section(self, mode):
        """Every section gets its own origin, as separately loaded pieces of code do; so 16-bit
        sections stay far below 64 KiB whatever the size of the whole program."""
        self.mode = mode
        self.sec_labels = []
        self.section += 1
        org = random.choice([0, 0x100, 0x1000])
        self.org_base = org - self.pos
        self.put(Text('.USE%d' % mode, 'bits %d' % mode, 'use%d' % mode))
        if self.section == 1:
            sec = 'section s1 start=0 vstart=%d align=1' % org
        else:
            sec = 'section s%d follows=s%d vstart=%d align=1' % (self.section, self.section - 1, org)
        self.put(Text('.OFFSET %d' % org, sec, 'org %d' % org))
        # NASM wants the section line first.
        self.out_n[-2], self.out_n[-1] = self.out_n[-1], self.out_n[-2]
        for _ in range(random.randint(0, 3)):
            if self.nlines() + self.reserve() + 1 < self.target_lines:
                self.st_equ()

    def end_section(self):
        """Defines every pending target; a near target not yet far enough away gets filler."""
        for p in list(self.near_pending):
            gap = p[2] - (self.lo - p[1])
            if gap > 0:
                self.data_dup('DB', 1, gap, 0x90, None)
        self.place_forward(0)
        self.attach += [p[0] for p in self.short_pending + self.near_pending]
        self.short_pending = []
        self.near_pending = []
        for name in self.data_pending:
            self.data_line(Text('DD 0'), 4, name)
        self.data_pending = []
        self.flush_labels(keep_one=False)

    def statement(self):
        if self.subset == 'data':
            r = random.random()
            if r < 0.06:
                self.put(self.comment() if random.random() < 0.5 else Text(''))
            elif r < 0.5:
                self.st_data()
            elif r < 0.6 and self.nlines() + self.reserve() + 2 < self.target_lines:
                self.attach.append(self.new_name())
                self.st_nop()
            else:
                self.st_nop()
            return
        r = random.random()
        if r < 0.03:
            self.put(Text(''))
        elif r < 0.06:
            self.put(Text('; ' + ' '.join(random.sample(WORDS, random.randint(2, 6)))))
        elif r < 0.30:
            self.st_mov()
        elif r < 0.52:
            self.st_alu()
        elif r < 0.59:
            self.st_incdec()
        elif r < 0.67:
            self.st_pushpop()
        elif r < 0.82:
            self.st_jump()
        elif r < 0.85:
            self.st_call()
        elif r < 0.87:
            self.instr(Text('RET'), 1)
        elif r < 0.93:
            self.st_data()
        elif r < 0.97 and self.nlines() + self.reserve() + 2 < self.target_lines:
            # A label that starts a block (the target of later backward jumps and calls).
            self.attach.append(self.new_name())
            self.statement()
        else:
            self.st_mov()

    def run(self):
        self.put(Text('; generated by bench/gen.py'))
        mode = 16
        while self.nlines() + self.reserve() + 2 < self.target_lines:
            left = self.target_lines - self.nlines()
            self.sec_end = self.nlines() + min(left, random.randint(300, 4000))
            self.start_section(mode)
            while self.nlines() + self.reserve() < self.sec_end:
                self.statement()
            self.end_section()
            mode = 48 - mode
        while self.nlines() < self.target_lines:
            self.put(Text('; end'))

    def write_positions(self, path):
        with open(path, 'w') as fh:
            for i, p in enumerate(self.line_pos):
                fh.write('%d %d\n' % (i + 1, p))

    def write(self, prefix):
        for ext, lines in (('.asm', self.out_q), ('.nasm', self.out_n), ('.fasm', self.out_f)):
            with open(prefix + ext, 'w') as fh:
                fh.write('\n'.join(lines) + '\n')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--lines', type=int, default=10000, help='number of source lines')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--labels', choices=['sorted', 'random'], default='sorted',
                    help='label names L000001, L000002, ... or random names')
    ap.add_argument('--subset', choices=['full', 'data'], default='full',
                    help='"data": only data definitions, NOP, labels and EQU lines')
    ap.add_argument('--out', required=True, help='writes OUT.asm, OUT.nasm and OUT.fasm')
    ap.add_argument('--positions', help='also writes "LINE OFFSET" for every line to this file')
    a = ap.parse_args()
    g = Generator(a.lines, a.seed, a.labels, a.subset)
    g.run()
    g.write(a.out)
    if a.positions:
        g.write_positions(a.positions)
    print('lines=%d bytes=%d labels=%d jumps=%d data=%d consts=%d' %
          (g.nlines(), g.pos, g.n_labels, g.n_jumps, g.n_data, len(g.consts)))


if __name__ == '__main__':
    sys.exit(main())
