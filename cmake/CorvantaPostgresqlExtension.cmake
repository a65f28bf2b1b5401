# SPDX-License-Identifier: Apache-2.0
# corvanta_add_postgresql_extension(<extension> LIBRARY <udf target> VERSION <version>
#     FUNCTIONS <sql name>=<symbol>:<signature>...
#     [UPDATES_FROM <earlier version>...] [SCHEMA <schema>] [COMMENT <text>]
#     [DESTINATION <dir>] [COMPONENT <component>])
#
# A PostgreSQL extension of its own for a UDF library made with
# corvanta_add_udf(), so that
#
#   CREATE EXTENSION <extension>;      -- after (or CASCADE to) corvanta_udf
#
# creates its functions as members: pg_dump writes CREATE EXTENSION instead
# of the functions, DROP EXTENSION drops them, and postgres_fdw ships them to
# a server listed with OPTIONS (extensions 'corvanta_udf, <extension>').
# Each FUNCTIONS entry, such as upper_ascii=upper_ascii:string(string), is a
# LANGUAGE corvanta function per SQL form, as corvanta_udf.create_function
# makes them: the text form and, for a signature with a string, the bytea
# form; string is text (or bytea), int32 integer, int64 bigint, timestamp
# timestamp and date date. They are IMMUTABLE and PARALLEL SAFE.
#
# Generated, for the build tree (<extension>_POSTGRESQL_CONTROL, a global
# property, names the control file there, for corvanta_add_postgresql_test's
# EXTENSIONS):
# - <extension>.control: requires corvanta_udf, superuser (the functions load
#   code), not relocatable (the install script names @extschema@; SCHEMA fixes
#   the schema, which a postgres_fdw server must share with its remote side:
#   Remote SQL names it), and module_pathname, the library's absolute path;
# - <extension>--<version>.sql, whose functions' bodies name the library as
#   MODULE_PATHNAME, which CREATE EXTENSION replaces by module_pathname;
# - <extension>--<earlier>--<version>.sql for each UPDATES_FROM version: it
#   creates or replaces every function of FUNCTIONS and drops each function
#   of the extension that FUNCTIONS no longer lists, so that ALTER EXTENSION
#   <extension> UPDATE from any of them gives exactly this version's
#   functions. A function whose result type changed cannot be replaced: give
#   it a new name.
# Where the library is installed (corvanta_add_udf's INSTALL), the control
# file and the scripts are installed with it, in its component (or
# COMPONENT), into DESTINATION (default: the server's sharedir/extension
# below the install prefix, as the corvanta_udf extension is), and the
# installed control file's module_pathname is the installed library's path
# under the prefix given at install time (cmake --install --prefix), never
# the build tree's.

include_guard(GLOBAL)

set(_corvanta_pg_extension_dir "${CMAKE_CURRENT_LIST_DIR}")

# _corvanta_pg_extension_sql(<out> <sql name> <symbol> <signature> <line prefix>)
# The CREATE statements of one FUNCTIONS entry, and in <out>_PROCS their
# regprocedure texts (schema-qualified by @extschema@).
function(_corvanta_pg_extension_sql out sql_name symbol signature verb)
  if(NOT signature MATCHES "^string\\(([a-z0-9_, ]*)\\)$")
    message(FATAL_ERROR "corvanta_add_postgresql_extension: '${signature}' is not "
                        "string(KIND, ...) with KIND string, int32, int64, timestamp or date")
  endif()
  string(REPLACE "," ";" kinds "${CMAKE_MATCH_1}")
  set(clean "")
  foreach(kind IN LISTS kinds)
    string(STRIP "${kind}" kind)
    if(NOT kind MATCHES "^(string|int32|int64|timestamp|date)$")
      message(FATAL_ERROR "corvanta_add_postgresql_extension: unknown kind '${kind}' in "
                          "'${signature}' (string, int32, int64, timestamp or date)")
    endif()
    list(APPEND clean ${kind})
  endforeach()
  list(LENGTH clean count)
  if(count GREATER 5)
    message(FATAL_ERROR "corvanta_add_postgresql_extension: '${signature}' has more than 5 arguments")
  endif()
  list(JOIN clean ", " kind_text)
  set(forms text)
  if("string" IN_LIST clean)
    list(APPEND forms bytea)
  endif()
  set(sql "")
  set(procs "")
  foreach(form IN LISTS forms)
    set(types "")
    foreach(kind IN LISTS clean)
      if(kind STREQUAL "string")
        list(APPEND types pg_catalog.${form})
      elseif(kind STREQUAL "int32")
        list(APPEND types pg_catalog.int4)
      elseif(kind STREQUAL "int64")
        list(APPEND types pg_catalog.int8)
      else()
        list(APPEND types pg_catalog.${kind})
      endif()
    endforeach()
    list(JOIN types ", " type_text)
    list(APPEND procs "@extschema@.${sql_name}(${type_text})")
    string(APPEND sql "${verb} @extschema@.${sql_name}(${type_text})\n"
                      "  RETURNS pg_catalog.${form} LANGUAGE corvanta IMMUTABLE PARALLEL SAFE\n"
                      "  AS E'library=MODULE_PATHNAME\\nsymbol=${symbol}\\nsignature=string(${kind_text})';\n")
  endforeach()
  set(${out} "${sql}" PARENT_SCOPE)
  set(${out}_PROCS "${procs}" PARENT_SCOPE)
