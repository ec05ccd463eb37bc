#!/usr/bin/env python3
"""Runs floppy_check.mjs in Node, where Node is installed: a missing Node skips the test, or
fails it under QUARL_REQUIRE_EMULATORS=1, like the emulators of the other tests."""
import os, subprocess, sys
sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests'))
from emulators import require

def main():
    python, loader = sys.argv[1], sys.argv[2]
    node = require('node', 'floppy.js test')
    return subprocess.run([node, os.path.join(HERE, 'floppy_check.mjs'), python, loader]).returncode

if __name__ == '__main__':
    sys.exit(main())
