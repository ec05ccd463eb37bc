"""The VS Code side of the editors' files: runs the Node checks (the grammar under vscode-textmate
and plain RegExp, the client), then packs the extension into a .vsix with vsce (nothing is
published) and checks what the package holds.

  vscode_check.py EXTENSION_DIR GRAMMAR WORDS OUT_DIR SOURCE...

The npm packages of editors/vscode are installed there first (`npm ci`) where they are missing or
older than its package-lock.json. Without node and npm, or where that install fails, the test is
skipped, and fails where QUARL_REQUIRE_EMULATORS=1."""
import json, os, re, subprocess, sys, zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests'))
import emulators  # noqa: E402


def cannot_run(why):
    emulators.cannot_run(why, 'editors test')


def install_packages(extension_dir):
    """npm ci where node_modules is missing or older than the lock file. Install scripts are not
    run: packing needs none, and they would fetch programs for signing and keychains."""
    installed = os.path.join(extension_dir, 'node_modules', '.package-lock.json')
    lock = os.path.join(extension_dir, 'package-lock.json')
    if os.path.exists(installed) and os.path.getmtime(installed) >= os.path.getmtime(lock):
        return
    npm = emulators.require('npm', 'editors test')
    ci = subprocess.run([npm, 'ci', '--ignore-scripts', '--no-audit', '--no-fund'], cwd=extension_dir,
                        capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if ci.returncode != 0:
        cannot_run(f'npm ci in {extension_dir} failed:\n{ci.stdout}{ci.stderr}')


def main():
    extension_dir, grammar, words, out_dir, *sources = sys.argv[1:]
    extension_dir = os.path.abspath(extension_dir)
    node = emulators.require('node', 'editors test')
    install_packages(extension_dir)
    run = subprocess.run([node, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'run.js'),
                          extension_dir, grammar, words, *sources], capture_output=True, text=True)
    # The Node run's own count is added to the checks below.
    counts = re.search(r'^(\d+) passed, (\d+) failed\n', run.stdout, re.M)
    print(run.stdout.replace(counts[0], '') if counts else run.stdout + run.stderr, end='', flush=True)
    passed, failed = (int(counts[1]), int(counts[2])) if counts else (0, 1)
    if run.returncode != 0 and not failed:
        print(f'FAIL node exited with {run.returncode}: {run.stderr}')
        failed = 1

    def check(name, ok, detail=''):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print(f'FAIL {name}' + (f'\n  {detail}' if detail else ''))

    vsix = os.path.join(os.path.abspath(out_dir), 'quarl.vsix')
    if os.path.exists(vsix):
        os.remove(vsix)
    vsce = os.path.join(extension_dir, 'node_modules', '.bin', 'vsce')
    pack = subprocess.run([vsce, 'package', '--out', vsix], cwd=extension_dir, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    check('vsce packs the extension', pack.returncode == 0 and os.path.isfile(vsix), pack.stdout + pack.stderr)
    if os.path.isfile(vsix):
        with zipfile.ZipFile(vsix) as z:
            names = set(z.namelist())
            manifest = json.loads(z.read('extension/package.json'))
            packed_grammar = z.read('extension/' + manifest['contributes']['grammars'][0]['path'].lstrip('./'))
        with open(grammar, 'rb') as f:
            check('the package holds the grammar of this build', packed_grammar == f.read())
        needed = ['extension/extension.js', 'extension/language-configuration.json',
                  'extension/node_modules/vscode-languageclient/package.json']
        check('the package holds the client and what it loads', all(n in names for n in needed),
              ', '.join(n for n in needed if n not in names))
        dev = [n for n in names if re.match(r'extension/node_modules/(vscode-textmate|vscode-oniguruma|@vscode/vsce)/', n)]
        check('the package leaves out the packages of the tests', not dev, ', '.join(sorted(dev)[:3]))
    print(f'{passed} passed, {failed} failed')
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
