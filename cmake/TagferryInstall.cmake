# Where the program and its files go, and the packages that cpack makes of
# them ("cpack" in a build folder).
#
# POSIX, under the prefix (GNUInstallDirs):
#   bin/tagferry
#   share/man/man1/tagferry.1, share/man/ja/man1/tagferry.1
#   share/doc/tagferry/        README.md (the user's guide), LICENSE; editors/ with the files that
#                              no editor reads from a system folder
#   share/vim/vimfiles/compiler/tagferry.vim, share/nvim/site/compiler/tagferry.vim,
#   share/emacs/site-lisp/tagferry.el
#                              where Vim, Neovim and Emacs look without a setting
#   Packages: a .tar.gz, and on Linux a .deb (prefix /usr).
# Windows, the ZIP: one flat folder that works wherever it is unpacked:
#   tagferry.exe, README.txt (from packaging/README-windows.txt: the program
#   for the person who unpacked it), LICENSE.txt, editors\
#   Every text there has CR LF line ends, and README.txt a UTF-8 byte-order mark:
#   Notepad of every Windows version the program runs on then reads it as
#   UTF-8, whatever the system's code page.

include(GNUInstallDirs)

# The folders made by the install get these modes, not the user's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The editor files, under editors/, and where each goes on POSIX (relative to
# the prefix). Only those present in the source tree are installed.
set(_tf_editor_files
  vim/compiler/tagferry.vim
  emacs/tagferry.el
  vscode/tasks.json
  github/tagferry-matcher.json)
set(_tf_dest_vim/compiler/tagferry.vim
  ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/compiler
  ${CMAKE_INSTALL_DATADIR}/nvim/site/compiler)
set(_tf_dest_emacs/tagferry.el ${CMAKE_INSTALL_DATADIR}/emacs/site-lisp)
# A VS Code task and a CI problem matcher belong to a project: they are
# examples to copy.
set(_tf_dest_vscode/tasks.json ${CMAKE_INSTALL_DOCDIR}/editors/vscode)
set(_tf_dest_github/tagferry-matcher.json ${CMAKE_INSTALL_DOCDIR}/editors/github)

# A file added under editors/ reconfigures the build.
file(GLOB_RECURSE _tf_editors_present CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}/editors ${PROJECT_SOURCE_DIR}/editors/*)

if(WIN32)
  install(TARGETS tagferry RUNTIME DESTINATION .)

  # Notepad's text form (CR LF) of the README for Windows users, the license
  # and the editor files: name in the source, in the ZIP, byte-order mark.
  set(_tf_text_list packaging/README-windows.txt:README.txt:ON LICENSE:LICENSE.txt:OFF)
  foreach(_tf_file IN LISTS _tf_editor_files)
    if(_tf_file IN_LIST _tf_editors_present)
      list(APPEND _tf_text_list editors/${_tf_file}:editors/${_tf_file}:OFF)
    endif()
  endforeach()
  set(_tf_texts)
  foreach(_tf_text IN LISTS _tf_text_list)
    string(REPLACE ":" ";" _tf_text "${_tf_text}")
    list(GET _tf_text 0 _tf_in)
    list(GET _tf_text 1 _tf_out)
    list(GET _tf_text 2 _tf_bom)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${_tf_out}
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${_tf_in}
        -DOUT=${PROJECT_BINARY_DIR}/${_tf_out} -DBOM=${_tf_bom}
        -P ${PROJECT_SOURCE_DIR}/cmake/TagferryDosText.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${_tf_in} ${PROJECT_SOURCE_DIR}/cmake/TagferryDosText.cmake
      VERBATIM)
    list(APPEND _tf_texts ${PROJECT_BINARY_DIR}/${_tf_out})
    get_filename_component(_tf_dir ${_tf_out} DIRECTORY)
    install(FILES ${PROJECT_BINARY_DIR}/${_tf_out} DESTINATION ./${_tf_dir})
  endforeach()
  add_custom_target(tagferry_dos_texts ALL DEPENDS ${_tf_texts})
else()
  install(TARGETS tagferry RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/tagferry.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES man/ja/tagferry.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
  # The user's guide: the README's opening (what the program does, in both
  # languages), then GUIDE.md; the README's build and developer sections and
  # their links to the source tree stay out.
  set(_tf_guide ${PROJECT_BINARY_DIR}/guide/README.md)
  file(READ ${PROJECT_SOURCE_DIR}/README.md _tf_readme)
  string(FIND "${_tf_readme}" "\n## Quick start\n" _tf_at)
  if(_tf_at LESS 0)
    message(FATAL_ERROR "README.md has no \"## Quick start\" section to end its opening")
  endif()
  string(SUBSTRING "${_tf_readme}" 0 ${_tf_at} _tf_opening)
  file(READ ${PROJECT_SOURCE_DIR}/GUIDE.md _tf_guide_body)
  # Written only when it changes, so that an install copies it only then.
  file(WRITE ${_tf_guide}.new "${_tf_opening}\n${_tf_guide_body}")
  configure_file(${_tf_guide}.new ${_tf_guide} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/GUIDE.md)
  install(FILES ${_tf_guide} LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  foreach(_tf_file IN LISTS _tf_editor_files)
    if(_tf_file IN_LIST _tf_editors_present)
      foreach(_tf_dest IN LISTS _tf_dest_${_tf_file})
        install(FILES editors/${_tf_file} DESTINATION ${_tf_dest})
      endforeach()
    endif()
  endforeach()
endif()

# ---- Packages ------------------------------------------------------------
set(TAGFERRY_MAINTAINER "The Tagferry developers <tagferry@example.org>"
  CACHE STRING "Maintainer of the packages: name <address>")

set(CPACK_PACKAGE_NAME tagferry)
set(CPACK_PACKAGE_VENDOR "The Tagferry developers")
set(CPACK_PACKAGE_CONTACT "${TAGFERRY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "rewrite bcc32's Japanese diagnostics for an editor's tag jump")
set(CPACK_PACKAGE_FILE_NAME tagferry-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
if(WIN32)
  # Not stripped again: the release build links tagferry.exe stripped, and
  # strip would still rewrite its header, so that the ZIP would not hold the
  # program that the tests ran.
  set(CPACK_GENERATOR ZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_STRIP_FILES ON)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tagferry is a small filter for the Japanese-language error and warning
messages of the bcc32 compiler (Borland C++ Compiler). It rewrites each of
them so that the file name and the line number come first, the form that a
text editor's tag jump reads, and passes every other line through. The text
is Shift_JIS and handled as bytes; the output has CR LF line ends. A log can
also be converted in place, keeping the previous text in a .bak file.
.
The package also holds a compiler plugin for Vim and Neovim and a package
for Emacs that read the converted messages.")
# The Debian files (copyright, changelog, compressed manual pages) are made
# in the staged tree of the .deb alone: the staging script is given to the
# DEB generator only (cmake/TagferryCPackOptions.cmake, read per generator).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/TagferryCPackOptions.cmake)
set(CPACK_TAGFERRY_DEB_STAGE ${PROJECT_SOURCE_DIR}/cmake/TagferryDebStage.cmake)
set(CPACK_TAGFERRY_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TAGFERRY_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_TAGFERRY_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_TAGFERRY_STRIP ${CMAKE_STRIP})
set(CPACK_TAGFERRY_MANDIR ${CMAKE_INSTALL_MANDIR})
include(CPack)
