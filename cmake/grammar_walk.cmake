# Derives two files from the parser that Bison generates:
#   PARSER   the parser itself, with a call after every shift and before every reduction's
#            action, so that the first pass can note what it did (parse/line_records.h);
#   ACTIONS  the grammar's actions as the cases of a switch on the rule number, so that later
#            passes run exactly the actions the first pass ran without parsing again.
# The anchors are the lines of Bison's yacc.c skeleton around the shift and the action switch;
# if a Bison release moves them, the build stops here rather than building a parser that notes
# nothing.
cmake_minimum_required(VERSION 3.25)
file(READ "${GENERATED}" text)

set(reduce_anchor "  YY_REDUCE_PRINT (yyn);\n  switch (yyn)\n    {\n")
set(shift_anchor "  YY_SYMBOL_PRINT (\"Shifting\", yytoken, &yylval, &yylloc);\n  yystate = yyn;\n")
set(actions_end "      default: break;\n    }\n")

foreach(anchor reduce_anchor shift_anchor actions_end)
  string(FIND "${text}" "${${anchor}}" first)
  string(FIND "${text}" "${${anchor}}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${GENERATED}: the ${anchor} of Bison's yacc.c skeleton is not there once")
  endif()
endforeach()

string(FIND "${text}" "${reduce_anchor}" begin)
string(LENGTH "${reduce_anchor}" anchor_length)
math(EXPR begin "${begin} + ${anchor_length}")
string(FIND "${text}" "${actions_end}" end)
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} actions)
# The #line directives name lines of the generated file; in the extract they would point
# nowhere.
string(REGEX REPLACE "\n#line [^\n]*" "" actions "\n${actions}")
file(WRITE "${ACTIONS}" "// Generated from ${GENERATED} by cmake/grammar_walk.cmake.\n${actions}")

# The numbers of the rules that have an action: a rule of one symbol without one leaves the value
# stack as it was, so the notes can leave it out.
string(REGEX MATCHALL "\n  case [0-9]+:" cases "${actions}")
string(REGEX REPLACE "\n  case ([0-9]+):" "\\1," numbers "${cases}")
string(REPLACE ";" "" numbers "${numbers}")
file(WRITE "${ACTION_RULES}" "// Generated from ${GENERATED} by cmake/grammar_walk.cmake.\n${numbers}\n")

string(REPLACE "${reduce_anchor}" "  YY_REDUCE_PRINT (yyn);\n  records_note_reduce (cx, yyn, yylen);\n  switch (yyn)\n    {\n" text "${text}")
string(REPLACE "${shift_anchor}" "${shift_anchor}  records_note_shift (cx, yychar, yylval);\n" text "${text}")
file(WRITE "${PARSER}" "${text}")
