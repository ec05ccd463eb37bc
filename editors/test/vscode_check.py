"""The VS Code side of the editors' files: runs the Node checks (the grammar under vscode-textmate
and plain RegExp, the client) on the extension as the build lays it out, then checks what the
.vsix that the build packed with vsce holds (nothing is published).

  vscode_check.py EXTENSION_DIR GRAMMAR WORDS VSIX SOURCE...

The build packs VSIX where editors/vscode's npm packages were installed when it was configured
(`npm ci` there, as scripts/install-deps does with QUARL_WITH_EDITORS=1). Without node, or without
the packages or the .vsix, the test is skipped, and fails where QUARL_REQUIRE_EMULATORS=1."""
import json, os, re, subprocess, sys, zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests'))
import emulators  # noqa: E402


def cannot_run(why):
    emulators.cannot_run(why, 'editors test')


def main():
    extension_dir, grammar, words, vsix, *sources = sys.argv[1:]
    extension_dir = os.path.abspath(extension_dir)
    node = emulators.require('node', 'editors test')
    if not os.path.isfile(vsix) or not os.path.isdir(os.path.join(extension_dir, 'node_modules')):
        cannot_run(f'the build packed no {vsix}: run `npm ci --ignore-scripts` in editors/vscode '
                   '(QUARL_WITH_EDITORS=1 scripts/install-deps) and configure the build again')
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

    with zipfile.ZipFile(vsix) as z:
        names = set(z.namelist())
        manifest = json.loads(z.read('extension/package.json'))
        packed_grammar = z.read('extension/' + manifest['contributes']['grammars'][0]['path'].lstrip('./'))
    check('the manifest names the MIT licence and ships its text',
          manifest.get('license') == 'MIT' and 'extension/LICENSE.txt' in names,
          manifest.get('license', ''))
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
