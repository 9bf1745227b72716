# Run by cpack on each package's staged tree, before it is packed; only the
# .deb is changed. Debian wants its manual pages and changelog compressed,
# and the license as a copyright file in its own format (in place of LICENSE).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# Without dpkg-shlibdeps cpack would make a .deb without its dependencies.
find_program(_tf_shlibdeps dpkg-shlibdeps)
if(NOT _tf_shlibdeps)
  message(FATAL_ERROR "The .deb needs dpkg-shlibdeps to list its dependencies (Debian: dpkg-dev)")
endif()
find_program(_tf_gzip gzip REQUIRED)
set(_tf_root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(_tf_doc ${_tf_root}/${CPACK_TAGFERRY_DOCDIR})
set(_tf_src ${CPACK_TAGFERRY_SOURCE_DIR})

# As dh_strip does: the compiler's notes are of no use in a package.
if(CPACK_TAGFERRY_STRIP)
  execute_process(COMMAND ${CPACK_TAGFERRY_STRIP} --remove-section=.comment --remove-section=.note
    ${_tf_root}/${CPACK_TAGFERRY_BINDIR}/tagferry COMMAND_ERROR_IS_FATAL ANY)
endif()

# -n: no name or time stamp in the header, so that rebuilds are the same bytes.
file(GLOB_RECURSE _tf_pages ${_tf_root}/${CPACK_TAGFERRY_MANDIR}/*.1)
foreach(_tf_page IN LISTS _tf_pages)
  execute_process(COMMAND ${_tf_gzip} -9nf ${_tf_page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(STRINGS ${_tf_src}/packaging/changelog _tf_top LIMIT_COUNT 1)
if(NOT _tf_top MATCHES "^tagferry \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog has no entry for version ${CPACK_PACKAGE_VERSION} "
    "at its top: ${_tf_top}")
endif()
configure_file(${_tf_src}/packaging/changelog ${_tf_doc}/changelog COPYONLY)
execute_process(COMMAND ${_tf_gzip} -9nf ${_tf_doc}/changelog COMMAND_ERROR_IS_FATAL ANY)

# The license text proper starts with its grant; before it stand the title
# and the copyright line, which the copyright file has fields for.
file(READ ${_tf_src}/LICENSE _tf_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${_tf_license}")
set(_tf_holder "${CMAKE_MATCH_1}")
string(FIND "${_tf_license}" "Permission is hereby granted" _tf_at)
if(_tf_holder STREQUAL "" OR _tf_at LESS 0)
  message(FATAL_ERROR "LICENSE: no copyright line or no MIT grant")
endif()
string(SUBSTRING "${_tf_license}" ${_tf_at} -1 _tf_license)
string(STRIP "${_tf_license}" _tf_license)
# A field's continuation lines start with a blank; an empty one is " .".
string(REPLACE "\n\n" "\n.\n" _tf_license "${_tf_license}")
string(REPLACE "\n" "\n " _tf_license "${_tf_license}")
file(WRITE ${_tf_doc}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tagferry\n"
  "\n"
  "Files: *\n"
  "Copyright: ${_tf_holder}\n"
  "License: Expat\n"
  " ${_tf_license}\n")
file(REMOVE ${_tf_doc}/LICENSE)
# Whatever the umask and the source's mode were.
file(CHMOD ${_tf_doc}/copyright ${_tf_doc}/changelog.gz
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
