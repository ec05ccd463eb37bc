# Holds the includes of a source tree to a layer map.
#   cmake -DSOURCE=<src folder> -DMAP=<README.md> -P include_check.cmake
# The map is the one line of MAP that reads, indented by four spaces,
#     driver  ->  parse  ->  encode | scan  ->  ...
# from the top layer down, with the folders of one layer between bars. A folder may include its
# own files and those of any folder in a layer below its own; an include of a folder in its own
# layer or one above, a folder of SOURCE that the map leaves out and a name in the map that is no
# folder of SOURCE are errors. Only `#include "folder/..."` lines count: "grammar.h" and the
# like are the build's own files.

cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE MAP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "include_check.cmake needs -D${var}=...")
  endif()
  file(REAL_PATH "${${var}}" ${var})
endforeach()

set(map_pattern "^    [a-z_0-9]+( +(->|[|]) +[a-z_0-9]+)+ *$")
file(STRINGS "${MAP}" map_lines REGEX "${map_pattern}")
list(LENGTH map_lines map_count)
if(NOT map_count EQUAL 1)
  message(FATAL_ERROR "${MAP}: ${map_count} layer maps (lines like \"    driver  ->  parse | scan  ->  core\"); the check needs exactly one")
endif()
string(STRIP "${map_lines}" map)

# rank_<folder>: 0 for the top layer, one more for each layer down.
string(REPLACE "->" ";" layers "${map}")
set(rank 0)
set(map_folders)
foreach(layer IN LISTS layers)
  string(REPLACE "|" ";" members "${layer}")
  foreach(folder IN LISTS members)
    string(STRIP "${folder}" folder)
    if(DEFINED rank_${folder})
      message(FATAL_ERROR "${MAP}: the layer map names ${folder} twice")
    endif()
    set(rank_${folder} ${rank})
    list(APPEND map_folders ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(errors)
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE}" "${SOURCE}/*")
set(folders)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE}/${entry}")
    list(APPEND folders ${entry})
    if(NOT DEFINED rank_${entry})
      list(APPEND errors "${entry}/ is in no layer of the map")
    endif()
  endif()
endforeach()
foreach(folder IN LISTS map_folders)
  if(NOT folder IN_LIST folders)
    list(APPEND errors "the map names ${folder}, which is no folder of ${SOURCE}")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*.h" "${SOURCE}/*.cpp" "${SOURCE}/*.y"
     "${SOURCE}/*.def" "${SOURCE}/*.inc")
list(SORT files)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" from "${file}")
  if(NOT DEFINED rank_${from})
    continue()  # a file outside the folders, or in one already reported
  endif()
  file(STRINGS "${SOURCE}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_0-9]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([a-z_0-9]+)/[^\"]*\"" included "${line}")
    set(to ${CMAKE_MATCH_1})
    if(to STREQUAL from OR NOT DEFINED rank_${to})
      continue()
    endif()
    if(NOT rank_${to} GREATER rank_${from})
      list(APPEND errors "${file} includes ${included}: ${from} may not use ${to}")
    endif()
  endforeach()
endforeach()

if(errors)
  foreach(error IN LISTS errors)
    message(NOTICE "include check: ${error}")
  endforeach()
  message(FATAL_ERROR "the includes of ${SOURCE} do not follow the layer map of ${MAP}:\n  ${map}")
endif()
