#!/usr/bin/env python3
"""What the build takes from Bison: the releases it accepts, and the lines of the generated parser
that the notes of a pass and their walk rely on (cmake/grammar_walk.cmake).

    bison_check.py CMAKE GENERATOR SOURCE_DIR GENERATED_PARSER

The parser as Bison generated it must pass the walk script. Each change below is one another
release writes or could write (the first three are Bison 3.0.4's); the script must stop on it and
name the line it misses. A configure with a Bison of a release the build does not know must stop
and say which releases it knows.
"""
import os, subprocess, sys, tempfile

SHIFT = ('  yystate = yyn;\n  YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN\n  *++yyvsp = yylval;\n'
         '  YY_IGNORE_MAYBE_UNINITIALIZED_END\n\n  /* Discard the shifted token.  */\n  yychar = YYEMPTY;\n')
SHIFT_3_0 = ('  /* Discard the shifted token.  */\n  yychar = YYEMPTY;\n\n  yystate = yyn;\n'
             '  YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN\n  *++yyvsp = yylval;\n  YY_IGNORE_MAYBE_UNINITIALIZED_END\n')

# (what changes, the text it changes, what it becomes, the name the script must give)
CHANGES = [
    ('the look-ahead is discarded before its value is pushed', SHIFT, SHIFT_3_0, 'shift'),
    ('the actions are indented further', '    {\n  case ', '    {\n        case ', 'first_action'),
    ('the look-ahead is a global (an impure parser)', '{\n/* Lookahead token kind.  */\nint yychar;\n', '{\n',
     'lookahead'),
    ('the stacks grow one entry further', 'if (YYMAXDEPTH <= yystacksize)', 'if (YYMAXDEPTH < yystacksize)',
     'depth_limit'),
    ('the rule lengths are another table', 'yyr2[] =', 'yyr2_lengths[] =', 'rule_length_table'),
    ('an action leaves the switch otherwise', '    break;\n\n  case 13:', '    goto yyreduced;\n\n  case 13:',
     'action_cases'),
    ('no default value before the action', '  yyval = yyvsp[1-yylen];\n', '', 'default_value'),
    ('the value does not replace the symbols', '  *++yyvsp = yyval;\n', '  *++yyvsp = yyval; ++yyvsp;\n',
     'reduction_push'),
]

failures = 0


def check(name, ok, detail=''):
    global failures
    print(f'{"ok  " if ok else "FAIL"} {name}' + (f': {detail}' if detail and not ok else ''))
    failures += not ok


def walk(cmake, script, folder, text):
    parser = os.path.join(folder, 'grammar.cpp')
    with open(parser, 'w') as f:
        f.write(text)
    outputs = [f'-D{v}={os.path.join(folder, v.lower())}' for v in ('PARSER', 'ACTIONS', 'ACTION_RULES')]
    p = subprocess.run([cmake, f'-DGENERATED={parser}', *outputs, '-DBISON_VERSIONS=3.8.2', '-P', script],
                       capture_output=True, text=True)
    return p.returncode, ' '.join(p.stderr.split())


def main():
    cmake, generator, source, generated = sys.argv[1:5]
    script = os.path.join(source, 'cmake', 'grammar_walk.cmake')
    text = open(generated).read()
    with tempfile.TemporaryDirectory() as d:
        status, err = walk(cmake, script, d, text)
        hooked = open(os.path.join(d, 'parser')).read() if status == 0 else ''
        check('the parser as generated takes both hooks',
              status == 0 and 'yystate = yyn;\n  cx.notes->shift (cx, yychar, yylval);\n' in hooked
              and '  cx.notes->reduce (yyn, yylen);\n  switch (yyn)\n' in hooked, err)
        for what, old, new, name in CHANGES:
            if old not in text:
                check(what, False, 'the generated parser no longer has the text this case changes')
                continue
            status, err = walk(cmake, script, d, text.replace(old, new, 1))
            check(what, status != 0 and f"the parser's {name} is not there once" in err, err or 'accepted')
        status, err = walk(cmake, script, d, text.replace('#define YYNRULES', '#define YYNRULES 1\n#define YYNRULES'))
        check('the rule count is defined twice', status != 0 and "the parser's rule_count is not there once" in err,
              err or 'accepted')

        # A Bison that only tells its version: the configure must stop before anything runs it.
        for version in ('3.0.4', '3.8.1', '3.8.3'):
            bison = os.path.join(d, f'bison-{version}')
            with open(bison, 'w') as f:
                f.write(f'#!/bin/sh\necho "bison (GNU Bison) {version}"\necho "Written by someone."\n')
            os.chmod(bison, 0o755)
            p = subprocess.run([cmake, '-S', source, '-B', os.path.join(d, f'build-{version}'), '-G', generator,
                                f'-DBISON_EXECUTABLE={bison}'], capture_output=True, text=True)
            err = ' '.join(p.stderr.split())
            check(f'Bison {version} is refused',
                  p.returncode != 0 and f'Bison {version} ({bison}) is not a release quarl builds with' in err
                  and 'the parser of Bison 3.8.2 only' in err, err or 'configured')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
