#!/usr/bin/env python3
"""Draws the pictures of a benchmark run from the figures that bench/run.py wrote.

    python3 bench/plot.py                  # reads bench/results.json, writes two SVGs in bench/
    python3 bench/plot.py --json R.json --out DIR

- time-per-line.svg: microseconds per source line against program size, both on log scales,
  one panel per program, one line per assembler (quarl on all cores; the pinned runs are in the
  other picture);
- cores.svg: quarl's time against the number of cores it may run on, one line per program and
  size.

Needs matplotlib (Debian package python3-matplotlib). The SVGs carry no date or random ids, so
drawing the same figures twice gives the same files.
"""
import argparse
import json
import os
import sys

import matplotlib

matplotlib.use('svg')
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FormatStrFormatter, LogLocator, NullFormatter  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# One look per assembler, the same in every panel.
STYLE = {'quarl': ('tab:red', 'o'), 'fasm': ('tab:blue', 's'), 'yasm': ('tab:green', '^'),
         'nasm': ('tab:purple', 'v'), 'gas': ('tab:orange', 'D')}
OTHER_QUARL = [('tab:pink', 'x'), ('tab:brown', '+'), ('tab:gray', '*')]


def size_label(n):
    return '%gM' % (n / 1e6) if n >= 1000000 else '%gk' % (n / 1e3) if n >= 1000 else str(n)


def measured(rows, **want):
    return [r for r in rows if 'secs' in r and all(r.get(k) == v for k, v in want.items())]


def time_per_line(data, path):
    setup, rows = data['setup'], data['rows']
    programs = setup['programs']
    tools = [t['name'] for t in setup['tools'] if not t['cores']]
    fig, axes = plt.subplots(1, len(programs), figsize=(4.2 * len(programs), 4.2), sharey=True,
                             squeeze=False)
    extra = iter(OTHER_QUARL)
    looks = {}
    for name in tools:
        looks[name] = STYLE.get(name) or next(extra, ('black', '.'))
    for ax, prog in zip(axes[0], programs):
        for name in tools:
            pts = sorted((r['size'], r['secs'] / r['size'] * 1e6)
                         for r in measured(rows, tool=name, program=prog))
            if not pts:
                continue
            color, marker = looks[name]
            ax.plot([p[0] for p in pts], [p[1] for p in pts], color=color, marker=marker,
                    label=name, linewidth=2 if name == 'quarl' else 1.2)
        ax.set_xscale('log')
        ax.set_yscale('log')
        ax.set_xticks(setup['sizes'])
        ax.set_xticklabels([size_label(n) for n in setup['sizes']])
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.yaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.yaxis.set_major_formatter(FormatStrFormatter('%g'))
        ax.yaxis.set_minor_formatter(NullFormatter())
        ax.set_title(prog)
        ax.set_xlabel('program size (lines)')
        ax.grid(True, which='both', alpha=0.3)
    axes[0][0].set_ylabel('time per line (µs)')
    handles, labels = [], []
    for ax in axes[0]:
        for h, lab in zip(*ax.get_legend_handles_labels()):
            if lab not in labels:
                handles.append(h)
                labels.append(lab)
    fig.legend(handles, labels, loc='lower center', ncol=len(labels), frameon=False)
    fig.suptitle('Time per source line (median wall-clock time, log scales)')
    fig.tight_layout(rect=(0, 0.08, 1, 1))
    save(fig, path)


def cores(data, path):
    setup, rows = data['setup'], data['rows']
    pinned = sorted({r['cores'] for r in rows if r.get('family') == 'quarl' and r.get('cores')})
    if not pinned:
        return False
    every = setup['cores']
    fig, ax = plt.subplots(figsize=(8.4, 4.6))
    # A colour per program, a line style per size.
    colours = ['tab:red', 'tab:blue', 'tab:green', 'tab:purple', 'tab:orange', 'tab:brown']
    styles = ['-', '--', ':', '-.']
    for pi, prog in enumerate(setup['programs']):
        for si, size in enumerate(setup['sizes']):
            pts = []
            for r in measured(rows, program=prog, size=size, family='quarl'):
                if r['tool'] == 'quarl':
                    pts.append((every, r['secs']))
                elif r.get('cores'):
                    pts.append((r['cores'], r['secs']))
            if len(pts) > 1:
                pts.sort()
                ax.plot([p[0] for p in pts], [p[1] for p in pts], marker='o', markersize=4,
                        color=colours[pi % len(colours)], linestyle=styles[si % len(styles)],
                        label='%s, %s lines' % (prog, size_label(size)))
    ax.set_xscale('log', base=2)
    ax.set_yscale('log')
    ticks = pinned + [every]
    ax.set_xticks(ticks)
    ax.set_xticklabels([str(t) if t != every else '%d (all)' % t for t in ticks])
    ax.xaxis.set_minor_formatter(NullFormatter())
    ax.yaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    ax.yaxis.set_major_formatter(FormatStrFormatter('%g'))
    ax.yaxis.set_minor_formatter(NullFormatter())
    ax.set_xlabel('cores quarl may run on (taskset -c)')
    ax.set_ylabel('median time (s)')
    ax.set_title('quarl: time against cores')
    ax.grid(True, which='both', alpha=0.3)
    ax.legend(fontsize='x-small', loc='center left', bbox_to_anchor=(1.01, 0.5), frameon=False)
    fig.tight_layout()
    save(fig, path)
    return True


def save(fig, path):
    # Fixed ids and no date: the file changes only when the figures do.
    plt.rcParams['svg.hashsalt'] = 'quarl-bench'
    fig.savefig(path, format='svg', metadata={'Date': None, 'Creator': 'bench/plot.py'})
    plt.close(fig)
    print('wrote ' + path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--json', default=os.path.join(HERE, 'results.json'))
    ap.add_argument('--out', default=HERE, help='folder for the SVGs')
    a = ap.parse_args()
    with open(a.json) as fh:
        data = json.load(fh)
    os.makedirs(a.out, exist_ok=True)
    time_per_line(data, os.path.join(a.out, 'time-per-line.svg'))
    if not cores(data, os.path.join(a.out, 'cores.svg')):
        print('no pinned quarl runs in %s: no cores.svg' % a.json)
    return 0


if __name__ == '__main__':
    sys.exit(main())
