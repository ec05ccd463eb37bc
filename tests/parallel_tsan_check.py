#!/usr/bin/env python3
"""The parallel first reading under ThreadSanitizer: small programs of the benchmark's generators
(and the sources that put chunk boundaries in awkward places), each read by a ThreadSanitizer
build of quarl-small-chunks (chunks of 64 bytes) and of quarl on four threads, must assemble as
that build's quarl-reference does, with no report of ThreadSanitizer.

    parallel_tsan_check.py BUILD_DIR REPO

BUILD_DIR is a build configured with -DQUARL_TSAN=ON (.ci/run makes it).
"""
import os, subprocess, sys, tempfile

def programs(repo, d):
    sys.path.insert(0, os.path.join(repo, 'tests'))
    import differential_check
    gens = (('gen.py', ['--lines', '3000', '--seed', '7']), ('gen.py', ['--lines', '3000', '--subset', 'data']),
            ('gen_passes.py', ['--lines', '2000', '--depth', '4']),
            ('gen_labels.py', ['--lines', '3000', '--labels', '2000', '--seed', '3']))
    for script, args in gens:
        prefix = os.path.join(d, 'gen')
        subprocess.run([sys.executable, os.path.join(repo, 'bench', script), *args, '--out', prefix],
                       check=True, capture_output=True)
        yield f'bench/{script} {" ".join(args)}', open(prefix + '.asm', 'rb').read()
    yield from differential_check.awkward_sources()

def run(binary, options, d):
    com = os.path.join(d, 't.com')
    if os.path.exists(com):
        os.remove(com)
    env = dict(os.environ, TSAN_OPTIONS='halt_on_error=1:exitcode=66')
    p = subprocess.run([binary, *options, 't'], cwd=d, capture_output=True, timeout=300, env=env)
    return p.returncode, p.stdout, p.stderr, open(com, 'rb').read() if os.path.exists(com) else None

def main():
    build, repo = os.path.abspath(sys.argv[1]), sys.argv[2]
    reference = os.path.join(build, 'quarl-reference')
    passed = failed = 0
    with tempfile.TemporaryDirectory() as d:
        for where, src in programs(repo, d):
            with open(os.path.join(d, 't.asm'), 'wb') as f:
                f.write(src)
            for binary in ('quarl-small-chunks', 'quarl'):
                expected = run(reference, ['-j', '4'], d)
                got = run(os.path.join(build, binary), ['-j', '4'], d)
                if b'ThreadSanitizer' in got[2] or got[0] == 66:
                    print(f'FAIL {binary} {where}: ThreadSanitizer reported\n{got[2].decode(errors="replace")}')
                    failed += 1
                elif got != expected:
                    print(f'FAIL {binary} {where}: differs from quarl-reference')
                    failed += 1
                else:
                    passed += 1
    print(f'{passed} passed, {failed} failed')
    sys.exit(1 if failed else 0)

if __name__ == '__main__':
    main()
