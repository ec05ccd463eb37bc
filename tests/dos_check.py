#!/usr/bin/env python3
"""Runs the DOS examples under DOSBox, headless, in one session: hello.com must print its line;
upcase.com must write its command line, upper-cased, to UPCASE.TXT and exit with its length (run
once without and once with a command line); readline.com must read a line through INT 21h 0Ah
from a redirected standard input and greet it, exiting with its length. Drive C: is a temporary folder, which also holds
DOSBox's own config file and HOME, so the user's DOSBox set-up is never read or written. The
batch file writes each exit code to a file through an IF ERRORLEVEL chain and ends DOSBox."""
import os, subprocess, sys, tempfile
sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
from emulators import assemble, require

CONFIG = """[sdl]
fullscreen=false
output=surface
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
[autoexec]
mount c "{drive}"
c:
call RUN.BAT
exit
"""

TAIL = 'Quarl runs: DOS-style abc_xyz 0123 {z} @MIXED-case@'

def exit_code(tag):
    """Batch lines that write the last program's exit code (0 to 255) to tag.RC."""
    lines = [f'if errorlevel {n} goto {tag}{n}' for n in range(255, -1, -1)]
    for n in range(256):
        lines += [f':{tag}{n}', f'echo {n} >{tag}.RC', f'goto {tag}end']
    return lines + [f':{tag}end']

def read(drive, name):
    """The bytes of a file DOS wrote (DOSBox gives it an upper-case name), or None."""
    for f in os.listdir(drive):
        if f.upper() == name:
            with open(os.path.join(drive, f), 'rb') as h:
                return h.read()
    return None

def main():
    quarl, examples = os.path.abspath(sys.argv[1]), sys.argv[2]
    dosbox = require('dosbox', 'DOS test')
    with tempfile.TemporaryDirectory() as d:
        drive, home = os.path.join(d, 'c'), os.path.join(d, 'home')
        os.mkdir(drive)
        os.mkdir(home)
        for name in ('hello', 'upcase', 'readline'):
            assemble(quarl, os.path.join(examples, name + '.asm'), drive)
        with open(os.path.join(drive, 'NAME.IN'), 'wb') as f:
            f.write(b'Ada\r\n')
        batch = (['@echo off', 'hello >HELLO.OUT'] + exit_code('HELLO')
                 + ['upcase', 'ren UPCASE.TXT EMPTY.TXT'] + exit_code('EMPTY')
                 + ['upcase   ' + TAIL] + exit_code('UPCASE')
                 + ['readline <NAME.IN >READLINE.OUT'] + exit_code('READLINE') + ['exit'])
        with open(os.path.join(drive, 'RUN.BAT'), 'w', newline='') as f:
            f.write('\r\n'.join(batch) + '\r\n')
        conf = os.path.join(home, 'dosbox.conf')
        with open(conf, 'w') as f:
            f.write(CONFIG.format(drive=drive))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                   SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
        try:
            p = subprocess.run([dosbox, '-conf', conf, '-exit'], cwd=home, env=env,
                               capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            print('DOSBox did not end within 60 seconds')
            return 1
        if p.returncode != 0:
            print(f'DOSBox ended with status {p.returncode}\n{p.stdout}{p.stderr}')
            return 1
        upper = ''.join(chr(ord(c) - 32) if 'a' <= c <= 'z' else c for c in TAIL).encode()
        checks = [('hello: output', read(drive, 'HELLO.OUT'), b'Hello from quarl!\r\n'),
                  ('hello: exit code', read(drive, 'HELLO.RC'), b'0\r\n'),
                  ('upcase without a command line: UPCASE.TXT', read(drive, 'EMPTY.TXT'), b''),
                  ('upcase without a command line: exit code', read(drive, 'EMPTY.RC'), b'0\r\n'),
                  ('upcase: UPCASE.TXT', read(drive, 'UPCASE.TXT'), upper),
                  ('upcase: exit code', read(drive, 'UPCASE.RC'), b'%d\r\n' % len(upper)),
                  # INT 21h 0Ah from the redirected input: the echo of the line and its CR, then the greeting
                  ('readline: output', read(drive, 'READLINE.OUT'), b'Your name? Ada\r\r\nHello, Ada!\r\n'),
                  ('readline: exit code', read(drive, 'READLINE.RC'), b'3\r\n')]
        failed = 0
        for what, got, want in checks:
            if got != want:
                failed += 1
                print(f'FAIL {what}: got {got!r}, want {want!r}')
        if failed:
            print(f'DOSBox said:\n{p.stdout}{p.stderr}')
            return 1
    print('hello.com, upcase.com and readline.com ran under DOSBox as expected')
    return 0

if __name__ == '__main__':
    sys.exit(main())
