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
    def __init__(self, name, exe, kind=None, cores=None, jobs=None):
        self.name, self.exe = name, exe
        self.kind = kind or name     # 'quarl' for every quarl build, else the peer's name
        self.cores = cores           # pinned to these cores (taskset -c), or None
        self.jobs = jobs             # passed as -j N, or None
        self.source = {'quarl': '.asm', 'fasm': '.fasm'}.get(self.kind, '.nasm')

    def command(self, prefix):
        """The command that assembles the program written at `prefix`, and its output file."""
        if self.kind == 'quarl':
            cmd = [self.exe] + (['-j', str(self.jobs)] if self.jobs is not None else []) + [prefix + '.asm']
            if self.cores:
                cmd = ['taskset', '-c', ','.join(map(str, self.cores))] + cmd
            return cmd, prefix + '.com'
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


def describe(t):
    if t.kind != 'quarl':
        return tool_version(t.name)
    if t.cores:
        return 'the first build pinned to cores %s (taskset -c)%s' % (
            ','.join(map(str, t.cores)), ', with -j %d' % t.jobs if t.jobs else '')
    if t.name == 'quarl':
        return 'Release build, every core'
    return t.exe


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


def quarl_takes_jobs(quarl, workdir):
    """True when this quarl build accepts `-j N` (the number of threads it may use)."""
    src = os.path.join(workdir, 'jobs_probe.asm')
    with open(src, 'w') as fh:
        fh.write('\tNOP\n')
    r = subprocess.run([quarl, '-j', '1', src], capture_output=True, text=True)
    return r.returncode == 0


def fmt_time(s):
    return '%.3f s' % s if s >= 0.1 else '%.1f ms' % (s * 1000)


def fmt_rate(lines, s):
    r = lines / s
    return '%.2f M' % (r / 1e6) if r >= 1e6 else '%.0f k' % (r / 1e3)


# The programs: (kind, labels). `mixed` is gen.py's instruction mix (or its data-only subset
# when this quarl cannot assemble the mix), `data` its data-only programs, `passes` the program
# of gen_passes.py that quarl settles in eight passes (quarl and FASM syntax only).
KINDS = ('mixed', 'data', 'passes')
SOURCES = {'mixed': ('.asm', '.nasm', '.fasm'), 'data': ('.asm', '.nasm', '.fasm'),
           'passes': ('.asm', '.fasm')}


def program_name(kind, mode):
    return '%s, %s names' % (kind, mode) if kind == 'mixed' else kind


