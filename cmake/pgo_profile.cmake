# Produces the profile for QUARL_PGO: builds an instrumented quarl in a build tree of its own,
# assembles a generated benchmark program with it and merges what it counted.
#   cmake -DSOURCE=... -DWORK=... -DCOMPILER=... -DPROFDATA_TOOL=... -DPYTHON=... -DOUTPUT=... -P
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DQUARL_PGO_GENERATE=ON
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target quarl-cli COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(REMOVE_RECURSE ${WORK}/raw)
# The mixed program with sorted and with random names, and the data-only one: the paths that
# real programs take, in the proportions the benchmark measures.
foreach(program "full;sorted" "full;random" "data;sorted")
  list(GET program 0 subset)
  list(GET program 1 labels)
  execute_process(COMMAND ${PYTHON} ${SOURCE}/bench/gen.py --lines 200000 --seed 7 --labels ${labels}
                          --subset ${subset} --out ${WORK}/train COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LLVM_PROFILE_FILE=${WORK}/raw/%p.profraw
                          ${WORK}/build/quarl ${WORK}/train COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endforeach()
file(GLOB raw ${WORK}/raw/*.profraw)
execute_process(COMMAND ${PROFDATA_TOOL} merge -o ${OUTPUT} ${raw} COMMAND_ERROR_IS_FATAL ANY)
