# SPDX-License-Identifier: Apache-2.0
# CPack post-build script of the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# repacks each -dbgsym package (.ddeb) the way Debian's own are made, which
# CPack 3.25 does not do:
# - its md5sums name the files by their paths in the package (CPack writes
#   the paths of its staging folder, which dpkg --verify cannot find);
# - the .debug files are not executable (mode 0644);
# - usr/share/doc/<package>-dbgsym is a link to the doc folder of the package
#   it depends on, which holds the copyright file and changelog.
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  set(tree "${ddeb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${ddeb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --field "${ddeb}" Package OUTPUT_VARIABLE package
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "-dbgsym$" "" parent "${package}")
  if(parent STREQUAL package)
    message(FATAL_ERROR "${ddeb}: package ${package} is not named <package>-dbgsym")
  endif()
  file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
  set(md5sums "")
  foreach(path IN LISTS debug_files)
    file(CHMOD "${tree}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${tree}/${path}" sum)
    string(APPEND md5sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${parent}" "${tree}/usr/share/doc/${package}" SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${ddeb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