def generate(kind, mode, size, seed, subset, prefix):
    """Writes the program (unless the work folder has it from an earlier run with the same
    settings) and returns the generator's summary as a dict."""
    if kind == 'passes':
        # One chain per thousand lines keeps the share of the chains' own lines the same at
        # every size.
        cmd = [os.path.join(HERE, 'gen_passes.py'), '--lines', str(size), '--seed', str(seed),
               '--chains', str(max(1, size // 1000))]
    else:
        cmd = [os.path.join(HERE, 'gen.py'), '--lines', str(size), '--seed', str(seed),
               '--labels', mode, '--subset', subset if kind == 'mixed' else 'data']
    cmd = [sys.executable] + cmd + ['--out', prefix]
    stamp = prefix + '.info'
    if os.path.exists(stamp) and all(os.path.exists(prefix + e) for e in SOURCES[kind]):
        with open(stamp) as fh:
            saved_cmd, _, out = fh.read().partition('\n')
        if saved_cmd == shlex.join(cmd):
            return dict(kv.split('=') for kv in out.split())
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    with open(stamp, 'w') as fh:
        fh.write(shlex.join(cmd) + '\n' + out)
    return dict(kv.split('=') for kv in out.split())


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--sizes', default='100000,1000000,4000000', help='program sizes in lines')
    ap.add_argument('--labels', default='sorted,random',
                    help='label naming modes of the mixed programs')
    ap.add_argument('--programs', default=','.join(KINDS),
                    help='program kinds to run: mixed (gen.py), data (gen.py --subset data), '
                         'passes (gen_passes.py, eight passes)')
    ap.add_argument('--cores', default='1,2,4',
                    help='also time quarl pinned to this many cores (taskset -c); empty: not')
    ap.add_argument('--runs', type=int, default=0,
                    help='timed runs per measurement (default: 10, 5, 3, 2 by size)')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--subset', choices=['auto', 'full', 'data'], default='auto',
                    help='contents of the mixed programs; auto: full unless this quarl cannot '
                         'assemble it')
    ap.add_argument('--quarl', help='quarl binary to time (default: build build-rel/quarl)')
    ap.add_argument('--also', action='append', default=[], metavar='NAME=PATH',
                    help='another quarl build to time beside it (e.g. before=/tmp/old/quarl); '
                         'may be given more than once')
    ap.add_argument('--peers-max-lines', default='', metavar='PEER=N,...',
                    help='run a peer only on programs of at most N lines (e.g. nasm=100000; '
                         'nasm=0 leaves it out)')
    ap.add_argument('--workdir', help='where programs and outputs go (default: a temp dir); '
                                      'programs already there from the same settings are kept')
    ap.add_argument('--results', default=os.path.join(HERE, 'RESULTS.md'))
    ap.add_argument('--json', default=os.path.join(HERE, 'results.json'),
                    help='where the measured figures go as JSON (bench/plot.py reads it)')
    ap.add_argument('--check', action='store_true',
                    help='only assemble and compare the outputs: no timing, no RESULTS.md')
    a = ap.parse_args()

    workdir = a.workdir or tempfile.mkdtemp(prefix='quarl-bench-')
    os.makedirs(workdir, exist_ok=True)
    quarl = os.path.abspath(a.quarl) if a.quarl else build_quarl()
    jobs = quarl_takes_jobs(quarl, workdir)
    # quarl reads a large source on as many threads as the cores it may run on suggest, so
    # neither the run on every core nor the pinned runs give it -j.
    tools = [Tool('quarl', quarl)]
    for pair in a.also:
        name, _, path = pair.partition('=')
        if not path:
            sys.exit('--also wants NAME=PATH, not %r' % pair)
        tools.append(Tool('quarl ' + name, os.path.abspath(path), 'quarl'))
    # Pinned runs: the first N cores this process may use.
    allowed = sorted(os.sched_getaffinity(0))
    for n in (int(c) for c in a.cores.split(',') if c):
        if n > len(allowed):
            print('note: only %d cores available; no run on %d' % (len(allowed), n))
            continue
        if not shutil.which('taskset'):
            print('note: taskset is not installed (util-linux); no pinned runs')
            break
        tools.append(Tool('quarl %d core%s' % (n, 's' if n > 1 else ''), quarl, 'quarl',
                          cores=allowed[:n]))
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

    subset = a.subset
    if subset == 'auto':
        subset = 'full' if quarl_handles_full(quarl, workdir) else 'data'
        if subset == 'data':
            print('note: this quarl cannot assemble the full programs yet; using data-only ones')

    sizes = [int(s) for s in a.sizes.split(',')]
    modes = a.labels.split(',')
    kinds = [k for k in a.programs.split(',') if k]
    for k in kinds:
        if k not in KINDS:
            sys.exit('--programs: unknown kind %r (known: %s)' % (k, ', '.join(KINDS)))
    programs = [(k, m) for k in kinds for m in (modes if k == 'mixed' else ['sorted'])]
    load_start = os.getloadavg()[0]
    rows = []          # one dict per (program, size, tool)
    checks = []        # one dict per program and size
    for size in sizes:
        runs = a.runs or (10 if size <= 10000 else 5 if size <= 100000 else 3 if size <= 1000000
                          else 2)
        for kind, mode in programs:
            prog = program_name(kind, mode)
            prefix = os.path.join(workdir, '%s%d_%s' % (kind, size, mode))
            info = generate(kind, mode, size, a.seed, subset, prefix)
            has = SOURCES[kind]
            if '.nasm' in has and any(t.name == 'gas' for t in tools) and (
                    not os.path.exists(prefix + '.s') or
                    os.path.getmtime(prefix + '.s') < os.path.getmtime(prefix + '.nasm')):
                sh([sys.executable, os.path.join(HERE, 'nasm2gas.py'), prefix])
            expected = int(info['bytes']) if 'bytes' in info else None
            print('%d lines, %s: %s' % (size, prog, ' '.join('%s=%s' % kv for kv in info.items())))
            outputs, passes = {}, None
            for t in tools:
                base = dict(size=size, program=prog, kind=kind, mode=mode, tool=t.name,
                            family=t.kind, cores=len(t.cores) if t.cores else None)
                if t.source not in has:
                    continue          # no text of this program in that assembler's syntax
                if size > max_lines.get(t.name, size):
                    rows.append(dict(base, skipped='over %d lines' % max_lines[t.name]))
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
                    why = (r.stderr or r.stdout)[-500:].strip()
                    print('  %s failed (exit %d): %s' % (t.name, r.returncode, why))
                    rows.append(dict(base, failed=True, why=why.split('\n')[-1][:200]))
                    continue
                with open(out, 'rb') as fh:
                    outputs[t.name] = fh.read()
                if a.check:
                    continue
                secs = time_runs(cmd, runs, 1, hyperfine, workdir)
                rss = max(measure_rss(cmd, workdir) for _ in range(2 if t.kind == 'quarl' else 1))
                rows.append(dict(base, secs=secs, rss=rss, bytes=len(outputs[t.name]),
                                 failed=False, runs=runs))
                print('  %-14s %10s  %9s lines/s  %7.1f MiB' %
                      (t.name, fmt_time(secs), fmt_rate(size, secs), rss / 1024))
            sizes_seen = {n: len(b) for n, b in outputs.items()}
            same_size = len(set(sizes_seen.values())) == 1 and (
                expected is None or expected in sizes_seen.values())
            ref = outputs.get('quarl') or next(iter(outputs.values()), b'')
            identical = [n for n, b in outputs.items() if b == ref]
            differ = [n for n in outputs if n not in identical]
            # Both label modes of one size are the same program under other names.
            first = next((c for c in checks if c['size'] == size and c['kind'] == kind and
                          c['mode'] != mode), None)
            if first and ref and first['ref'] != ref:
                differ.append('the %s-label variant' % first['mode'])
            checks.append(dict(size=size, program=prog, kind=kind, mode=mode, expected=expected,
                               sizes=sizes_seen, same_size=same_size, identical=identical,
                               differ=differ, passes=passes, info=info, ref=ref))
            for r in rows:
                if r['size'] == size and r['program'] == prog and 'secs' in r:
                    r['identical'] = r['tool'] in identical
            print('  sizes %s (generator: %s); identical: %s%s; quarl passes: %s' %
                  (sizes_seen, expected, ', '.join(identical),
                   '; DIFFERENT: ' + ', '.join(differ) if differ else '', passes))

    if not a.check:
        load = (load_start, os.getloadavg()[0])
        setup = dict(date=datetime.date.today().isoformat(), cores=os.cpu_count(),
                     cpu=cpu_model(), system=platform.system(), seed=a.seed, subset=subset,
                     hyperfine=bool(hyperfine), load=load, quarl_jobs_option=jobs,
                     peers_max_lines=max_lines, sizes=sizes,
                     programs=[program_name(k, m) for k, m in programs],
                     tools=[dict(name=t.name, family=t.kind, cores=len(t.cores) if t.cores
                                 else None, version=describe(t)) for t in tools])
        with open(a.json, 'w') as fh:
            json.dump(dict(setup=setup, rows=rows,
                           checks=[{k: v for k, v in c.items() if k != 'ref'} for c in checks]),
                      fh, indent=1)
            fh.write('\n')
        write_results(a.results, rows, checks, tools, setup)
        print('wrote %s and %s' % (a.results, a.json))
    bad = [c for c in checks if not c['same_size'] or c['differ']]
    return 1 if bad or any(r.get('failed') and r['family'] == 'quarl' for r in rows) else 0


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


def find_row(rows, tool, program, size):
    return next((r for r in rows if r['tool'] == tool and r['program'] == program and
                 r['size'] == size), None)


def write_results(path, rows, checks, tools, setup):
    sizes, programs = setup['sizes'], setup['programs']
    L = []
    L.append('# Benchmark results')
    L.append('')
    L.append('Made by `python3 bench/run.py` on %s: %d cores (`nproc`), %s, %s. The figures are '
             'also in `bench/results.json`, from which `bench/plot.py` draws the pictures.' %
             (setup['date'], setup['cores'], setup['cpu'], setup['system']))
    L.append('Tools: ' + '; '.join('%s (%s)' % (t.name, describe(t)) for t in tools) + '.')
    if any(t.cores for t in tools):
        L.append('The pinned runs differ from the others only in the cores the system may '
                 'schedule quarl on (`taskset -c`), from which it takes its number of threads.')
    for name, n in sorted(setup['peers_max_lines'].items()):
        L.append('%s was run only on the programs of at most %d lines (the larger ones are '
                 'marked "skipped").' % (name, n) if n > 0 else '%s was not run.' % name)
    L.append('Timing: %s; median wall-clock time; peak memory is the max RSS of the process.' %
             ('hyperfine, one warm-up run' if setup['hyperfine']
              else 'repeated runs, one warm-up run'))
    L.append('Load average (1 min) at the start and at the end of the run: %.1f and %.1f; other '
             'work on the machine makes the times noisier the higher it is.' % tuple(setup['load']))
    L.append('Programs (seed %d): "mixed" is bench/gen.py, %s; "data" is `gen.py --subset data` '
             '(data definitions, NOP, labels, EQU lines; two passes); "passes" is '
             'bench/gen_passes.py, which quarl settles in eight passes (quarl and FASM syntax '
             'only).' %
             (setup['seed'], 'MOV, ALU, INC/DEC, PUSH/POP, CALL/RET, JMP/Jcc, labels, data and '
              'EQU lines in 16-bit and 32-bit sections' if setup['subset'] == 'full'
              else 'DATA ONLY: this quarl build could not assemble the instruction mix yet'))
    L.append('')
    L.append('| lines | program | assembler | median time | µs/line | peak memory | output | '
             'quarl / fastest peer |')
    L.append('|---:|---|---|---:|---:|---:|---|---:|')
    for size in sizes:
        for prog in programs:
            group = [r for r in rows if r['size'] == size and r['program'] == prog]
            peers = [r for r in group if r['family'] != 'quarl' and 'secs' in r]
            fastest = min(peers, key=lambda r: r['secs']) if peers else None
            for r in group:
                lead = '| %d | %s | %s |' % (size, prog, r['tool'])
                if r.get('skipped'):
                    L.append(lead + ' skipped (%s) | | | | |' % r['skipped'])
                    continue
                if r.get('failed'):
                    L.append(lead + ' failed | | | %s | |' % r.get('why', '').replace('|', '/'))
                    continue
                out = '%d B, %s' % (r['bytes'], 'identical' if r.get('identical')
                                     else 'DIFFERENT')
                ratio = ''
                if r['family'] == 'quarl' and fastest:
                    ratio = '%.2f (vs %s)' % (r['secs'] / fastest['secs'], fastest['tool'])
                L.append(lead + ' %s | %.2f | %.1f MiB | %s | %s |' %
                         (fmt_time(r['secs']), r['secs'] / size * 1e6, r['rss'] / 1024, out,
                          ratio))
    L.append('')
    L.append('"identical" means byte for byte the same as quarl\'s output (or, where quarl failed,')
    L.append('as the first peer\'s). Every mixed and data program\'s expected size comes from the')
    L.append('generator, which lays the program out as it writes it:')
    L.append('')
    for c in checks:
        i = c['info']
        what = ', '.join('%s %s' % (i[k], k) for k in ('labels', 'jumps', 'chains') if k in i)
        L.append('- %d lines, %s (%s): %s%s; quarl took %s passes.' % (
            c['size'], c['program'], what,
            'expected %d bytes; ' % c['expected'] if c['expected'] is not None else '',
            'all outputs have the same size' if c['same_size'] else 'SIZES DIFFER: %s' % c['sizes'],
            c['passes']))
    L.append('')
    L.append('## Time per line')
    L.append('')
    L.append('Microseconds per source line, by program size (bench/time-per-line.svg draws them);')
    L.append('"sorted/random" is quarl\'s time with sorted label names (L000001, L000002, ...)')
    L.append('over its time with random ones.')
    L.append('')
    L.append('| program | assembler | ' + ' | '.join('%d lines' % s for s in sizes) + ' |')
    L.append('|---|---|' + '---:|' * len(sizes))
    for prog in programs:
        for t in tools:
            if t.cores:
                continue
            cells = []
            for s in sizes:
                r = find_row(rows, t.name, prog, s)
                cells.append('%.2f' % (r['secs'] / s * 1e6) if r and 'secs' in r else
                             'skipped' if r and r.get('skipped') else
                             'failed' if r and r.get('failed') else '-')
            if any(c != '-' for c in cells):
                L.append('| %s | %s | %s |' % (prog, t.name, ' | '.join(cells)))
    sorted_prog, random_prog = program_name('mixed', 'sorted'), program_name('mixed', 'random')
    if sorted_prog in programs and random_prog in programs:
        for t in tools:
            if t.kind != 'quarl' or t.cores:
                continue
            cells = []
            for s in sizes:
                a, b = find_row(rows, t.name, sorted_prog, s), find_row(rows, t.name, random_prog, s)
                cells.append('%.2f' % (a['secs'] / b['secs']) if a and b and 'secs' in a and
                             'secs' in b else '-')
            L.append('| mixed | %s sorted/random | %s |' % (t.name, ' | '.join(cells)))
    pinned = [t for t in tools if t.cores]
    if pinned:
        L.append('')
        L.append('## Cores')
        L.append('')
        L.append('quarl\'s median time with every core and pinned to fewer (bench/cores.svg):')
        L.append('')
        L.append('| program | lines | all cores (%d) | %s |' %
                 (setup['cores'], ' | '.join('%d' % len(t.cores) for t in pinned)))
        L.append('|---|---:|---:|' + '---:|' * len(pinned))
        for prog in programs:
            for s in sizes:
                cells = []
                for t in [tools[0]] + pinned:
                    r = find_row(rows, t.name, prog, s)
                    cells.append(fmt_time(r['secs']) if r and 'secs' in r else '-')
                L.append('| %s | %d | %s |' % (prog, s, ' | '.join(cells)))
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
