# SPDX-License-Identifier: Apache-2.0
# CPack post-build script of the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# puts back the trailer of each DuckDB extension in a package. DuckDB reads
# it from the last 512 bytes of the file before it loads an extension, and
# the objcopy runs that strip the packaged files (the .comment sections, the
# debug information the -dbgsym package takes) drop whatever follows the
# ELF file's end. CPACK_CORVANTA_DUCKDB_TRAILER is the command that appends
# it, less the file (bridges/duckdb/append_metadata.py and its arguments).
# The package's md5sums follow the new bytes.
if(NOT CPACK_CORVANTA_DUCKDB_TRAILER)
  message(FATAL_ERROR "CorvantaDebDuckdbTrailer.cmake: CPACK_CORVANTA_DUCKDB_TRAILER is not set")
endif()
list(GET CPACK_CORVANTA_DUCKDB_TRAILER 0 python)
list(SUBLIST CPACK_CORVANTA_DUCKDB_TRAILER 1 -1 trailer)
list(GET trailer 0 script)
list(SUBLIST trailer 1 -1 arguments)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --contents "${deb}" OUTPUT_VARIABLE contents
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT contents MATCHES "\\.duckdb_extension\n")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE extensions LIST_DIRECTORIES false RELATIVE "${tree}"
       "${tree}/usr/*.duckdb_extension")
  file(READ "${tree}/DEBIAN/md5sums" md5sums)
  foreach(path IN LISTS extensions)
    execute_process(COMMAND "${python}" "${script}" "${tree}/${path}" ${arguments}
                    COMMAND_ERROR_IS_FATAL ANY)
    file(MD5 "${tree}/${path}" sum)
    string(REPLACE "." "\\." pattern "${path}")
    string(REGEX REPLACE "[0-9a-f]+  ${pattern}\n" "${sum}  ${path}\n" md5sums "${md5sums}")
    if(NOT md5sums MATCHES "${sum}  ${pattern}\n")
      message(FATAL_ERROR "${deb}: its md5sums name no ${path}")
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
