#!/usr/bin/env python3
"""Writes quarl's syntax definitions from the reserved words that quarl-words lists (the keyword
table's own classes), so that a new mnemonic reaches every highlighter with no edit here:

  --tmlanguage OUT    a TextMate grammar (scopeName source.quarl)
  --vim OUT           a Vim syntax file (syntax/quarl.vim)
  --vim-ftdetect OUT  the Vim file type detection (ftdetect/quarl.vim)
  --vscode-dir DIR    the grammar again as DIR/syntaxes/quarl.tmLanguage.json, for the extension

The TextMate grammar is one flat list of {"name", "match"} patterns, with no begin/end, includes
or captures, so that the playground can apply the very same patterns with JS RegExp. A regex is
written in the subset that Oniguruma and JS read alike; one that starts with "(?i)" is matched
ignoring case (the page turns that prefix into the "i" flag). As in TextMate, the pattern that
matches earliest in the line wins, and of two that match at the same place the first listed.
"""
import argparse
import json
import os
import re
import sys

CLASSES = ('mnemonics', 'registers', 'sizes', 'data', 'operators', 'directives', 'prefixes')

# The characters of an identifier after its first (letters, digits, $, @ and _): a reserved word or
# a number only counts where it is not part of a longer identifier.
ID_CHAR = '[A-Za-z0-9_$@]'
IDENT = '[A-Za-z_$@][A-Za-z0-9_$@]*'
BLANK = '[ \\t\\f]'
NOT_AFTER_ID = f'(?<!{ID_CHAR})'
NOT_BEFORE_ID = f'(?!{ID_CHAR})'

# The data words that begin a data definition, whose first token then names the data.
DEFINERS = ('DB', 'DW', 'DD', 'DQ', 'DF')


def alternation(words):
    # Longest first, so that the engine tries INTO before INT before IN; the guards after the words
    # make the order a matter of speed only.
    return '(?:' + '|'.join(re.escape(w) for w in sorted(words, key=lambda w: (-len(w), w))) + ')'


def word_pattern(words):
    return f'(?i){NOT_AFTER_ID}{alternation(words)}{NOT_BEFORE_ID}'


def tm_patterns(words):
    """The grammar's patterns in the order that decides between two matches at one place."""
    data = words['data']
    return [
        # A ";" outside a string starts a comment to the end of the line.
        ('comment.line.semicolon.quarl', ';.*'),
        # Apostrophes only, no escapes; an unclosed string runs to the end of the line.
        ('string.quoted.single.quarl', "'[^'\\n]*'?"),
        # The dot is a token of its own, so blanks may stand between it and the word.
        ('keyword.control.directive.quarl',
         f'(?i)(?:\\.{BLANK}*)?{NOT_AFTER_ID}{alternation(words["directives"])}{NOT_BEFORE_ID}'),
        # Reserved words before the names defined at the start of a line, so that a segment
        # override (ES:) stays a register.
        ('keyword.other.mnemonic.quarl', word_pattern(words['mnemonics'])),
        ('variable.language.register.quarl', word_pattern(words['registers'])),
        ('storage.type.size.quarl', word_pattern(words['sizes'])),
        ('keyword.other.data.quarl', word_pattern(data)),
        ('keyword.operator.quarl', word_pattern(words['operators'])),
        ('keyword.other.prefix.quarl', word_pattern(words['prefixes'])),
        # Labels stand first on a line or right after another label's colon.
        ('entity.name.label.quarl', f'^{BLANK}*{IDENT}(?={BLANK}*:)'),
        ('entity.name.label.quarl', f'(?<=:){BLANK}*{IDENT}(?={BLANK}*:)'),
        # The first token of a data definition names the data, that of an EQU line the macro.
        ('entity.name.variable.data.quarl',
         f'(?i)^{BLANK}*{IDENT}(?={BLANK}+{alternation(DEFINERS)}{NOT_BEFORE_ID})'),
        ('entity.name.constant.macro.quarl', f'(?i)^{BLANK}*{IDENT}(?={BLANK}+EQU{NOT_BEFORE_ID})'),
        # #name: the label's position in the output file ('#' and the name are two tokens).
        ('variable.other.file-offset.quarl', f'#{BLANK}*{IDENT}'),
        # The scanner takes the longest number; listed so, the first pattern that matches is it:
        # a hexadecimal one is never shorter than another reading (1e5h), a binary or octal one is
        # longer than the decimal digits before its suffix, and a real needs a point or exponent.
        ('constant.numeric.hex.quarl', f'{NOT_AFTER_ID}[0-9][0-9A-Fa-f]*[Hh]'),
        ('constant.numeric.binary.quarl', f'{NOT_AFTER_ID}[01]+[Bb]'),
        ('constant.numeric.octal.quarl', f'{NOT_AFTER_ID}[0-7]+[Oo]'),
        ('constant.numeric.float.quarl', f'{NOT_AFTER_ID}[0-9]+(?:\\.[0-9]*(?:[Ee][-+]?[0-9]+)?|[Ee][-+]?[0-9]+)'),
        ('constant.numeric.decimal.quarl', f'{NOT_AFTER_ID}[0-9]+'),
        # Any run of question marks: the number 0, for space that holds no particular value.
        ('constant.numeric.undefined.quarl', '\\?+'),
        ('keyword.operator.arithmetic.quarl', '<<|>>|[-+*/%&|^~]'),
        # What starts no token: the scanner warns and drops it (a double quote among them).
        ('invalid.illegal.quarl', '["!=\\\\`{}<>]|[^\\t\\n\\f\\x20-\\x7e]'),
    ]


