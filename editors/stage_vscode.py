#!/usr/bin/env python3
"""Lays out the VS Code extension in the build folder, where vsce packs it and whence it is
installed, so that the build writes nothing into editors/vscode:

  stage_vscode.py SOURCE_DIR OUT_DIR VERSION LICENSE

The tracked files of SOURCE_DIR are copied, package.json with quarl's VERSION (as the three
numbers that VS Code reads), LICENSE beside them, and OUT_DIR/node_modules links to the npm
packages installed in SOURCE_DIR. The grammar, syntaxes/, is generated there by generate_syntax.py."""
import json
import os
import shutil
import sys

FILES = ('extension.js', 'language-configuration.json', 'README.md', '.vscodeignore', 'package-lock.json')


def main():
    source, out, version, licence = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    for name in FILES:
        shutil.copyfile(os.path.join(source, name), os.path.join(out, name))
    shutil.copyfile(licence, os.path.join(out, 'LICENSE'))
    with open(os.path.join(source, 'package.json')) as f:
        manifest = json.load(f)
    manifest['version'] = '.'.join((version.split('.') + ['0', '0'])[:3])
    with open(os.path.join(out, 'package.json'), 'w') as f:
        f.write(json.dumps(manifest, indent=2) + '\n')
    link = os.path.join(out, 'node_modules')
    modules = os.path.join(os.path.abspath(source), 'node_modules')
    if os.path.islink(link) and os.readlink(link) != modules:
        os.remove(link)
    if os.path.isdir(modules) and not os.path.lexists(link):
        os.symlink(modules, link)


if __name__ == '__main__':
    main()
