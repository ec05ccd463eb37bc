#!/usr/bin/env python3
"""No file of src/ outside src/platform/ calls the system for what platform.h covers: no POSIX or
Windows header, and none of the calls that differ between them (or exist on one side only). A
call that compiles on both sides would still behave differently on Windows (stat's identities,
rename onto an existing file, a tmpfile in the drive's root), so the Windows build alone would not
catch it.

    platform_seam_check.py SRC
"""
import os, re, sys

src = sys.argv[1]
HEADERS = re.compile(r'^\s*#\s*include\s*<(unistd|fcntl|sched|signal|dirent|poll|pthread|termios|limits|io|'
                     r'windows|direct|sys/[a-z_]+)\.h>', re.M)
CALLS = re.compile(r'(?<![\w.>:])(?:std::)?(fmemopen|open_memstream|fopencookie|sched_getaffinity|mkstemp|tmpfile|'
                   r'realpath|readlink|lstat|fstat|stat|fileno|dup2|fdopen|ftruncate|unlink|rename|'
                   r'sigaction|sigprocmask|umask|fchmod|fchown|strcasestr|_setmode|_get_osfhandle)\s*\(')
# (open, read, write and close need <fcntl.h> or <unistd.h>, which the header check finds; names
# as common as these are also the project's own functions.)
problems = []
for root, _, files in os.walk(src):
    if os.path.relpath(root, src).split(os.sep)[0] == 'platform':
        continue
    for name in sorted(files):
        path = os.path.join(root, name)
        text = open(path, encoding='utf-8', errors='replace').read()
        # Comments say what a call would do; only code counts.
        code = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', '', text, flags=re.S)
        for m in HEADERS.finditer(code):
            problems.append(f'{path}: includes <{m.group(1)}.h>')
        for m in CALLS.finditer(code):
            line = code.count('\n', 0, m.start()) + 1
            problems.append(f'{path}:{line}: calls {m.group(1)}')
for p in problems:
    print(p)
print(f'platform seam: {len(problems)} calls of the system outside src/platform/')
sys.exit(1 if problems else 0)
