"""The generated Vim files in a real Vim: one `vim -es -u NONE` run that takes the generated folder
into 'runtimepath', opens the examples and the sample, and reports the file type of each and the
syntax group (synIDattr(synID(l, c, 1), 'name')) at the places the table below names.

  vim_check.py VIM_DIR EXAMPLES_DIR SAMPLE

Without vim the test is skipped, and fails where QUARL_REQUIRE_EMULATORS=1."""
import json, os, subprocess, sys, tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests'))
import emulators  # noqa: E402

# (file, a text that occurs once in the file, where the place is in that text, the group there;
# '' for none). The file names 'sample' and 'examples/NAME' are resolved below.
PLACES = [
    ('examples/hello.asm', 'start:  MOV', 'start', 'quarlLabel'),
    ('examples/hello.asm', 'start:  MOV', 'MOV', 'quarlMnemonic'),
    ('examples/hello.asm', 'MOV DX,message', 'DX', 'quarlRegister'),
    ('examples/hello.asm', 'MOV DX,message', 'message', ''),
    ('examples/hello.asm', '; DOS: write string', 'write', 'quarlComment'),
    ('examples/hello.asm', "'Hello from quarl!'", 'quarl', 'quarlString'),
    ('examples/hello.asm', 'MOV AX,4C00h', '4C00h', 'quarlHex'),
    ('examples/hello.asm', '.OFFSET 100h', '.OFFSET', 'quarlDirective'),
    ('examples/hello.asm', '.OFFSET 100h', 'SET', 'quarlDirective'),
    ('examples/hello.asm', 'CR      EQU', 'CR', 'quarlMacroName'),
    ('examples/hello.asm', 'CR      EQU', 'EQU', 'quarlData'),
    ('examples/hello.asm', 'message DB', 'message', 'quarlDataName'),
    ('examples/hello.asm', 'message DB', 'DB', 'quarlData'),
    ('examples/vector.asm', '.USE32', 'USE32', 'quarlDirective'),
    ('examples/vector.asm', 'FADDP ST(1),ST\n        FLD DWORD PTR [ESI+8]', 'ST', 'quarlRegister'),
    ('examples/vector.asm', 'MOVQ MM0,[ESI]', 'MM0', 'quarlRegister'),
    ('examples/pmode.asm', 'MOV AL,#fin', '#fin', 'quarlFileOffset'),
    ('sample', '1010b', '1010b', 'quarlBinary'),
    ('sample', '17o +', '17o', 'quarlOctal'),
    ('sample', '08o', '08', 'quarlDecimal'),
    ('sample', '08o', 'o', ''),
    ('sample', '17q', '17', 'quarlDecimal'),
    ('sample', '17q', 'q', ''),
    ('sample', '1e5h', '1e5h', 'quarlHex'),
    ('sample', '+ FFh', 'FFh', ''),
    ('sample', '0x10', 'x10', ''),
    ('sample', '$10', '10', ''),
    ('sample', '1.5E-3', 'E-3', 'quarlFloat'),
    ('sample', ' 2.,', '2.', 'quarlFloat'),
    ('sample', '???', '???', 'quarlUndefined'),
    ('sample', 'leave16', 'leave16', ''),
    ('sample', 'rep movsb', 'rep', 'quarlPrefix'),
    ('sample', 'rep movsb', 'movsb', 'quarlMnemonic'),
    ('sample', 'first: second:', 'second', 'quarlLabel'),
    ('sample', 'again:REPNE', 'again', 'quarlLabel'),
    ('sample', 'again:REPNE', 'REPNE', 'quarlPrefix'),
    ('sample', 'ES:[BX', 'ES', 'quarlRegister'),
    ('sample', 'WORD PTR ES', 'PTR', 'quarlSize'),
    ('sample', 'SEG(table', 'SEG', 'quarlOperator'),
    ('sample', 'SEG(table', 'table', ''),
    ('sample', '. use16', '. use16', 'quarlDirective'),
    ('sample', '. END', 'END', 'quarlDirective'),
    ('sample', "'a;b'", ';', 'quarlString'),
    ('sample', 'closing apostrophe ; not', ';', 'quarlString'),
    ('sample', '1 << 3', '<<', 'quarlArithmetic'),
    ('sample', '"double"', '"', 'quarlIllegal'),
    ('sample', '"double"', 'double', ''),
    ('sample', '4 DUP', 'DUP', 'quarlData'),
]
# (file name, its text or None for the sample, the file type Vim should give it)
FILE_TYPES = [
    ('sample.qasm', None, 'quarl'),
    ('dotted.asm', '; a quarl program\n        .use32\n        RET\n', 'quarl'),
    ('other.asm', 'section .text\nglobal _start\n_start: mov eax, 1\n', 'asm'),
]


def vim_string(s):
    return "'" + s.replace("'", "''") + "'"


def main():
    vim_dir, examples, sample = sys.argv[1:]
    vim = emulators.require('vim', 'Vim syntax test')
    base = os.path.dirname(os.path.abspath(examples))
    files = {'sample': sample}
    places = []
    for name, text, at, group in PLACES:
        path = files.get(name) or os.path.join(base, name)
        with open(path, encoding='latin-1') as f:
            whole = f.read()
        if whole.count(text) != 1:
            sys.exit(f'{name}: {text!r} occurs {whole.count(text)} times')
        offset = whole.index(text) + text.index(at)
        line = whole.count('\n', 0, offset) + 1
        column = offset - (whole.rfind('\n', 0, offset) + 1) + 1
        places.append((path, line, column, f'{name} {text!r} at {at!r}', group))
    with tempfile.TemporaryDirectory() as tmp:
        typed = []
        for name, text, want in FILE_TYPES:
            path = os.path.join(tmp, name)
            with open(path, 'w') as f:
                f.write(open(sample).read() if text is None else text)
            typed.append((path, want))
        out = os.path.join(tmp, 'out.json')
        script = [f'set runtimepath^={vim_dir}', 'filetype on', 'syntax on', 'let g:out = []']
        for path, _ in typed:
            script += [f'edit {path}', "call add(g:out, &filetype)"]
        current = None
        for path, line, column, _, _ in places:
            if path != current:  # an :edit of the open file reads it again, after which synID() kept
                # answering with the group of the line's first place asked for
                script.append(f'edit {path}')
                current = path
            script.append(f"call add(g:out, synIDattr(synID({line}, {column}, 1), 'name'))")
        script += [f'call writefile([json_encode(g:out)], {vim_string(out)})', 'qall!']
        with open(os.path.join(tmp, 'check.vim'), 'w') as f:
            f.write('\n'.join(script) + '\n')
        run = subprocess.run([vim, '-es', '-N', '-u', 'NONE', '-i', 'NONE', '-S', os.path.join(tmp, 'check.vim')],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
        if not os.path.exists(out):
            print(f'vim wrote nothing (exit {run.returncode}): {run.stdout}{run.stderr}')
            print('0 passed, 1 failed')
            sys.exit(1)
        with open(out) as f:
            got = json.load(f)
    passed = failed = 0
    expected = [(f'file type of {os.path.basename(p)}', want) for p, want in typed] + \
               [(what, group) for _, _, _, what, group in places]
    for (what, want), have in zip(expected, got):
        if want == have:
            passed += 1
        else:
            failed += 1
            print(f'FAIL {what}: {have or "(no group)"}, not {want or "(no group)"}')
    print(f'{passed} passed, {failed} failed')
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