def tmlanguage(words):
    return {
        'name': 'quarl',
        'scopeName': 'source.quarl',
        'fileTypes': ['qasm', 'asm'],
        'patterns': [{'name': name, 'match': match} for name, match in tm_patterns(words)],
    }


# The Vim groups and the highlight groups they take their colours from.
VIM_WORD_GROUPS = (
    ('mnemonics', 'quarlMnemonic', 'Statement'),
    ('registers', 'quarlRegister', 'Identifier'),
    ('sizes', 'quarlSize', 'Type'),
    ('data', 'quarlData', 'Type'),
    ('operators', 'quarlOperator', 'Operator'),
    ('directives', 'quarlDirective', 'PreProc'),
    ('prefixes', 'quarlPrefix', 'Statement'),
)
VIM_LINKS = (
    ('quarlComment', 'Comment'), ('quarlString', 'String'), ('quarlLabel', 'Label'),
    ('quarlDataName', 'Function'), ('quarlMacroName', 'Macro'), ('quarlFileOffset', 'Special'),
    ('quarlHex', 'Number'), ('quarlBinary', 'Number'), ('quarlOctal', 'Number'),
    ('quarlDecimal', 'Number'), ('quarlFloat', 'Float'), ('quarlUndefined', 'Number'),
    ('quarlArithmetic', 'Operator'), ('quarlIllegal', 'Error'),
)
# Words that `syntax keyword` would read as its own arguments.
VIM_KEYWORD_ARGS = {'contained', 'conceal', 'cchar', 'contains', 'containedin', 'nextgroup', 'transparent',
                    'skipwhite', 'skipnl', 'skipempty', 'display', 'fold', 'oneline', 'extend', 'keepend',
                    'excludenl'}


