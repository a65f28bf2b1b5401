# SPDX-License-Identifier: Apache-2.0
# CPack pre-build script of the Debian packages (CPACK_PRE_BUILD_SCRIPTS): on
# the staged files, before CPack moves the debug information of each ELF
# file into its -dbgsym package, does what Debian's own packages do that
# CPack does not:
# - static libraries lose their debug information (a -dbgsym package holds
#   that of ELF files only) and .comment sections, with deterministic
#   archive headers;
# - ELF files lose their .comment sections (the compilers' version strings).
if(NOT CPACK_CORVANTA_OBJCOPY)
  message(FATAL_ERROR "CorvantaDebStrip.cmake: CPACK_CORVANTA_OBJCOPY is not set")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 8 HEX)
  if(magic STREQUAL "213c617263683e0a")  # "!<arch>\n"
    set(options --strip-debug --remove-section=.comment --enable-deterministic-archives)
  elseif(magic MATCHES "^7f454c46")  # "\x7fELF"
    set(options --remove-section=.comment)
  else()
    continue()
  endif()
  execute_process(COMMAND "${CPACK_CORVANTA_OBJCOPY}" ${options} "${file}"
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy ${options} ${file}: ${error}")
  endif()
endforeach()
