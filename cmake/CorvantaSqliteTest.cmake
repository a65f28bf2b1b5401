# SPDX-License-Identifier: Apache-2.0
# corvanta_add_sqlite_test(<name> SQL <file> EXPECTED <file>
#                          [LIBRARIES <target-or-path>...] [EXTENSION <path>]
#                          [SHELL_OPTIONS <option>...])
#
# A test that runs <file> through the real sqlite3 shell on an in-memory
# database, with the Corvanta SQLite extension loaded, and compares what the
# shell prints (standard output and error, in order) with the EXPECTED file.
# Each library in LIBRARIES is bound as the parameter @<name> (a target's
# name, or a path's file name without "lib" and extension), so the SQL can
# register its UDFs:
#
#   SELECT corvanta_load(@upper_udf, 'upper_ascii', 'string(string)');
#
# EXTENSION defaults to the extension of this build or of the installed
# package (CorvantaUdf_SQLITE_EXTENSION). SHELL_OPTIONS go on the shell's
# command line after the commands that load the extension and bind the
# parameters, so that they take effect after those (-safe, say). Skipped (with
# a message) when the sqlite3 shell is not installed. Set
# CORVANTA_SQLITE_TEST_PRELOAD to libraries the shell must preload (a
# sanitizer's runtime).

include_guard(GLOBAL)

set(_corvanta_sqlite_test_dir "${CMAKE_CURRENT_LIST_DIR}")

function(corvanta_add_sqlite_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SQL;EXPECTED;EXTENSION"
                        "LIBRARIES;SHELL_OPTIONS")
  if(NOT arg_SQL OR NOT arg_EXPECTED)
    message(FATAL_ERROR "corvanta_add_sqlite_test(${name}): SQL and EXPECTED are required")
  endif()
  find_program(CORVANTA_SQLITE3_SHELL sqlite3)
  if(NOT CORVANTA_SQLITE3_SHELL)
    message(STATUS "${name} skipped: no sqlite3 shell (Debian package sqlite3)")
    return()
  endif()
  if(NOT arg_EXTENSION)
    if(TARGET corvanta_sqlite)
      set(arg_EXTENSION "$<TARGET_FILE:corvanta_sqlite>")
    elseif(CorvantaUdf_SQLITE_EXTENSION)
      set(arg_EXTENSION "${CorvantaUdf_SQLITE_EXTENSION}")
    else()
      message(FATAL_ERROR "corvanta_add_sqlite_test(${name}): no SQLite extension "
                          "(install the package's sqlite component, or give EXTENSION)")
    endif()
  endif()
  set(parameters "")
  foreach(library IN LISTS arg_LIBRARIES)
    if(TARGET ${library})
      list(APPEND parameters "${library}=$<TARGET_FILE:${library}>")
    else()
      get_filename_component(stem "${library}" NAME_WE)
      string(REGEX REPLACE "^lib" "" stem "${stem}")
      list(APPEND parameters "${stem}=${library}")
    endif()
  endforeach()
  get_filename_component(sql "${arg_SQL}" ABSOLUTE)
  get_filename_component(expected "${arg_EXPECTED}" ABSOLUTE)
  string(REPLACE ";" "|" parameters "${parameters}")
  string(REPLACE ";" "|" options "${arg_SHELL_OPTIONS}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DSQLITE3=${CORVANTA_SQLITE3_SHELL}"
                   "-DEXTENSION=${arg_EXTENSION}" "-DSQL=${sql}"
                   "-DEXPECTED=${expected}" "-DPARAMETERS=${parameters}"
                   "-DOPTIONS=${options}"
                   "-DPRELOAD=${CORVANTA_SQLITE_TEST_PRELOAD}"
                   -P "${_corvanta_sqlite_test_dir}/CorvantaRunSqliteTest.cmake")
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS sqlite)
endfunction()
