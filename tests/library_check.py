#!/usr/bin/env python3
"""The library against the command line: every case of tests/cases (one-argument form), the
examples with the options form's outputs (listing, map, hex formats, -X gnu, -Werror, a pass
limit), and every tenth case in the options form too. The command line runs in a folder of its
own for each; the library runs all of them in one process (lib_run), one after the other, which
also shows that a run leaves nothing behind for the next. Status, standard output, standard error,
image, listing and map must be the same.

    library_check.py QUARL LIB_RUN EXAMPLES CASES
"""
import os, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_cases  # noqa: E402

quarl, lib_run = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
examples, cases_dir = sys.argv[3], sys.argv[4]

OPTION_SETS = [
    ['-q', '-l', 't.lst', '-m', 't.map'],
    ['-X', 'gnu', '-p', '20', '-l', 'x/../t.lst'],
    ['-Werror', '-m', 't.map', '-o', 'image.bin'],
    ['-f', 'ihex', '-q'],
    ['-f', 'srec', '-l', 't.lst'],
    ['-p', '2', '-X', 'gnu', '-m', 't.map'],
]

jobs = []  # (label, source bytes, options)
for name in sorted(os.listdir(examples)):
    if name.endswith('.asm'):
        text = open(os.path.join(examples, name), 'rb').read()
        jobs.append((f'examples/{name}', text, []))
        for options in OPTION_SETS:
            jobs.append((f'examples/{name} {" ".join(options)}', text, options))
n = 0
for f in sorted(os.listdir(cases_dir)):
    if not f.endswith('.cases'):
        continue
    for case in run_cases.parse(os.path.join(cases_dir, f)):
        args = case['args']
        if not args or args[-1] not in ('t', 't.asm'):
            continue  # a case about a file the folder does not hold
        jobs.append((f'{case["where"]}: {case["name"]}', case['source'], args[:-1]))
        n += 1
        if n % 10 == 0 and not args[:-1]:
            options = OPTION_SETS[(n // 10) % len(OPTION_SETS)]
            jobs.append((f'{case["where"]}: {case["name"]} {" ".join(options)}', case['source'], options))

# Names given twice: the library compares them as paths written out, the command line asks the
# file system; in a folder that holds the source alone both must refuse the same ones.
NAMED_TWICE = [['-l', 'a.x', '-m', 'a.x'], ['-o', 't.asm'], ['-l', 't.asm'], ['-m', './t.asm', '-q'],
               ['-o', 'a.x', '-l', 'a.x'], ['-l', './a.x', '-m', 'a.x'], ['-l', 'x/../a.x', '-m', 'a.x'],
               ['-l', 'a.x', '-m', 'b.x'], ['-o', 't.com', '-X', 'gnu'], ['-l', 'x/a.x', '-m', 'a.x']]
for options in NAMED_TWICE:
    jobs.append((f'named twice: {" ".join(options)}', b'NOP\nDB 300\n', options))


def outputs_of(options):
    """Where the command line puts the image, the listing and the map for these options."""
    image, listing, map_ = 't.com', None, None
    for i, a in enumerate(options):
        if a == '-o': image = options[i + 1]
        if a == '-l': listing = options[i + 1]
        if a == '-m': map_ = options[i + 1]
    # The source is no output: a run that refuses to write over it leaves it as it was.
    return tuple(None if name and name.endswith('t.asm') else name for name in (image, listing, map_))


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except (FileNotFoundError, IsADirectoryError):
        return b''


failures = 0
with tempfile.TemporaryDirectory() as work:
    expected = []
    manifest = []
    for i, (label, source, options) in enumerate(jobs):
        d = os.path.join(work, str(i))
        os.makedirs(os.path.join(d, 'x'))
        with open(os.path.join(d, 't.asm'), 'wb') as f:
            f.write(source)
        p = subprocess.run([quarl] + options + ['t'], cwd=d, capture_output=True, timeout=120)
        image, listing, map_ = outputs_of(options)
        expected.append({'status': p.returncode % 256, 'stdout': p.stdout, 'stderr': p.stderr,
                         'image': read(os.path.join(d, image)) if image else b'',
                         'listing': read(os.path.join(d, listing)) if listing else b'',
                         'map': read(os.path.join(d, map_)) if map_ else b''})
        manifest.append('\t'.join([os.path.join(d, 't.asm'), 't', os.path.join(work, f'lib{i}')] + options))
    with open(os.path.join(work, 'jobs'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')
    # Once as the texts alone, once with the line records and symbols asked for as well.
    for how in ([], ['--records']):
        p = subprocess.run([lib_run] + how + [os.path.join(work, 'jobs')], capture_output=True, text=True,
                           timeout=600)
        if p.returncode != 0:
            print(f'FAIL lib_run {" ".join(how)}: status {p.returncode}\n{p.stderr}')
            sys.exit(1)
        for i, (label, source, options) in enumerate(jobs):
            got = {k: read(os.path.join(work, f'lib{i}.{k}')) for k in ('stdout', 'stderr', 'image', 'listing', 'map')}
            got['status'] = int(read(os.path.join(work, f'lib{i}.status')) or b'-1') % 256
            differ = [k for k in expected[i] if got[k] != expected[i][k]]
            if differ:
                failures += 1
                if failures <= 20:
                    print(f'FAIL {label} {" ".join(how)}: {", ".join(differ)} differ')
                    for k in differ:
                        print(f'    {k}: command line {str(expected[i][k])[:300]}\n'
                              f'    {" " * len(k)}  library      {str(got[k])[:300]}')

print(f'library: {2 * len(jobs) - failures} of {2 * len(jobs)} runs alike, with records and without')
sys.exit(1 if failures else 0)
