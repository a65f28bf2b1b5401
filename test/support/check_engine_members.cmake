# SPDX-License-Identifier: Apache-2.0
# cmake -DMEMBERS=<CorvantaEngineMembers.cmake> -DNM=<nm> -DHOST_ARCHIVE=<.a>
#       -DHOSTS=<file>[,<file>...] -P check_engine_members.cmake
#
# The list of the engine's members against what is built from it: the host
# runtime's archive defines exactly the listed members among the interface
# types' out-of-line functions (a member declared without a body but left
# off the list would be missing from every host), and each file of HOSTS
# (programs and bridges that open UDFs) exports every one of them.
cmake_minimum_required(VERSION 3.25)
include("${MEMBERS}")

execute_process(COMMAND "${NM}" -g --defined-only "${HOST_ARCHIVE}"
                OUTPUT_VARIABLE archive RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${HOST_ARCHIVE}")
endif()
set(problems "")
string(REPLACE "\n" ";" lines "${archive}")
set(defined "")
foreach(line IN LISTS lines)
  # Out-of-line (T) members of the interface types, not inline (W) copies.
  if(line MATCHES " T (_ZN?K?8corvanta4base[0-9]+(StringRef|MemoryChunk|ByteMemoryPool|Timestamp|Date)[^ ]*)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES defined)
foreach(symbol IN LISTS defined)
  if(NOT symbol IN_LIST CORVANTA_ENGINE_MEMBERS)
    string(APPEND problems "  the host runtime defines ${symbol}, which the list lacks\n")
  endif()
endforeach()
foreach(symbol IN LISTS CORVANTA_ENGINE_MEMBERS)
  if(NOT symbol IN_LIST defined)
    string(APPEND problems "  the host runtime does not define ${symbol}\n")
  endif()
endforeach()

string(REPLACE "," ";" hosts "${HOSTS}")
foreach(host IN LISTS hosts)
  execute_process(COMMAND "${NM}" -D --defined-only "${host}"
                  OUTPUT_VARIABLE exported RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${host}")
  endif()
  foreach(symbol IN LISTS CORVANTA_ENGINE_MEMBERS)
    if(NOT exported MATCHES " T ${symbol}\n")
      string(APPEND problems "  ${host} does not export ${symbol}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
