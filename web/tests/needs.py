"""What the playground's tests need: the programs (through tests/emulators.py's rule: a missing
one skips the test, or fails it where QUARL_REQUIRE_EMULATORS=1) and the files of the web build
and of `npm ci`, under the same rule."""
import os, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests'))
from emulators import cannot_run, require  # noqa: E402  (the programs' rule, shared with the emulator tests)


def require_file(path, what, test):
    """Ends the test as require() does when path (made by `what`) is missing."""
    if os.path.exists(path):
        return path
    cannot_run(f'{path} not found (made by {what})', test)


def require_web_build(web_build, source_root, test):
    """node, emcc and the built playground; returns the path of node."""
    node = require('node', test)
    require('emcc', test)
    require_file(os.path.join(source_root, 'web', 'node_modules', 'v86'), '`npm ci` in web/', test)
    require_file(os.path.join(web_build, 'web', 'site', 'quarl.wasm'), 'scripts/web --build-only', test)
    return node