def vim_syntax(words):
    vim_ident = '[A-Za-z_$@][A-Za-z0-9_$@]*'
    definers = '\\(' + '\\|'.join(DEFINERS) + '\\)'
    directives = '\\(' + '\\|'.join(sorted(words['directives'], key=len, reverse=True)) + '\\)'
    lines = [
        '" Vim syntax file for quarl assembly, generated from quarl\'s keyword table by',
        '" editors/generate_syntax.py: edit that, not this file.',
        'if exists("b:current_syntax")',
        '  finish',
        'endif',
        '',
        'syntax case ignore',
        '" Identifiers hold letters, digits, $, @ and _: a word only counts as a whole one.',
        'syntax iskeyword @,48-57,_,$,@-@',
        '',
    ]
    # Among matches that start at one place the one defined last wins (and a keyword beats them
    # all), so the shorter readings of a number come first.
    matches = [
        ('quarlIllegal', '["!=\\\\`{}<>]'),
        ('quarlArithmetic', '<<\\|>>\\|[-+*/%&|^~]'),
        ('quarlUndefined', '?\\+'),
        ('quarlDecimal', '\\<\\d\\+'),
        ('quarlFloat', '\\<\\d\\+\\(\\.\\d*\\(e[-+]\\=\\d\\+\\)\\=\\|e[-+]\\=\\d\\+\\)'),
        ('quarlOctal', '\\<\\o\\+o'),
        ('quarlBinary', '\\<[01]\\+b'),
        ('quarlHex', '\\<\\d\\x*h'),
        ('quarlFileOffset', f'#\\s*{vim_ident}'),
        ('quarlMacroName', f'^\\s*\\zs{vim_ident}\\ze\\s\\+equ\\>'),
        ('quarlDataName', f'^\\s*\\zs{vim_ident}\\ze\\s\\+{definers}\\>'),
        ('quarlLabel', f'^\\s*\\zs{vim_ident}\\ze\\s*:'),
        ('quarlLabel', f':\\s*\\zs{vim_ident}\\ze\\s*:'),
        ('quarlDirective', f'\\.\\s*{directives}\\>'),
        ('quarlString', "'[^']*'\\="),
        ('quarlComment', ';.*$'),
    ]
    for cls, group, _ in VIM_WORD_GROUPS:
        clash = VIM_KEYWORD_ARGS.intersection(w.lower() for w in words[cls])
        if clash:
            sys.exit(f'generate_syntax: {", ".join(sorted(clash))} cannot be a Vim keyword')
        ws = sorted(w.lower() for w in words[cls])
        for i in range(0, len(ws), 16):
            lines.append(f'syntax keyword {group} ' + ' '.join(ws[i:i + 16]))
    lines.append('')
    for group, pattern in matches:
        # Any character that the pattern lacks may enclose it.
        quote = next(c for c in '"/,%' if c not in pattern)
        lines.append(f'syntax match {group} {quote}{pattern}{quote}')
    lines.append('')
    for _, group, link in VIM_WORD_GROUPS:
        lines.append(f'highlight default link {group} {link}')
    for group, link in VIM_LINKS:
        lines.append(f'highlight default link {group} {link}')
    lines += ['', 'let b:current_syntax = "quarl"', '']
    return '\n'.join(lines)


def vim_ftdetect(words):
    directives = '\\|'.join(w for w in sorted(words['directives']) if w != 'END')
    return '\n'.join([
        '" quarl assembly: *.qasm always; *.asm (which other assemblers use too) when a line of its',
        '" first 200 starts with one of quarl\'s dot directives. Generated by editors/generate_syntax.py.',
        'autocmd BufRead,BufNewFile *.qasm setfiletype quarl',
        f"autocmd BufRead *.asm if match(getline(1, 200), '\\c^\\s*\\.\\s*\\({directives}\\)\\>') >= 0 | set filetype=quarl | endif",
        '',
    ])


def write(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, 'w', newline='\n') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--words', required=True, help="quarl-words' JSON")
    ap.add_argument('--tmlanguage')
    ap.add_argument('--vim')
    ap.add_argument('--vim-ftdetect')
    ap.add_argument('--vscode-dir')
    args = ap.parse_args()
    with open(args.words) as f:
        words = json.load(f)
    missing = [c for c in CLASSES if not words.get(c)] + [w for w in DEFINERS if w not in words.get('data', [])]
    if missing:
        sys.exit(f'generate_syntax: {args.words} lists no {", ".join(missing)}')
    grammar = json.dumps(tmlanguage(words), indent=2) + '\n'
    if args.tmlanguage:
        write(args.tmlanguage, grammar)
    if args.vscode_dir:
        write(os.path.join(args.vscode_dir, 'syntaxes', 'quarl.tmLanguage.json'), grammar)
    if args.vim:
        write(args.vim, vim_syntax(words))
    if args.vim_ftdetect:
        write(args.vim_ftdetect, vim_ftdetect(words))


if __name__ == '__main__':
    main()