endfunction()

# The update script's end: every function of the extension that this
# version does not list is dropped (a member may be dropped by its own
# extension's script; a view that uses it stops the update instead of
# losing it).
function(_corvanta_pg_extension_prune out extension procs)
  list(JOIN procs "',\n    '" listed)
  set(${out} "DO $corvanta$
DECLARE
  fn pg_catalog.regprocedure;
BEGIN
  FOR fn IN
    SELECT d.objid FROM pg_catalog.pg_depend AS d
     WHERE d.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_proc'::pg_catalog.regclass
       AND d.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_extension'::pg_catalog.regclass
       AND d.deptype OPERATOR(pg_catalog.=) 'e'
       AND d.refobjid OPERATOR(pg_catalog.=) (SELECT e.oid FROM pg_catalog.pg_extension AS e
                        WHERE e.extname OPERATOR(pg_catalog.=) '${extension}')
       AND d.objid OPERATOR(pg_catalog.<>) ALL (ARRAY[
    '${listed}']::pg_catalog.regprocedure[]::pg_catalog.oid[])
  LOOP
    EXECUTE pg_catalog.format('DROP FUNCTION %s', fn);
  END LOOP;
END
$corvanta$;
" PARENT_SCOPE)
endfunction()

function(corvanta_add_postgresql_extension extension)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY;VERSION;SCHEMA;COMMENT;DESTINATION;COMPONENT"
                        "FUNCTIONS;UPDATES_FROM")
  set(me "corvanta_add_postgresql_extension(${extension})")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${me}: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT extension MATCHES "^[a-z_][a-z0-9_]*$" OR extension STREQUAL "corvanta_udf")
    message(FATAL_ERROR "${me}: the name must be a lower-case SQL identifier, "
                        "and not corvanta_udf")
  endif()
  if(NOT arg_LIBRARY OR NOT TARGET ${arg_LIBRARY} OR NOT arg_VERSION OR NOT arg_FUNCTIONS)
    message(FATAL_ERROR "${me}: LIBRARY (a corvanta_add_udf target), VERSION and "
                        "FUNCTIONS are required")
  endif()
  foreach(version IN LISTS arg_VERSION arg_UPDATES_FROM)
    # PostgreSQL's rule for version names, in the script file names.
    if(NOT version MATCHES "^[A-Za-z0-9_.]+(-[A-Za-z0-9_.]+)*$")
      message(FATAL_ERROR "${me}: '${version}' is not a version name (letters, digits, "
                          "'.', '_', and single '-' inside)")
    endif()
  endforeach()
  if(arg_SCHEMA AND NOT arg_SCHEMA MATCHES "^[a-z_][a-z0-9_]*$")
    message(FATAL_ERROR "${me}: SCHEMA must be a lower-case SQL identifier")
  endif()
  if(NOT arg_COMMENT)
    set(arg_COMMENT "Corvanta UDFs of ${arg_LIBRARY}")
  endif()
  string(REPLACE "'" "''" comment "${arg_COMMENT}")

  set(create "")
  set(replace "")
  set(procs "")
  foreach(entry IN LISTS arg_FUNCTIONS)
    if(NOT entry MATCHES "^([a-z_][a-z0-9_]*)=([A-Za-z_][A-Za-z0-9_]*):(.+)$")
      message(FATAL_ERROR "${me}: '${entry}' is not <sql name>=<symbol>:<signature> "
                          "(a lower-case SQL name, a C symbol)")
    endif()
    set(sql_name ${CMAKE_MATCH_1})
    set(symbol ${CMAKE_MATCH_2})
    string(REPLACE " " "" signature "${CMAKE_MATCH_3}")
    string(REPLACE "," ", " signature "${signature}")
    _corvanta_pg_extension_sql(sql ${sql_name} ${symbol} "${signature}" "CREATE FUNCTION")
    string(APPEND create "${sql}")
    _corvanta_pg_extension_sql(sql ${sql_name} ${symbol} "${signature}" "CREATE OR REPLACE FUNCTION")
    string(APPEND replace "${sql}")
    list(APPEND procs ${sql_PROCS})
  endforeach()
  _corvanta_pg_extension_prune(prune ${extension} "${procs}")

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${extension}-postgresql")
  # file(CONFIGURE @ONLY) keeps the placeholder CREATE EXTENSION replaces.
  set(extschema "@extschema@")
  set(head "-- Generated by corvanta_add_postgresql_extension for ${arg_LIBRARY}.\n")
  set(scripts "${dir}/${extension}--${arg_VERSION}.sql")
  file(CONFIGURE OUTPUT "${dir}/${extension}--${arg_VERSION}.sql" @ONLY CONTENT
       "${head}\\echo Use \"CREATE EXTENSION ${extension}\" to load this file. \\quit\n${create}")
  foreach(from IN LISTS arg_UPDATES_FROM)
    set(script "${dir}/${extension}--${from}--${arg_VERSION}.sql")
    file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT
         "${head}\\echo Use \"ALTER EXTENSION ${extension} UPDATE TO '${arg_VERSION}'\" to load this file. \\quit\n${replace}${prune}")
    list(APPEND scripts "${script}")
  endforeach()
  set(control_text "# Generated by corvanta_add_postgresql_extension for ${arg_LIBRARY}.
comment = '${comment}'
default_version = '${arg_VERSION}'
requires = 'corvanta_udf'
superuser = true
relocatable = false
")
  if(arg_SCHEMA)
    string(APPEND control_text "schema = ${arg_SCHEMA}\n")
  endif()
  # The build tree's control file names the built library.
  set(control "${dir}/${extension}.control")
  file(GENERATE OUTPUT "${control}" CONTENT
       "${control_text}module_pathname = '$<TARGET_FILE:${arg_LIBRARY}>'\n")
  set_property(GLOBAL PROPERTY ${extension}_POSTGRESQL_CONTROL "${control}")
  set_property(GLOBAL PROPERTY ${extension}_POSTGRESQL_LIBRARY ${arg_LIBRARY})

  get_target_property(library_destination ${arg_LIBRARY} CORVANTA_INSTALL_DESTINATION)
  if(NOT library_destination)
    return()  # a library that is not installed has no extension installed
  endif()
  if(NOT arg_COMPONENT)
    get_target_property(arg_COMPONENT ${arg_LIBRARY} CORVANTA_INSTALL_COMPONENT)
  endif()
  if(NOT arg_DESTINATION)
    set(arg_DESTINATION "${CORVANTA_POSTGRESQL_SHAREDIR}")
    if(NOT arg_DESTINATION)
      find_program(CORVANTA_PG_CONFIG pg_config)
      if(NOT CORVANTA_PG_CONFIG)
        message(STATUS "${me}: not installed: no pg_config to say where the server "
                       "looks (give DESTINATION)")
        return()
      endif()
      execute_process(COMMAND "${_corvanta_pg_extension_dir}/CorvantaPostgresqlServer.sh"
                              layout "${CORVANTA_PG_CONFIG}"
                      OUTPUT_VARIABLE places RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${me}: cannot read the server's folders from ${CORVANTA_PG_CONFIG}")
      endif()
      string(REPLACE "\n" ";" places "${places}")
      list(GET places 1 arg_DESTINATION)
    endif()
    set(arg_DESTINATION "${arg_DESTINATION}/extension")
  endif()
  set(component "")
  if(arg_COMPONENT)
    set(component COMPONENT ${arg_COMPONENT})
  endif()
  install(FILES ${scripts} DESTINATION "${arg_DESTINATION}" ${component})
  # The installed control file is written at install time, when the prefix
  # (cmake --install --prefix) is known.
  file(CONFIGURE OUTPUT "${dir}/install/${extension}.control.in" @ONLY
       CONTENT "${control_text}")
  install(CODE "set(CORVANTA_CONTROL_IN \"${dir}/install/${extension}.control.in\")
set(CORVANTA_LIBRARY \"${library_destination}/$<TARGET_FILE_NAME:${arg_LIBRARY}>\")
set(CORVANTA_DESTINATION \"${arg_DESTINATION}\")
include(\"${_corvanta_pg_extension_dir}/CorvantaInstallPostgresqlControl.cmake\")"
          ${component})
endfunction()
