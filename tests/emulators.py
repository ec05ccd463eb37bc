"""Helpers of the tests that run programs in an emulator. A missing emulator makes the test skip
(status 77, the tests' SKIP_RETURN_CODE), or fail where QUARL_REQUIRE_EMULATORS=1 says that every
emulator test must run, as in CI."""
import os, shutil, subprocess, sys

def cannot_run(why, test):
    """Ends the test that lacks what it needs (why says what): skipped, or failed in CI."""
    if os.environ.get('QUARL_REQUIRE_EMULATORS') == '1':
        print(f'{why} and QUARL_REQUIRE_EMULATORS=1: the {test} fails')
        sys.exit(1)
    print(f'{why}: the {test} is skipped')
    sys.exit(77)

def require(program, test):
    """Returns the path of program, or ends the test when it is not installed."""
    path = shutil.which(program)
    if path:
        return path
    cannot_run(f'{program} not found', test)

def assemble(quarl, source, folder):
    """Copies source into folder, assembles it there and returns the bytes of the image."""
    name = os.path.basename(source)[:-4]
    shutil.copy(source, folder)
    p = subprocess.run([quarl, name], cwd=folder, capture_output=True, text=True)
    if p.returncode != 0 or p.stderr:
        print(f'assembling {source} failed: exit {p.returncode}\n{p.stdout}{p.stderr}')
        sys.exit(1)
    with open(os.path.join(folder, name + '.com'), 'rb') as f:
        return f.read()
