# SPDX-License-Identifier: Apache-2.0
# corvanta_add_postgresql_test(<name> SQL <file> EXPECTED <file>
#                              [LIBRARIES <target-or-path>...]
#                              [EXTENSIONS <extension>...] [PORT <n>]
#                              [TIMEOUT <seconds>])
#
# A test that starts a throw-away PostgreSQL server with the corvanta_udf
# extension, runs CREATE EXTENSION corvanta_udf, runs <file> through psql
# (no psqlrc, each statement echoed, errors in order with the results, going
# on after an error) and compares the output with the EXPECTED file; the
# server is stopped and removed whatever happens. Each library in LIBRARIES is
# bound as the psql variable <name> (a target's name, or a path's file name
# without "lib" and extension), so the SQL can create its UDFs:
#
#   SELECT corvanta_udf.create_function('upper_ascii', :'upper_udf',
#                                       'upper_ascii', 'string(string)');
#
# and the output shows each library as <upper_udf>, so the expected file
# holds in any build tree (in psql's aligned format a column still takes the
# width of the path it showed: print paths unaligned). Each of EXTENSIONS, made
# by corvanta_add_postgresql_extension() in this build, is added to the
# server with its build-tree library (the SQL runs CREATE EXTENSION itself,
# and the output shows the library as <target>). list_at calls the
# list_at library of this build or of the installed package, where there is
# one. The output is saved as <name>.actual in the current build folder. The
# server gets 90 s of the test's TIMEOUT (default 300; give it here, not with
# set_tests_properties, which the SQL's own limit would not follow) to start
# and stop; past the rest, the SQL is stopped and the test fails. The session
# sees none of the caller's PG* variables and runs in UTC, so the output does
# not depend on the machine.
#
# The server is a private copy of the installation of the server pg_config
# names (CORVANTA_PG_CONFIG, found on the PATH by default) in the build tree,
# with the extension of this build (target corvanta_postgresql) or of the
# installed package (CorvantaUdf_POSTGRESQL_MODULE and
# CorvantaUdf_POSTGRESQL_EXTENSION_DIR) added; it listens on a Unix socket
# only, in a private folder under /tmp (never in the build tree, which may be
# deeper than a socket's path allows), and runs as postgres (or nobody) when
# the test runs as root. PORT defaults to CORVANTA_POSTGRESQL_TEST_PORT
# (55460), and the tests on one port take turns (RESOURCE_LOCK
# corvanta_postgresql_port_<n>). Skipped
# (with a message) where there is no server (pg_config, initdb, postgres,
# pg_ctl, psql) or no extension, or where the installed extension is for
# another major version of the server.

include_guard(GLOBAL)

set(_corvanta_postgresql_test_dir "${CMAKE_CURRENT_LIST_DIR}")
set(CORVANTA_POSTGRESQL_TEST_PORT 55460 CACHE STRING
    "The default port of the servers of corvanta_add_postgresql_test()")

