# SPDX-License-Identifier: Apache-2.0
# cmake -DLIBRARY=<file> -DEXPORTS=<symbol>[,<symbol>...] [-DNM=<nm>]
#       [-DENGINE_MEMBERS=<CorvantaEngineMembers.cmake>]
#       -P CorvantaCheckExports.cmake
#
# Fails unless LIBRARY's dynamic symbol table defines every symbol of
# EXPORTS as a function, defines nothing else but members of the interface
# types (which keep default visibility) and the manifest function
# corvanta_udf_manifest, and leaves no interface symbol for
# its host to define but the engine's members that ENGINE_MEMBERS lists.

cmake_minimum_required(VERSION 3.25)

if(NOT LIBRARY OR NOT EXPORTS)
  message(FATAL_ERROR "usage: cmake -DLIBRARY=<file> -DEXPORTS=<a,b> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT NM)
  set(NM nm)
endif()
string(REPLACE "," ";" wanted "${EXPORTS}")

execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE defined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
# Mangled, to compare with the engine's list.
execute_process(COMMAND "${NM}" -D --undefined-only "${LIBRARY}"
                OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
set(CORVANTA_ENGINE_MEMBERS "")
if(ENGINE_MEMBERS)
  include("${ENGINE_MEMBERS}")
endif()

set(problems "")
set(interface_member
    "^corvanta::base::(ByteMemoryPool|MemoryChunk|StringRef|Timestamp|Date)::")
string(REPLACE "\n" ";" lines "${defined}")
set(seen "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name IN_LIST wanted)
    if(NOT type STREQUAL "T")
      string(APPEND problems "  ${name} is exported, but not as a function (nm type ${type})\n")
    endif()
    list(APPEND seen "${name}")
  elseif(name STREQUAL "corvanta_udf_manifest")
    # CORVANTA_UDF's manifest: an inline function, so weak (W) or not.
    if(NOT type MATCHES "^[TW]$")
      string(APPEND problems "  ${name} is exported, but not as a function (nm type ${type})\n")
    endif()
  elseif(NOT name MATCHES "${interface_member}")
    string(APPEND problems "  unexpected export: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS wanted)
  if(NOT name IN_LIST seen)
    string(APPEND problems "  ${name} is not exported\n")
  endif()
endforeach()

string(REPLACE "\n" ";" lines "${undefined}")
foreach(line IN LISTS lines)
  if(line MATCHES "^_Z.*8corvanta" OR line MATCHES " _Z.*8corvanta")
    string(REGEX MATCH "[^ ]+$" name "${line}")
    string(REGEX REPLACE "@.*" "" name "${name}")
    if(NOT name IN_LIST CORVANTA_ENGINE_MEMBERS)
      execute_process(COMMAND c++filt "${name}" OUTPUT_VARIABLE readable
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT readable)
        set(readable "${name}")
      endif()
      string(APPEND problems "  needs a symbol from its host: ${readable}\n")
    endif()
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${LIBRARY}:\n${problems}")
endif()
message(STATUS "${LIBRARY} exports exactly: ${EXPORTS}")
