#!/usr/bin/env python3
"""Times quarl against the peer assemblers that are installed (NASM, YASM, FASM, GNU as) on
generated programs, checks that every assembler writes the same bytes, and writes
bench/RESULTS.md.

    python3 bench/run.py                       # 10k, 100k and 1M lines, sorted and random labels
    python3 bench/run.py --sizes 10000 --runs 3
    python3 bench/run.py --quarl NEW --also before=OLD --peers-max-lines nasm=100000

It installs nothing: quarl is built here (Release, in build-rel/), the peers and hyperfine are
used when they are on PATH (Debian packages nasm, yasm, fasm, binutils, hyperfine; GNU as reads
the translation that nasm2gas.py makes of the NASM text). Without hyperfine the
runs are timed here. Peak memory (max RSS) is measured on separate runs through GNU time
(/usr/bin/time, Debian package time).
"""
import argparse
import datetime
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FASM_MEMORY_KB = 1 << 20   # FASM's fixed work area; its default of 16 MiB is too small for 1M lines


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build_quarl():
    build = os.path.join(ROOT, 'build-rel')
    sh(['cmake', '-S', ROOT, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release'],
       stdout=subprocess.DEVNULL)
    sh(['ninja', '-C', build, 'quarl'], stdout=subprocess.DEVNULL)
    return os.path.join(build, 'quarl')


def tool_version(name):
    try:
        if name == 'gas':
            out = subprocess.run(['as', '--version'], capture_output=True, text=True).stdout
            return out.split('\n')[0].strip() + ', with ld and objcopy'
        if name == 'fasm':
            out = subprocess.run(['fasm'], capture_output=True, text=True).stdout
            return out.split('\n')[0].strip()
        flag = '-v' if name == 'nasm' else '--version'
        out = subprocess.run([name, flag], capture_output=True, text=True).stdout
        return out.split('\n')[0].strip()
    except OSError:
        return '?'


class Tool:
    def __init__(self, name, exe, kind=None):
        self.name, self.exe = name, exe
        self.kind = kind or name     # 'quarl' for every quarl build, else the peer's name

    def command(self, prefix):
        """The command that assembles the program written at `prefix`, and its output file."""
        if self.kind == 'quarl':
            return [self.exe, prefix + '.asm'], prefix + '.com'
        if self.name in ('nasm', 'yasm'):
            out = prefix + '.' + self.name + '.bin'
            return [self.exe, '-f', 'bin', prefix + '.nasm', '-o', out], out
        if self.name == 'gas':
            # GNU as writes an object file: the linker lays the sections out, objcopy writes the
            # flat image. The three steps are timed together.
            out = prefix + '.gas.bin'
            steps = [['as', '--32', '-o', prefix + '.o', prefix + '.s'],
                     ['ld', '--no-warn-rwx-segments', '-m', 'elf_i386', '-T', prefix + '.ld',
                      '-o', prefix + '.elf', prefix + '.o'],
                     ['objcopy', '-O', 'binary', prefix + '.elf', out]]
            return ['sh', '-c', ' && '.join(shlex.join(c) for c in steps)], out
        out = prefix + '.fasm.bin'
        return [self.exe, '-m', str(FASM_MEMORY_KB), prefix + '.fasm', out], out


GNU_TIME = '/usr/bin/time'


def measure_rss(cmd, workdir):
    """Max RSS (KiB) of one run. GNU time reports it for a child that it forks itself; a child
    forked from this Python process would count Python's own pages as well."""
    if os.access(GNU_TIME, os.X_OK):
        out = os.path.join(workdir, 'rss.txt')
        subprocess.run([GNU_TIME, '-f', '%M', '-o', out] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as fh:
            return int(fh.read().split()[-1])
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    return ru.ru_maxrss


def time_runs(cmd, runs, warmup, hyperfine, workdir):
    """Median wall-clock seconds over `runs` runs."""
    if hyperfine:
        js = os.path.join(workdir, 'hyperfine.json')
        r = subprocess.run([hyperfine, '-N', '--warmup', str(warmup), '--runs', str(runs),
                            '--export-json', js, '--style', 'none', shlex.join(cmd)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            sys.exit('hyperfine failed on %s:\n%s' % (' '.join(cmd), r.stderr))
        with open(js) as fh:
            return json.load(fh)['results'][0]['median']
    for _ in range(warmup):
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def quarl_handles_full(quarl, workdir):
    """True when this quarl build assembles the full generated program (the instruction families
    may not all be there yet); otherwise the benchmark falls back to the data-only programs."""
    prefix = os.path.join(workdir, 'probe')
    sh([sys.executable, os.path.join(HERE, 'gen.py'), '--lines', '3000', '--seed', '99',
        '--out', prefix], stdout=subprocess.DEVNULL)
    r = subprocess.run([quarl, prefix + '.asm'], capture_output=True, text=True)
    return r.returncode == 0 and 'Warning messages:  0' in r.stdout


def fmt_time(s):
    return '%.3f s' % s if s >= 0.1 else '%.1f ms' % (s * 1000)


def fmt_rate(lines, s):
    r = lines / s
    return '%.2f M' % (r / 1e6) if r >= 1e6 else '%.0f k' % (r / 1e3)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--sizes', default='10000,100000,1000000', help='program sizes in lines')
    ap.add_argument('--labels', default='sorted,random', help='label naming modes to run')
    ap.add_argument('--runs', type=int, default=0,
                    help='timed runs per measurement (default: 10, 5, 3 by size)')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--subset', choices=['auto', 'full', 'data'], default='auto',
                    help='program contents; auto: full unless this quarl cannot assemble it')
    ap.add_argument('--quarl', help='quarl binary to time (default: build build-rel/quarl)')
    ap.add_argument('--also', action='append', default=[], metavar='NAME=PATH',
                    help='another quarl build to time beside it (e.g. before=/tmp/old/quarl); '
                         'may be given more than once')
    ap.add_argument('--peers-max-lines', default='', metavar='PEER=N,...',
                    help='run a peer only on programs of at most N lines (e.g. nasm=100000; '
                         'nasm=0 leaves it out)')
    ap.add_argument('--workdir', help='where programs and outputs go (default: a temp dir)')
    ap.add_argument('--results', default=os.path.join(HERE, 'RESULTS.md'))
    ap.add_argument('--check', action='store_true',
                    help='only assemble and compare the outputs: no timing, no RESULTS.md')
    a = ap.parse_args()

    quarl = os.path.abspath(a.quarl) if a.quarl else build_quarl()
    tools = [Tool('quarl', quarl)]
    for pair in a.also:
        name, _, path = pair.partition('=')
        if not path:
            sys.exit('--also wants NAME=PATH, not %r' % pair)
        tools.append(Tool('quarl ' + name, os.path.abspath(path), 'quarl'))
    max_lines = {}
    for pair in filter(None, a.peers_max_lines.split(',')):
        name, _, n = pair.partition('=')
        max_lines[name] = int(n)
    for name in ('nasm', 'yasm', 'fasm', 'gas'):
        if name == 'gas':
            # The programs are translated from the NASM text by nasm2gas.py.
            exe = all(shutil.which(t) for t in ('as', 'ld', 'objcopy')) and 'as'
            name_pkg = 'binutils'
        else:
            exe = shutil.which(name)
            name_pkg = name
        if exe and name in max_lines and max_lines[name] <= 0:
            continue
        if exe:
            tools.append(Tool(name, exe))
        else:
            print('note: %s is not installed (apt-get install -y %s); skipped' % (name, name_pkg))
    hyperfine = shutil.which('hyperfine')
    if not hyperfine:
        print('note: hyperfine is not installed; timing the runs here')

    workdir = a.workdir or tempfile.mkdtemp(prefix='quarl-bench-')
    os.makedirs(workdir, exist_ok=True)
    subset = a.subset
    if subset == 'auto':
        subset = 'full' if quarl_handles_full(quarl, workdir) else 'data'
        if subset == 'data':
            print('note: this quarl cannot assemble the full programs yet; using data-only ones')

    sizes = [int(s) for s in a.sizes.split(',')]
    modes = a.labels.split(',')
    load_start = os.getloadavg()[0]
    rows = []          # one dict per (size, labels, tool)
    checks = []        # one line per program
    for size in sizes:
        runs = a.runs or (10 if size <= 10000 else 5 if size <= 100000 else 3)
        for mode in modes:
            prefix = os.path.join(workdir, 'p%d_%s' % (size, mode))
            gen = subprocess.run([sys.executable, os.path.join(HERE, 'gen.py'), '--lines',
                                  str(size), '--seed', str(a.seed), '--labels', mode,
                                  '--subset', subset, '--out', prefix],
                                 check=True, capture_output=True, text=True).stdout
            info = dict(kv.split('=') for kv in gen.split())
            if any(t.name == 'gas' for t in tools):
                sh([sys.executable, os.path.join(HERE, 'nasm2gas.py'), prefix])
            expected = int(info['bytes'])
            print('%d lines, %s labels: %s' % (size, mode, gen.strip()))
            outputs, passes = {}, None
            for t in tools:
                if size > max_lines.get(t.name, size):
                    continue
                cmd, out = t.command(prefix)
                if os.path.exists(out):
                    os.remove(out)
                r = subprocess.run(cmd, capture_output=True, text=True, errors='replace')
                ok = r.returncode == 0 and os.path.exists(out)
                if t.kind == 'quarl':
                    m = re.search(r'Passes:\s+(\d+)( \(still\))?', r.stdout)
                    got = m.group(1) + (m.group(2) or '') if m else '?'
                    if passes is not None and got != passes:
                        print('  %s reports %s passes, quarl %s' % (t.name, got, passes))
                    passes = passes or got
                    w = re.search(r'Warning messages:\s+(\d+)', r.stdout)
                    if w and w.group(1) != '0':
                        print('  quarl warnings:\n' + r.stderr[:2000])
                if not ok:
                    print('  %s failed (exit %d): %s' % (t.name, r.returncode,
                                                        (r.stderr or r.stdout)[-500:].strip()))
                    rows.append(dict(size=size, mode=mode, tool=t.name, failed=True))
                    continue
                with open(out, 'rb') as fh:
                    outputs[t.name] = fh.read()
                if a.check:
                    continue
                secs = time_runs(cmd, runs, 1, hyperfine, workdir)
                rss = max(measure_rss(cmd, workdir) for _ in range(2))
                rows.append(dict(size=size, mode=mode, tool=t.name, secs=secs, rss=rss,
                                 bytes=len(outputs[t.name]), failed=False))
                print('  %-6s %10s  %9s lines/s  %7.1f MiB' %
                      (t.name, fmt_time(secs), fmt_rate(size, secs), rss / 1024))
            sizes_seen = {n: len(b) for n, b in outputs.items()}
            same_size = len(set(sizes_seen.values())) == 1 and expected in sizes_seen.values()
            ref = outputs.get('quarl') or next(iter(outputs.values()), b'')
            identical = [n for n, b in outputs.items() if b == ref]
            differ = [n for n in outputs if n not in identical]
            checks.append(dict(size=size, mode=mode, expected=expected, sizes=sizes_seen,
                               same_size=same_size, identical=identical, differ=differ,
                               passes=passes, labels=info['labels'], jumps=info['jumps']))
            # Both label modes of one size are the same program under other names.
            first = next((c for c in checks if c['size'] == size and c['mode'] != mode), None)
            if first and ref and first['ref'] != ref:
                differ.append('the %s-label variant' % first['mode'])
            checks[-1]['ref'] = ref
            print('  sizes %s (generator: %d); identical: %s%s; quarl passes: %s' %
                  (sizes_seen, expected, ', '.join(identical),
                   '; DIFFERENT: ' + ', '.join(differ) if differ else '', passes))

    if not a.check:
        load = (load_start, os.getloadavg()[0])
        write_results(a.results, rows, checks, tools, subset, sizes, modes, a.seed,
                      bool(hyperfine), load, max_lines)
        print('wrote ' + a.results)
    bad = [c for c in checks if not c['same_size'] or c['differ']]
    return 1 if bad or any(r['failed'] for r in rows) else 0


PASSES_NOTE = """\
quarl runs the whole source again until no label keeps moving, then once more to write the
output. A jump without a distance keyword takes the short form when its target is within reach
in the pass at hand, and a label not yet defined reads 0 in the first pass. The generated
programs write every forward jump within reach as SHORT and give every other forward jump a
target more than 127 bytes ahead (and never put one in the first 140 bytes of a section, where a
target that still reads 0 would look close), so every jump has its final size from the first
pass on. The first pass then defines every label with its final value (labels used before their
definition still mark it unsettled), the second pass confirms them, and the third writes the
output: three passes, or two for a program without forward references, as listed above."""


def cpu_model():
    try:
        for line in open('/proc/cpuinfo'):
            if line.startswith('model name'):
                return line.split(':', 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or '?'


def write_results(path, rows, checks, tools, subset, sizes, modes, seed, hyperfine, load,
                  max_lines=None):
    L = []
    L.append('# Benchmark results')
    L.append('')
    L.append('Made by `python3 bench/run.py` on %s: %d cores (`nproc`), %s, %s.' %
             (datetime.date.today().isoformat(), os.cpu_count(), cpu_model(), platform.system()))
    def what(t):
        if t.kind != 'quarl':
            return tool_version(t.name)
        return 'Release build' if t.name == 'quarl' else t.exe
    L.append('Tools: ' + '; '.join('%s (%s)' % (t.name, what(t)) for t in tools) + '.')
    for name, n in sorted((max_lines or {}).items()):
        L.append('%s was run only on the programs of at most %d lines.' % (name, n) if n > 0
                 else '%s was not run.' % name)
    L.append('Timing: %s; median wall-clock time; peak memory is the max RSS of the process.' %
             ('hyperfine, one warm-up run' if hyperfine else 'repeated runs, one warm-up run'))
    L.append('Load average (1 min) at the start and at the end of the run: %.1f and %.1f; other '
             'work on the machine makes the times noisier the higher it is.' % load)
    L.append('Programs: bench/gen.py, seed %d, %s.' %
             (seed, 'MOV, ALU, INC/DEC, PUSH/POP, CALL/RET, JMP/Jcc, labels, data and EQU lines '
              'in 16-bit and 32-bit sections' if subset == 'full'
              else 'DATA ONLY (data definitions, NOP, labels, EQU): this quarl build could not '
              'assemble the instruction mix yet'))
    L.append('')
    L.append('| lines | labels | assembler | median time | lines/s | peak memory | output | '
             'quarl / fastest peer |')
    L.append('|---:|---|---|---:|---:|---:|---|---:|')
    for size in sizes:
        for mode in modes:
            group = [r for r in rows if r['size'] == size and r['mode'] == mode]
            peers = [r for r in group if not r['tool'].startswith('quarl') and not r['failed']]
            q = next((r for r in group if r['tool'] == 'quarl' and not r['failed']), None)
            fastest = min(peers, key=lambda r: r['secs']) if peers else None
            chk = next(c for c in checks if c['size'] == size and c['mode'] == mode)
            for r in group:
                if r['failed']:
                    L.append('| %d | %s | %s | failed | | | | |' % (size, mode, r['tool']))
                    continue
                out = '%d B, %s' % (r['bytes'], 'identical' if r['tool'] in chk['identical']
                                     else 'DIFFERENT')
                ratio = ''
                if r['tool'].startswith('quarl') and fastest:
                    ratio = '%.2f (vs %s)' % (r['secs'] / fastest['secs'], fastest['tool'])
                L.append('| %d | %s | %s | %s | %s | %.1f MiB | %s | %s |' %
                         (size, mode, r['tool'], fmt_time(r['secs']), fmt_rate(size, r['secs']),
                          r['rss'] / 1024, out, ratio))
    L.append('')
    L.append('"identical" means byte for byte the same as quarl\'s output (or, where quarl failed,')
    L.append('as the first peer\'s). Every program\'s expected size comes from the generator, which')
    L.append('lays the program out as it writes it:')
    L.append('')
    for c in checks:
        L.append('- %d lines, %s labels (%s labels, %s jumps): expected %d bytes; %s; quarl took '
                 '%s passes.' % (c['size'], c['mode'], c['labels'], c['jumps'], c['expected'],
                                 'all outputs have that size' if c['same_size']
                                 else 'SIZES DIFFER: %s' % c['sizes'], c['passes']))
    L.append('')
    L.append('## Time per line')
    L.append('')
    L.append('Microseconds per source line, by program size; "sorted/random" is the time with')
    L.append('sorted label names (L000001, L000002, ...) over the time with random names.')
    L.append('')
    head = '| assembler | labels | ' + ' | '.join('%d lines' % s for s in sizes) + ' |'
    L.append(head)
    L.append('|---|---|' + '---:|' * len(sizes))
    for t in tools:
        for mode in modes:
            cells = []
            for s in sizes:
                r = next((r for r in rows if r['tool'] == t.name and r['size'] == s and
                          r['mode'] == mode and not r['failed']), None)
                cells.append('%.2f' % (r['secs'] / s * 1e6) if r else '-')
            L.append('| %s | %s | %s |' % (t.name, mode, ' | '.join(cells)))
        if 'sorted' in modes and 'random' in modes:
            cells = []
            for s in sizes:
                rs = [next((r for r in rows if r['tool'] == t.name and r['size'] == s and
                            r['mode'] == m and not r['failed']), None) for m in ('sorted', 'random')]
                cells.append('%.2f' % (rs[0]['secs'] / rs[1]['secs']) if all(rs) else '-')
            L.append('| %s | sorted/random | %s |' % (t.name, ' | '.join(cells)))
    L.append('')
    L.append('## Passes')
    L.append('')
    L.append(PASSES_NOTE)
    # The record of optimisations is written by hand; a new run keeps it.
    if os.path.exists(path):
        old = open(path).read()
        at = old.find('\n## Optimisations')
        if at >= 0:
            L.append(old[at:].rstrip('\n'))
    with open(path, 'w') as fh:
        fh.write('\n'.join(L) + '\n')


if __name__ == '__main__':
    sys.exit(main())
