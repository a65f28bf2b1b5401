# SPDX-License-Identifier: Apache-2.0
# corvanta_add_udf(<target> SOURCES <file>... EXPORTS <symbol>...
#                  [LIBRARIES <library>...] [OUTPUT_NAME <name>]
#                  [INSTALL [DESTINATION <dir>] [COMPONENT <component>]])
#
# A UDF library: a MODULE the engine opens with dlopen. It
# - compiles with hidden visibility, so only what EXPORTS names (extern "C"
#   functions marked __attribute__((visibility("default")))) and the
#   interface types' own members leave the library;
# - links with a version script generated from EXPORTS, and with -z defs
#   where the toolchain allows, proving it needs nothing at load time that
#   only an engine defines;
# - links CorvantaUdf::headers and the LIBRARIES given, privately;
# - compiles with -O2 when the project sets no build type (a single-config
#   generator, as `cmake -S . -B build` leaves it), which would otherwise
#   mean no optimisation at all for code that runs once per row;
# - with INSTALL, installs into DESTINATION (default: the plug-in folder,
#   <libdir>/corvanta-udf), in COMPONENT when given;
# - registers the test <target>_exports, which fails unless the built file
#   exports exactly the EXPORTS (and interface members) and needs no
#   interface symbol from its host.

include_guard(GLOBAL)
include(GNUInstallDirs)

set(_corvanta_add_udf_dir "${CMAKE_CURRENT_LIST_DIR}")

function(corvanta_add_udf target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INSTALL" "OUTPUT_NAME;DESTINATION;COMPONENT"
                        "SOURCES;EXPORTS;LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "corvanta_add_udf: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "corvanta_add_udf(${target}): SOURCES is required")
  endif()
  if(NOT arg_EXPORTS)
    message(FATAL_ERROR "corvanta_add_udf(${target}): EXPORTS is required")
  endif()
  foreach(symbol IN LISTS arg_EXPORTS)
    if(NOT symbol MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "corvanta_add_udf(${target}): '${symbol}' is not "
                          "a C identifier (UDFs are extern \"C\")")
    endif()
  endforeach()

  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE CorvantaUdf::headers ${arg_LIBRARIES})
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
    target_compile_options(${target} PRIVATE -O2)
  endif()
  # The interface headers keep their own members at default visibility.
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN OFF)
  # Inside the project that defines them, its warnings apply; a consumer's
  # own flags are left alone.
  if(DEFINED CORVANTA_UDF_WARNINGS_TARGET)
    target_link_libraries(${target} PRIVATE ${CORVANTA_UDF_WARNINGS_TARGET})
  endif()

  # The interface types' members stay global so that the loader may bind
  # either side's copy; standard-library instances and everything else stay
  # local.
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  list(JOIN arg_EXPORTS ";\n    " globals)
  file(CONFIGURE OUTPUT "${map}" CONTENT "{
  global:
    ${globals};
    extern \"C++\" {
      corvanta::base::*;
    };
  local:
    *;
};
")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  # A clang sanitizer runtime lives in the executable, so every shared
  # object leaves its symbols undefined: -z defs cannot hold there.
  set(sanitized_clang FALSE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND
     ("${CMAKE_CXX_FLAGS} ${CORVANTA_SANITIZE}" MATCHES "sanitize|address|thread|undefined"))
    set(sanitized_clang TRUE)
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT sanitized_clang)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()

  if(arg_INSTALL)
    if(NOT arg_DESTINATION)
      set(arg_DESTINATION "${CMAKE_INSTALL_LIBDIR}/corvanta-udf")
    endif()
    if(arg_COMPONENT)
      install(TARGETS ${target} LIBRARY DESTINATION "${arg_DESTINATION}"
              COMPONENT ${arg_COMPONENT})
    else()
      install(TARGETS ${target} LIBRARY DESTINATION "${arg_DESTINATION}")
    endif()
  endif()

  list(JOIN arg_EXPORTS "," export_list)
  add_test(NAME ${target}_exports
           COMMAND ${CMAKE_COMMAND} "-DLIBRARY=$<TARGET_FILE:${target}>"
                   "-DEXPORTS=${export_list}" "-DNM=${CMAKE_NM}"
                   -P "${_corvanta_add_udf_dir}/CorvantaCheckExports.cmake")
  set_tests_properties(${target}_exports PROPERTIES TIMEOUT 60 LABELS exports)
endfunction()
