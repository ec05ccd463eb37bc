#!/usr/bin/env python3
"""Boots examples/pmode.asm in QEMU, headless, and compares what it prints on the first serial
port (one "name hex" line per result, the most significant byte first) with the same
computations done here: the x87 arithmetic on exact fractions, rounded to 64 significant bits
after every operation as the FPU does with its default precision, then to the stored format;
the MMX operations on Python integers. The program ends the machine through the isa-debug-exit
device, which makes QEMU exit with status 1."""
import os, struct, subprocess, sys, tempfile
from fractions import Fraction
sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
from emulators import assemble, require

def rounded(x, bits):
    """x rounded to `bits` significant bits, to nearest with ties to even (no exponent limits)."""
    if x == 0:
        return x
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if a < Fraction(2) ** e:
        e -= 1                                  # now 2**e <= a < 2**(e+1)
    scale = Fraction(2) ** (bits - 1 - e)
    q, r = divmod((a * scale).numerator, (a * scale).denominator)
    if 2 * r > (a * scale).denominator or (2 * r == (a * scale).denominator and q % 2):
        q += 1
    return (q / scale) * (1 if x > 0 else -1)

def ext(x):
    return rounded(x, 64)

def single_bits(x):
    return struct.pack('<f', float(rounded(x, 24)))   # exact: 24 bits fit in a double

def double_bits(x):
    return struct.pack('<d', float(rounded(x, 53)))

def extended_bits(x):
    """The 80-bit format: a 64-bit significand with its integer bit, a 15-bit exponent, a sign."""
    x = ext(x)
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if a < Fraction(2) ** e:
        e -= 1
    significand = a * Fraction(2) ** (63 - e)
    assert significand.denominator == 1
    top = (0x8000 if x < 0 else 0) | (e + 16383)
    return significand.numerator.to_bytes(8, 'little') + top.to_bytes(2, 'little')

def integer(value, size):
    """The bytes of a FIST store: value rounded to nearest, ties to even, in size bytes."""
    return (round(value) % (1 << 8 * size)).to_bytes(size, 'little')

def words(values):
    return b''.join((v & 0xFFFF).to_bytes(2, 'little') for v in values)

def signed16(w):
    return w - 0x10000 if w & 0x8000 else w

def expected():
    """The lines pmode.asm prints, from the inputs written in its source."""
    va = [rounded(Fraction(t), 24) for t in ('1.5', '-2.25', '3.1', '1.0E-3')]
    vb = [rounded(Fraction(t), 24) for t in ('0.7', '4.0', '-1.3', '2.5E-6')]
    iw, id_, iq = -1234, 56789, 1234567890123
    dws = [12345, -70000, 40000, -5]
    wa = [0x1000, 0xFFF0, 0x7FFF, 0x8000, 1, 2, 3, 0xFFFF]
    wb = [0xF000, 0x20, 1, 0x8000, 0x100, 0xFFFF, 7, 0xFFFF]

    dot = ext(va[0] * vb[0])                    # dot4: FLD, FMUL, then FLD, FMUL, FADDP three times
    for a, b in zip(va[1:], vb[1:]):
        dot = ext(dot + ext(a * b))
    dotd = rounded(dot, 53)
    madd = [signed16(wa[0]) * signed16(wb[0]) + signed16(wa[1]) * signed16(wb[1]),
            signed16(wa[2]) * signed16(wb[2]) + signed16(wa[3]) * signed16(wb[3])]
    qword = sum(w << 16 * i for i, w in enumerate(wa[:4]))
    results = [
        ('dot4.single', single_bits(dot)),
        ('dot4.double', double_bits(dot)),
        ('dot4.extended', extended_bits(dot)),
        ('dot4.third', double_bits(ext(dot * ext(Fraction(1, 3))))),
        ('dot4.thousand', integer(ext(dotd * 1000), 4)),
        ('int.madd', integer(ext(ext(iw * id_) + iq), 8)),
        ('int.quotient', integer(ext(Fraction(id_, iw)), 2)),
        ('int.weighted', integer(sum(d * (i + 1) for i, d in enumerate(dws)), 4)),
        ('mmx.addsat', words(min(a + b, 0xFFFF) for a, b in zip(wa, wb))),
        ('mmx.pmaddwd', b''.join((m & 0xFFFFFFFF).to_bytes(4, 'little') for m in madd)),
        ('mmx.psrlq', (qword >> 12).to_bytes(8, 'little')),
        ('mmx.psllw', words(w << 3 for w in wa[4:])),
        ('mmx.packuswb', bytes(min(max(signed16(w), 0), 255) for w in wa[:4] + wb[:4])),
        ('mmx.packssdw', words(min(max(d, -32768), 32767) for d in dws)),
    ]
    return [f'{name} {value[::-1].hex().upper()}' for name, value in results]

def routines(path):
    """The lines of dot4 and addsat in a source: from the line of 'dot4:' to that of 'empty:'."""
    lines = open(path).read().splitlines()
    first = next(i for i, l in enumerate(lines) if l.startswith('dot4:'))
    last = next(i for i, l in enumerate(lines) if l.startswith('empty:'))
    return lines[first:last + 1]

def main():
    quarl, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    # pmode.asm runs a copy of vector.asm's routines (the language has no include): keep it one
    vector = os.path.join(os.path.dirname(source), 'vector.asm')
    if routines(source) != routines(vector):
        print(f'dot4 and addsat in {source} differ from those in {vector}')
        return 1
    qemu = require('qemu-system-i386', 'protected-mode test')
    with tempfile.TemporaryDirectory() as d:
        image = assemble(quarl, source, d)
        if len(image) % 512 or image[510:512] != b'\x55\xaa':
            print(f'the image is {len(image)} bytes, not whole sectors with the boot signature')
            return 1
        serial = os.path.join(d, 'serial.txt')
        try:
            p = subprocess.run([qemu, '-display', 'none', '-monitor', 'none', '-no-reboot',
                                '-drive', f'file={os.path.join(d, "pmode.com")},format=raw,if=floppy',
                                '-boot', 'a', '-serial', f'file:{serial}',
                                '-device', 'isa-debug-exit,iobase=0xf4,iosize=0x04'],
                               capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            print('QEMU did not end within 60 seconds')
            p = None
        printed = open(serial, encoding='latin-1').read() if os.path.exists(serial) else ''
        if p is None or p.returncode != 1:
            if p is not None:
                print(f'QEMU ended with status {p.returncode}, not through isa-debug-exit\n{p.stderr}')
            print(f'the serial port showed:\n{printed}')
            return 1
    got, want = printed.splitlines(), expected()
    failed = 0
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else '(nothing)'
        w = want[i] if i < len(want) else '(nothing)'
        if g != w:
            failed += 1
            print(f'FAIL line {i + 1}: got {g!r}, want {w!r}')
    if failed:
        return 1
    print(f'the protected-mode image ran and printed its {len(want)} results as computed here')
    return 0

if __name__ == '__main__':
    sys.exit(main())
