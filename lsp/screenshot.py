#!/usr/bin/env python3
"""Takes doc/neovim-lsp.png: Neovim in a detached tmux, on examples/hello.asm with a byte out
of range, showing the server's diagnostic and a hover; the pane is captured with its colours
(`tmux capture-pane -e -p`) and drawn with matplotlib. Also writes the capture as text.

    lsp/screenshot.py BUILD_DIR [OUT.png]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import matplotlib
matplotlib.use('Agg')
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Rectangle  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1])
out = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, 'doc', 'neovim-lsp.png'))
COLS, ROWS = 92, 24
socket = f'quarl-lsp-shot-{os.getpid()}'


def tmux(*args):
    return subprocess.run(['tmux', '-L', socket, *args], check=True, capture_output=True, text=True).stdout


def capture():
    d = tempfile.mkdtemp()
    try:
        lines = open(os.path.join(root, 'examples', 'hello.asm')).read().split('\n')
        at = max(i for i, l in enumerate(lines) if l.strip().startswith('INT 21h')) + 1
        lines.insert(at, '        DB 300                  ; a byte out of range')
        with open(os.path.join(d, 'hello.asm'), 'w') as f:
            f.write('\n'.join(lines))
        env = {'QUARL_LSP': os.path.join(build, 'lsp', 'quarl-lsp'), 'TERM': 'xterm-256color'}
        for x in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_CACHE_HOME'):
            env[x] = os.path.join(d, x.lower())
        init = os.path.join(root, 'lsp', 'tests', 'nvim_init.lua')
        command = ' '.join(f'{k}={v}' for k, v in env.items()) + \
            f' nvim -n -i NONE -u {init} -c "set number signcolumn=yes termguicolors" -c "hi NormalFloat guibg=#34344a guifg=#f0f0f0" hello.asm'
        tmux('new-session', '-d', '-x', str(COLS), '-y', str(ROWS), '-c', d, command)
        time.sleep(2.0)  # the server answers within milliseconds; Neovim draws on its own time
        row = next(i for i, l in enumerate(lines) if 'MOV DX,message' in l)
        tmux('send-keys', f'{row + 1}G', '0', 'f', 'm', 'l')
        tmux('send-keys', ':lua vim.lsp.buf.hover()', 'Enter')
        time.sleep(1.5)
        return tmux('capture-pane', '-e', '-p')
    finally:
        subprocess.run(['tmux', '-L', socket, 'kill-server'], capture_output=True)
        shutil.rmtree(d, ignore_errors=True)


BASE = ['#000000', '#cd0000', '#00cd00', '#cdcd00', '#0000ee', '#cd00cd', '#00cdcd', '#e5e5e5',
        '#7f7f7f', '#ff0000', '#00ff00', '#ffff00', '#5c5cff', '#ff00ff', '#00ffff', '#ffffff']


def color256(n):
    if n < 16:
        return BASE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return '#%02x%02x%02x' % (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    g = 8 + 10 * (n - 232)
    return '#%02x%02x%02x' % (g, g, g)


def cells(text):
    """The pane as rows of (character, foreground, background, bold)."""
    fg0, bg0 = '#e5e5e5', '#1c1c1c'
    rows = []
    for line in text.split('\n')[:ROWS]:
        fg, bg, bold, row = fg0, bg0, False, []
        for part in re.split(r'(\x1b\[[0-9;:]*m)', line):
            m = re.fullmatch(r'\x1b\[([0-9;:]*)m', part)
            if not m:
                row += [(ch, fg, bg, bold) for ch in part]
                continue
            codes = [int(c or 0) for c in re.split('[;:]', m.group(1))] or [0]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg, bg, bold = fg0, bg0, False
                elif c == 1:
                    bold = True
                elif c == 22:
                    bold = False
                elif 30 <= c <= 37 or 90 <= c <= 97:
                    fg = BASE[c - 30 if c < 90 else c - 82]
                elif 40 <= c <= 47 or 100 <= c <= 107:
                    bg = BASE[c - 40 if c < 100 else c - 92]
                elif c == 39:
                    fg = fg0
                elif c == 49:
                    bg = bg0
                elif c in (38, 48) and i + 1 < len(codes):
                    if codes[i + 1] == 5:
                        col, i = color256(codes[i + 2]), i + 2
                    else:
                        col, i = '#%02x%02x%02x' % tuple(codes[i + 2:i + 5]), i + 4
                    fg, bg = (col, bg) if c == 38 else (fg, col)
                i += 1
        rows.append(row)
    return rows, bg0


def draw(rows, bg0):
    w, h = 0.6, 1.25  # a cell, in font-size units
    fig = plt.figure(figsize=(COLS * w * 0.14, ROWS * h * 0.14), dpi=110)
    ax = fig.add_axes([0, 0, 1, 1])
    ax.set_xlim(0, COLS * w)
    ax.set_ylim(ROWS * h, 0)
    ax.axis('off')
    ax.add_patch(Rectangle((0, 0), COLS * w, ROWS * h, color=bg0))
    for y, row in enumerate(rows):
        for x, (ch, fg, bg, bold) in enumerate(row[:COLS]):
            if bg != bg0:
                ax.add_patch(Rectangle((x * w, y * h), w, h, color=bg, linewidth=0))
            if ch.strip():
                ax.text(x * w, y * h + h * 0.8, ch, color=fg, family='DejaVu Sans Mono', fontsize=10,
                        weight='bold' if bold else 'normal')
    fig.savefig(out, facecolor=bg0)


text = capture()
with open(os.path.splitext(out)[0] + '.txt', 'w') as f:
    f.write(re.sub(r'\x1b\[[0-9;:]*m', '', text))
draw(*cells(text))
print(out)