function(corvanta_add_postgresql_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SQL;EXPECTED;PORT;TIMEOUT"
                        "LIBRARIES;EXTENSIONS")
  if(NOT arg_SQL OR NOT arg_EXPECTED)
    message(FATAL_ERROR "corvanta_add_postgresql_test(${name}): SQL and EXPECTED are required")
  endif()
  if(NOT arg_PORT)
    set(arg_PORT ${CORVANTA_POSTGRESQL_TEST_PORT})
  endif()
  find_program(CORVANTA_PG_CONFIG pg_config)
  find_program(CORVANTA_PSQL psql)
  if(NOT CORVANTA_PG_CONFIG OR NOT CORVANTA_PSQL)
    message(STATUS "${name} skipped: no pg_config or psql "
                   "(Debian packages postgresql, postgresql-server-dev-15)")
    return()
  endif()
  execute_process(COMMAND ${CORVANTA_PG_CONFIG} --bindir OUTPUT_VARIABLE bindir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  foreach(program initdb postgres pg_ctl)
    if(NOT EXISTS "${bindir}/${program}")
      message(STATUS "${name} skipped: no PostgreSQL server in '${bindir}' "
                     "(Debian package postgresql)")
      return()
    endif()
  endforeach()

  set(list_at "")
  if(TARGET corvanta_postgresql)
    get_target_property(module corvanta_postgresql CORVANTA_MODULE)
    get_target_property(extension_dir corvanta_postgresql CORVANTA_EXTENSION_DIR)
    if(TARGET list_at_udf)
      set(list_at "$<TARGET_FILE:list_at_udf>")
    endif()
  elseif(CorvantaUdf_POSTGRESQL_MODULE AND CorvantaUdf_POSTGRESQL_EXTENSION_DIR)
    # The module is built for one major version of the server.
    execute_process(COMMAND ${CORVANTA_PG_CONFIG} --version OUTPUT_VARIABLE version)
    string(REGEX MATCH "[0-9]+" major "${version}")
    if(NOT major STREQUAL CorvantaUdf_POSTGRESQL_VERSION)
      message(STATUS "${name} skipped: the installed extension is for PostgreSQL "
                     "${CorvantaUdf_POSTGRESQL_VERSION}, ${CORVANTA_PG_CONFIG} is "
                     "${major}'s (set CORVANTA_PG_CONFIG to that server's pg_config)")
      return()
    endif()
    set(module "${CorvantaUdf_POSTGRESQL_MODULE}")
    set(extension_dir "${CorvantaUdf_POSTGRESQL_EXTENSION_DIR}")
    if(EXISTS "${CorvantaUdf_PLUGIN_DIR}/libcorvanta_list_at.so")
      set(list_at "${CorvantaUdf_PLUGIN_DIR}/libcorvanta_list_at.so")
    endif()
  else()
    message(STATUS "${name} skipped: no PostgreSQL extension (none in this build, "
                   "and the package's postgresql component is not installed)")
    return()
  endif()

  set(arguments "")
  if(list_at)
    list(APPEND arguments --setting "corvanta_udf.list_at_library=lib:${list_at}")
  endif()
  foreach(library IN LISTS arg_LIBRARIES)
    if(TARGET ${library})
      list(APPEND arguments "${library}=lib:$<TARGET_FILE:${library}>")
    else()
      get_filename_component(stem "${library}" NAME_WE)
      string(REGEX REPLACE "^lib" "" stem "${stem}")
      get_filename_component(path "${library}" ABSOLUTE)
      list(APPEND arguments "${stem}=lib:${path}")
    endif()
  endforeach()
  foreach(extension IN LISTS arg_EXTENSIONS)
    get_property(control GLOBAL PROPERTY ${extension}_POSTGRESQL_CONTROL)
    get_property(library GLOBAL PROPERTY ${extension}_POSTGRESQL_LIBRARY)
    if(NOT control)
      message(FATAL_ERROR "corvanta_add_postgresql_test(${name}): no extension ${extension} "
                          "(corvanta_add_postgresql_extension makes one)")
    endif()
    # Before the variables: the helper takes the options first.
    list(PREPEND arguments --extension "${control}=lib:$<TARGET_FILE:${library}>")
    list(APPEND arguments "${library}=lib:$<TARGET_FILE:${library}>")
  endforeach()
  get_filename_component(sql "${arg_SQL}" ABSOLUTE)
  get_filename_component(expected "${arg_EXPECTED}" ABSOLUTE)
  # The SQL gets what the start and the stop leave of the test's time, so
  # that the script, not ctest, ends a SQL run that hangs, and stops the
  # server on its way out.
  set(timeout 300)
  if(arg_TIMEOUT)
    set(timeout ${arg_TIMEOUT})
  endif()
  if(timeout LESS 120)
    message(FATAL_ERROR "corvanta_add_postgresql_test(${name}): TIMEOUT ${timeout} leaves "
                        "the SQL no time (the server takes up to 90 s to start and stop)")
  endif()
  math(EXPR sql_seconds "${timeout} - 90")
  add_test(NAME ${name}
           COMMAND "${_corvanta_postgresql_test_dir}/CorvantaPostgresqlServer.sh" test
                   "${CMAKE_CURRENT_BINARY_DIR}/${name}.cluster" "${CORVANTA_PG_CONFIG}"
                   "${module}" "${extension_dir}" ${arg_PORT} ${sql_seconds}
                   "${sql}" "${expected}" "${CMAKE_CURRENT_BINARY_DIR}/${name}.actual"
                   ${arguments})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS postgresql
                       RESOURCE_LOCK corvanta_postgresql_port_${arg_PORT})
endfunction()
