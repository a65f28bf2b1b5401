# SPDX-License-Identifier: Apache-2.0
# Part of cmake --install for corvanta_add_postgresql_extension(): writes the
# extension's control file, with module_pathname the installed library's
# absolute path under the prefix of this install, into the extension folder.
#   CORVANTA_CONTROL_IN   the control file without module_pathname
#   CORVANTA_LIBRARY      the library's install path (relative: under the prefix)
#   CORVANTA_DESTINATION  the extension folder (relative: under the prefix)
# The functions' bodies take the path as E'library=MODULE_PATHNAME\n...', and
# the control file quotes it: a quote, a backslash or a newline in it would
# change what they say.
set(library "${CORVANTA_LIBRARY}")
if(NOT IS_ABSOLUTE "${library}")
  set(library "${CMAKE_INSTALL_PREFIX}/${library}")
endif()
cmake_path(NORMAL_PATH library)
string(FIND "${library}" "'" quote)
string(FIND "${library}" "\\" backslash)
string(FIND "${library}" "\n" newline)
if(NOT quote EQUAL -1 OR NOT backslash EQUAL -1 OR NOT newline EQUAL -1)
  message(FATAL_ERROR "${library}: a PostgreSQL extension cannot name a library whose "
                      "path holds a quote, a backslash or a newline")
endif()
get_filename_component(name "${CORVANTA_CONTROL_IN}" NAME_WLE)
file(READ "${CORVANTA_CONTROL_IN}" text)
set(destination "${CORVANTA_DESTINATION}")
if(NOT IS_ABSOLUTE "${destination}")
  set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
endif()
# Written in place, as file(INSTALL) would copy it (DESTDIR in front, the
# manifest told): the build tree may not be writable by whoever installs.
set(file "$ENV{DESTDIR}${destination}/${name}")
message(STATUS "Installing: ${file}")
file(WRITE "${file}" "${text}module_pathname = '${library}'\n")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}/${name}")
