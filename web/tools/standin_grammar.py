#!/usr/bin/env python3
"""STAND-IN for editors/generate_syntax.py until that script is merged (web/CMakeLists.txt names
the generator in one line). Writes the TextMate grammar of quarl from the reserved words that
build/quarl-words.json lists, in the form the playground reads: the top-level "patterns" are a
flat list of {"name", "match"}, the first match at a position wins, and "(?i)" at the start of a
regular expression makes it case-insensitive.

    standin_grammar.py --words build/quarl-words.json --tmlanguage quarl.tmLanguage.json
"""
import argparse, json

BOUNDARY = r'\b'

# The classes of the words file, each with its scope, in the order they are tried.
WORD_SCOPES = [
    ('directives', 'keyword.control.directive.quarl', r'\.'),  # .OFFSET: the dot is the word's start
    ('prefixes', 'keyword.other.prefix.quarl', ''),
    ('mnemonics', 'keyword.mnemonic.quarl', ''),
    ('registers', 'variable.language.register.quarl', ''),
    ('sizes', 'storage.type.size.quarl', ''),
    ('data', 'storage.type.data.quarl', ''),
    ('operators', 'keyword.operator.word.quarl', ''),
]


def words_pattern(words, lead):
    # Longest first, so that an alternative never stops at a shorter word's end.
    alternatives = '|'.join(sorted(words, key=lambda w: (-len(w), w)))
    return f'(?i){lead or BOUNDARY}(?:{alternatives})\\b'


def grammar(words):
    patterns = [
        {'name': 'comment.line.semicolon.quarl', 'match': ';.*'},
        {'name': 'string.quoted.single.quarl', 'match': "'[^'\\n]*'?"},
        {'name': 'string.quoted.double.quarl', 'match': '"[^"\\n]*"?'},
    ]
    for cls, scope, lead in WORD_SCOPES:
        patterns.append({'name': scope, 'match': words_pattern(words[cls], lead)})
    patterns += [
        {'name': 'constant.numeric.quarl', 'match': '(?i)\\b[0-9][0-9a-f]*[hboqd]?\\b'},
        {'name': 'entity.name.label.quarl', 'match': '[A-Za-z_@?$][A-Za-z0-9_@?$.]*(?=:)'},
        {'name': 'keyword.operator.position.quarl', 'match': '#'},
    ]
    return {'name': 'quarl', 'scopeName': 'source.quarl', 'fileTypes': ['asm'], 'patterns': patterns}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--words', required=True)
    ap.add_argument('--tmlanguage', required=True)
    a = ap.parse_args()
    with open(a.words) as f:
        words = json.load(f)
    with open(a.tmlanguage, 'w') as f:
        json.dump(grammar(words), f, indent=1)
        f.write('\n')


if __name__ == '__main__':
    main()
