# SPDX-License-Identifier: Apache-2.0
# cmake -DSQLITE3=<shell> -DEXTENSION=<file> -DSQL=<file> -DEXPECTED=<file>
#       [-DPARAMETERS=name=path|...] [-DOPTIONS=option|...] [-DPRELOAD=<libs>]
#       -P CorvantaRunSqliteTest.cmake
# Runs SQL through the sqlite3 shell with the extension loaded and the
# parameters bound, then OPTIONS (the shell applies its options in order), and
# fails with a diff unless the output is EXPECTED.
# In the output, each parameter's value reads as @name.
cmake_minimum_required(VERSION 3.25)

set(args -batch)
# The shell derives the entry point from the file name; give it anyway.
list(APPEND args -cmd ".load '${EXTENSION}' sqlite3_corvantasqlite_init")
if(PARAMETERS)
  string(REPLACE "|" ";" parameters "${PARAMETERS}")
  foreach(parameter IN LISTS parameters)
    string(FIND "${parameter}" "=" at)
    string(SUBSTRING "${parameter}" 0 ${at} key)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${parameter}" ${at} -1 value)
    list(APPEND args -cmd ".parameter set @${key} '${value}'")
  endforeach()
endif()
if(OPTIONS)
  string(REPLACE "|" ";" options "${OPTIONS}")
  list(APPEND args ${options})
endif()
if(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
  # stdbuf adds its own library to the preload list.
  set(ENV{ASAN_OPTIONS} "verify_asan_link_order=0:$ENV{ASAN_OPTIONS}")
endif()
# Standard output line-buffered, so that results and error messages keep
# their order in the merged output.
find_program(STDBUF stdbuf)
set(launcher "")
if(STDBUF)
  set(launcher "${STDBUF}" -oL -eL)
endif()
execute_process(COMMAND ${launcher} "${SQLITE3}" ${args} :memory:
                INPUT_FILE "${SQL}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output
                RESULT_VARIABLE status)
unset(ENV{LD_PRELOAD})
# Messages that quote a library's path show the parameter's name instead, so
# that the expected output holds in any build tree.
if(PARAMETERS)
  foreach(parameter IN LISTS parameters)
    string(FIND "${parameter}" "=" at)
    string(SUBSTRING "${parameter}" 0 ${at} key)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${parameter}" ${at} -1 value)
    string(REPLACE "${value}" "@${key}" output "${output}")
  endforeach()
endif()
get_filename_component(name "${SQL}" NAME_WE)
set(actual "${CMAKE_CURRENT_BINARY_DIR}/${name}.actual")
file(WRITE "${actual}" "${output}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files --ignore-eol
                        "${EXPECTED}" "${actual}"
                RESULT_VARIABLE differs)
if(differs)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND "${DIFF}" -u "${EXPECTED}" "${actual}")
  endif()
  message(FATAL_ERROR "${SQL}: the output differs from ${EXPECTED} "
                      "(sqlite3 exited with ${status}; output in ${actual})")
endif()
