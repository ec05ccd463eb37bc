# Derives two files from the parser that Bison generates:
#   PARSER   the parser itself, with a call after every shift and before every reduction's
#            action, so that the first pass can note what it did (parse/notes.h);
#   ACTIONS  the grammar's actions as the cases of a switch on the rule number, so that later
#            passes run exactly the actions the first pass ran without parsing again.
# The walk of the notes does what the parser does (grammar.y, "Bison's parser, as the notes and
# their walk take it"), so every line of Bison's yacc.c skeleton that it relies on is an anchor
# below, checked to be there once; if a Bison release moves or changes one, the build stops here
# rather than building a parser that notes nothing or a walk that does something else.
cmake_minimum_required(VERSION 3.25)
file(READ "${GENERATED}" text)

# The look-ahead and its value are yyparse's own (a pure parser): the shift hook reads them.
set(lookahead "\n{\n/* Lookahead token kind.  */\nint yychar;\n")
set(lookahead_value "\nYYSTYPE yylval YY_INITIAL_VALUE (= yyval_default);\n")
# The names the actions use: the value stack's top, the value they set, the rule's length.
set(value_stack "\n    YYSTYPE *yyvsp = yyvs;\n")
set(action_value "\n  YYSTYPE yyval;\n")
set(rule_length "\n  int yylen = 0;\n")
set(pop_macro "\n#define YYPOPSTACK(N)   (yyvsp -= (N), yyssp -= (N))\n")
# The stacks refuse the push that would fill them, once they are YYMAXDEPTH entries large, as a
# syntax error: the walk's stack has the same bound.
set(stack_full "\n  if (yyss + yystacksize - 1 <= yyssp)\n")
set(depth_limit "\n      if (YYMAXDEPTH <= yystacksize)\n        YYNOMEM;\n")
set(exhausted_stack "\nyyexhaustedlab:\n  yyerror (")
# A shift pushes the look-ahead's value and only then discards the look-ahead: the hook goes
# after the state is set, where both are still there.
set(shift_hook_at "  YY_SYMBOL_PRINT (\"Shifting\", yytoken, &yylval, &yylloc);\n  yystate = yyn;\n")
set(shift "${shift_hook_at}  YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN\n  *++yyvsp = yylval;\n  YY_IGNORE_MAYBE_UNINITIALIZED_END\n\n  /* Discard the shifted token.  */\n  yychar = YYEMPTY;\n")
# A reduction: the rule's length from yyr2, the value before the action is the first symbol's
# ('$$ = $1'), the action switch, and then the rule's symbols give way to its value.
set(reduction_length "\n  yylen = yyr2[yyn];\n")
set(default_value "\n  yyval = yyvsp[1-yylen];\n")
set(action_switch "  YY_REDUCE_PRINT (yyn);\n  switch (yyn)\n    {\n")
set(action_switch_end "      default: break;\n    }\n")
set(reduction_push "\n  YYPOPSTACK (yylen);\n  yylen = 0;\n\n  *++yyvsp = yyval;\n")
set(anchors lookahead lookahead_value value_stack action_value rule_length pop_macro stack_full depth_limit
    exhausted_stack shift reduction_length default_value action_switch action_switch_end reduction_push)

# And the counts and the table grammar.y reads, whatever their values; the walk makes .END's
# YYACCEPT end the walk, so the actions must name the macro. (Each pattern starts at a line's
# start and leaves the line end to the next one's match.)
set(rule_count "\n#define YYNRULES +[0-9]+")
set(last_token_kind "\n#define YYMAXUTOK +[0-9]+")
set(rule_length_table "\nstatic const yytype_u?int(8|16) yyr2\\[\\] =")
set(accept_macro "\n#define YYACCEPT +goto yyacceptlab")
set(patterns rule_count last_token_kind rule_length_table accept_macro)

function(stop_at anchor)
  message(FATAL_ERROR "${GENERATED}: the parser's ${anchor} is not there once as cmake/grammar_walk.cmake "
                      "expects it (it knows the parser of Bison ${BISON_VERSIONS})")
endfunction()

foreach(anchor IN LISTS anchors)
  string(FIND "${text}" "${${anchor}}" first)
  string(FIND "${text}" "${${anchor}}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    stop_at(${anchor})
  endif()
endforeach()
foreach(anchor IN LISTS patterns)
  string(REGEX MATCHALL "${${anchor}}" found "${text}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    stop_at(${anchor})
  endif()
endforeach()

string(FIND "${text}" "${action_switch}" begin)
string(LENGTH "${action_switch}" anchor_length)
math(EXPR begin "${begin} + ${anchor_length}")
string(FIND "${text}" "${action_switch_end}" end)
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} actions)
# The #line directives name lines of the generated file; in the extract they would point
# nowhere.
string(REGEX REPLACE "\n#line [^\n]*" "" actions "\n${actions}")

# The extract is case blocks alone, each starting as the rule numbers are read below and ending
# with its break.
if(NOT actions MATCHES "^\n  case [0-9]+: ")
  stop_at(first_action)
endif()
string(REGEX MATCHALL "\n  case [0-9]+:" cases "${actions}")
list(LENGTH cases case_count)
# Counted by length: a match holding a ';' would not count as one item of a list.
set(break "\n    break;\n")
string(REPLACE "${break}" "" unbroken "${actions}")
string(LENGTH "${actions}" actions_length)
string(LENGTH "${unbroken}" unbroken_length)
string(LENGTH "${break}" break_length)
math(EXPR break_count "(${actions_length} - ${unbroken_length}) / ${break_length}")
if(NOT case_count EQUAL break_count)
  stop_at(action_cases)
endif()
file(WRITE "${ACTIONS}" "// Generated from ${GENERATED} by cmake/grammar_walk.cmake.\n${actions}")

# The numbers of the rules that have an action: a rule of one symbol without one leaves the value
# stack as it was, so the notes can leave it out.
string(REGEX REPLACE "\n  case ([0-9]+):" "\\1," numbers "${cases}")
string(REPLACE ";" "" numbers "${numbers}")
file(WRITE "${ACTION_RULES}" "// Generated from ${GENERATED} by cmake/grammar_walk.cmake.\n${numbers}\n")

string(REPLACE "${action_switch}" "  YY_REDUCE_PRINT (yyn);\n  cx.notes->reduce (yyn, yylen);\n  switch (yyn)\n    {\n" text "${text}")
string(REPLACE "${shift_hook_at}" "${shift_hook_at}  cx.notes->shift (cx, yychar, yylval);\n" text "${text}")
file(WRITE "${PARSER}" "${text}")
