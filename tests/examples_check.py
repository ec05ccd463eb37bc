#!/usr/bin/env python3
"""Assembles every program of examples/ in a temporary folder and compares its bytes with
tests/examples/NAME.hex (hex digits, blanks and line breaks ignored)."""
import os, shutil, subprocess, sys, tempfile

def main():
    binary, examples, expected = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    failed = 0
    names = sorted(f[:-4] for f in os.listdir(examples) if f.endswith('.asm'))
    with tempfile.TemporaryDirectory() as d:
        for name in names:
            shutil.copy(os.path.join(examples, name + '.asm'), d)
            p = subprocess.run([binary, name], cwd=d, capture_output=True, text=True)
            want = bytes.fromhex(''.join(open(os.path.join(expected, name + '.hex')).read().split()))
            got = open(os.path.join(d, name + '.com'), 'rb').read()
            if p.returncode != 0 or p.stderr or got != want:
                failed += 1
                print(f'FAIL {name}: exit {p.returncode}, stderr {p.stderr!r}\n  got  {got.hex(" ")}\n  want {want.hex(" ")}')
    print(f'{len(names) - failed} of {len(names)} examples assemble as expected')
    sys.exit(1 if failed else 0)

if __name__ == '__main__':
    main()
