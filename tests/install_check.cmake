# Installs the build into a scratch DESTDIR (prefix /usr, as the .deb has it)
# and checks what a user gets: every file in its place and nothing else, the
# installed program converting as the built one does, -?, --help and --version,
# the editors' own search paths holding the editor folders, the user's guide
# whole and without a link outside the package, and the manual
# pages lint-clean when mandoc or groff is installed.
#
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DSCRATCH= -DPROGRAM= -DVERSION= [-DCONFIG=]
#         -P install_check.cmake
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(prefix /usr)
set(root ${SCRATCH}/dest${prefix})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH}/dest
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

# ---- The layout: installed file <- its source --------------------------------
set(expected
  "bin/tagferry<-"
  "share/man/man1/tagferry.1<-man/tagferry.1"
  "share/man/ja/man1/tagferry.1<-man/ja/tagferry.1"
  "share/doc/tagferry/README.md<-"
  "share/doc/tagferry/LICENSE<-LICENSE")
# The editor files come with the editors' issue; each is installed once it exists.
set(editor_files
  "share/vim/vimfiles/compiler/tagferry.vim<-editors/vim/compiler/tagferry.vim"
  "share/nvim/site/compiler/tagferry.vim<-editors/vim/compiler/tagferry.vim"
  "share/emacs/site-lisp/tagferry.el<-editors/emacs/tagferry.el"
  "share/doc/tagferry/editors/vscode/tasks.json<-editors/vscode/tasks.json"
  "share/doc/tagferry/editors/github/tagferry-matcher.json<-editors/github/tagferry-matcher.json")
foreach(entry IN LISTS editor_files)
  string(REGEX REPLACE ".*<-" "" src "${entry}")
  if(EXISTS ${SOURCE_DIR}/${src})
    list(APPEND expected "${entry}")
  endif()
endforeach()

set(expected_names)
foreach(entry IN LISTS expected)
  string(REGEX REPLACE "<-.*" "" dest "${entry}")
  string(REGEX REPLACE ".*<-" "" src "${entry}")
  list(APPEND expected_names ${dest})
  if(NOT EXISTS ${root}/${dest})
    fail("not installed: ${prefix}/${dest}")
  elseif(src)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${root}/${dest} ${SOURCE_DIR}/${src}
      RESULT_VARIABLE differs)
    if(differs)
      fail("${prefix}/${dest} is not the same bytes as ${src}")
    endif()
  endif()
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
file(GLOB_RECURSE outside LIST_DIRECTORIES false RELATIVE ${SCRATCH}/dest ${SCRATCH}/dest/*)
foreach(name IN LISTS outside)
  if(NOT name MATCHES "^usr/")
    fail("installed outside the prefix: /${name}")
  endif()
endforeach()
foreach(name IN LISTS installed)
  if(NOT name IN_LIST expected_names)
    fail("installed, but not part of the layout: ${prefix}/${name}")
  endif()
endforeach()

# ---- The user's guide ----------------------------------------------------------
# README.md's opening (what the program does, in both languages) and then
# GUIDE.md, each topic in Japanese and in English; nothing of the README's
# build and developer sections, and no link to a file that the package does
# not hold (only links within the guide, #anchors).
set(guide ${root}/share/doc/tagferry/README.md)
if(EXISTS ${guide})
  file(READ ${guide} guide_text)
  file(READ ${SOURCE_DIR}/README.md readme)
  string(FIND "${readme}" "\n## Quick start\n" at)
  string(SUBSTRING "${readme}" 0 ${at} opening)
  file(READ ${SOURCE_DIR}/GUIDE.md guide_body)
  string(FIND "${guide_text}" "${guide_body}" body_at)
  string(FIND "${guide_text}" "${opening}" opening_at)
  if(NOT opening_at EQUAL 0 OR body_at LESS 0)
    fail("${prefix}/share/doc/tagferry/README.md is not README.md's opening followed by GUIDE.md")
  endif()
  foreach(topic IN ITEMS "コマンドライン|Command line" "その場での置き換え|In place" "メッセージ|Messages"
                         "エディタから使う|Using it from an editor" "制限|Limits")
    string(REPLACE "|" ";" topic "${topic}")
    foreach(heading IN LISTS topic)
      if(NOT guide_text MATCHES "\n### ${heading}\n")
        fail("the user's guide has no section \"${heading}\"")
      endif()
    endforeach()
  endforeach()
  foreach(section IN ITEMS "Quick start" "Install" "For developers")
    if(guide_text MATCHES "\n## ${section}\n")
      fail("the user's guide holds the README's section \"${section}\"")
    endif()
  endforeach()
  # Inline links [text](target), reference definitions [label]: target,
  # autolinks <scheme:...> and bare addresses.
  string(REGEX MATCHALL "\\]\\([^)#][^)]*\\)|\n *\\[[^]\n]+\\]: *[^ \n#][^ \n]*|<[a-z]+:[^>]*>|https?://[^ )>\n]*"
    outside "${guide_text}")
  if(outside)
    fail("the user's guide links outside the package: ${outside}")
  endif()
  # Nor does it send its reader to the developers' files, which the package
  # does not hold.
  string(REGEX MATCHALL "(docs|cli|convert|replace|text|platform|tests|bench|cmake|packaging)/[A-Za-z0-9_./-]+"
    source_files "${guide_text}")
  if(source_files)
    fail("the user's guide names files of the source tree that the package does not hold: ${source_files}")
  endif()
endif()

# ---- The installed program ---------------------------------------------------
set(tagferry ${root}/bin/tagferry)
set(sample ${SOURCE_DIR}/samples/bcc32.log)
if(EXISTS ${tagferry})
  foreach(which IN ITEMS installed built)
    if(which STREQUAL "installed")
      set(exe ${tagferry})
    else()
      set(exe ${PROGRAM})
    endif()
    execute_process(COMMAND ${exe} ${sample} -o${SCRATCH}/${which}.out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      fail("the ${which} program failed on samples/bcc32.log (${rc})")
    endif()
  endforeach()
  file(READ ${SCRATCH}/built.out built_out HEX)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/installed.out ${SCRATCH}/built.out
    RESULT_VARIABLE differs)
  if(differs OR built_out STREQUAL "")
    fail("the installed program's output on samples/bcc32.log differs from the built one's, or is empty")
  endif()

  # -? prints the usage text with status 1; --help, in the C locale, the
  # English help, --version the version and LICENSE's copyright line, both
  # with status 0 and LF line ends. (Output read back as hex: as text, CMake
  # would drop the CRs.)
  foreach(run IN ITEMS "usage;-?" "help;--help" "version;--version")
    list(GET run 0 name)
    list(GET run 1 option)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${tagferry} ${option} RESULT_VARIABLE rc_${name}
      OUTPUT_FILE ${SCRATCH}/${name}.out)
    file(READ ${SCRATCH}/${name}.out hex_${name} HEX)
    file(READ ${SCRATCH}/${name}.out text_${name})
  endforeach()
  string(HEX "usage>Tagferry " usage_start)
  if(NOT hex_usage MATCHES "^${usage_start}" OR NOT rc_usage EQUAL 1)
    fail("tagferry -? does not print the usage text with status 1 (${rc_usage}): ${text_usage}")
  endif()
  string(HEX " --version   print the version and the copyright\n" help_names_version)
  if(NOT hex_help MATCHES "^${usage_start}.*${help_names_version}$" OR hex_help MATCHES "0d" OR NOT rc_help EQUAL 0)
    fail("tagferry --help must print the English help with LF line ends and status 0 (${rc_help}): ${text_help}")
  endif()
  file(STRINGS ${SOURCE_DIR}/LICENSE copyright REGEX "^Copyright " LIMIT_COUNT 1)
  string(HEX "tagferry ${VERSION}\n${copyright}\n" version_lines)
  if(NOT hex_version MATCHES "^${version_lines}" OR NOT rc_version EQUAL 0)
    fail("tagferry --version must print \"tagferry ${VERSION}\" and \"${copyright}\" on lines of their own with status 0, not (status ${rc_version}): ${text_version}")
  endif()
endif()

# ---- The editors read these folders without a setting ------------------------
# Asked of the editors on this machine, for the prefix /usr.
function(check_search_path editor path_list installed_dir)
  if(NOT EXISTS ${root}/${installed_dir})
    return()
  endif()
  string(REPLACE "," ";" path_list "${path_list}")
  string(REPLACE "\n" ";" path_list "${path_list}")
  if(NOT "${prefix}/${installed_dir}" IN_LIST path_list)
    fail("${editor} does not read ${prefix}/${installed_dir} without a setting: ${path_list}")
  endif()
endfunction()
find_program(VIM vim)
find_program(NVIM nvim)
find_program(EMACS emacs)
# Vim and Neovim, each with no settings of a user's own: editor, its
# program, its folder, how it starts.
foreach(vim IN ITEMS "Vim;VIM;share/vim/vimfiles;-Nu;NONE;-i;NONE;-es"
                     "Neovim;NVIM;share/nvim/site;--clean;--headless")
  list(POP_FRONT vim editor program dir)
  if(${program})
    execute_process(COMMAND ${${program}} ${vim} -c "call writefile([&rtp], '${SCRATCH}/${program}.rtp')" -c "qa!"
      INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET)
    file(READ ${SCRATCH}/${program}.rtp rtp)
    string(STRIP "${rtp}" rtp)
    check_search_path(${editor} "${rtp}" ${dir})
  endif()
endforeach()
if(EMACS)
  # Without -Q: the system's site start files are part of what a user gets.
  execute_process(COMMAND ${EMACS} --batch --no-init-file
      --eval "(princ (mapconcat (function identity) load-path \"\\n\"))"
    OUTPUT_VARIABLE load_path ERROR_QUIET)
  check_search_path(Emacs "${load_path}" share/emacs/site-lisp)
endif()

# ---- The manual pages lint clean ---------------------------------------------
find_program(MANDOC mandoc)
find_program(GROFF groff)
set(pages ${root}/share/man/man1/tagferry.1 ${root}/share/man/ja/man1/tagferry.1)
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -Tlint -Wstyle ${pages}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    fail("mandoc -Tlint (${rc}):\n${out}")
  endif()
endif()
if(GROFF)
  # With -mja too, as man does for the Japanese page in a Japanese locale.
  foreach(page IN LISTS pages)
    foreach(macros IN ITEMS "-man" "-mja;-man")
      execute_process(COMMAND ${GROFF} ${macros} -Kutf8 -Tutf8 -ww -z ${page}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
      if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
        fail("groff ${macros} -ww on ${page} (${rc}):\n${out}")
      endif()
    endforeach()
  endforeach()
  # In the C locale man renders for an ASCII terminal, where the English page
  # shows its Japanese texts by their meaning.
  execute_process(COMMAND ${GROFF} -man -Kutf8 -Tascii -P-cbou -ww ${root}/share/man/man1/tagferry.1
    RESULT_VARIABLE rc OUTPUT_VARIABLE ascii ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT ascii MATCHES "<bad option>")
    fail("the English manual page in the C locale (${rc}):\n${out}")
  endif()
  # Japanese has no blank after 、 or 。, also where a source line breaks there.
  execute_process(COMMAND ${GROFF} -man -Kutf8 -Tutf8 -rLL=2000n -P-cbou ${root}/share/man/ja/man1/tagferry.1
    OUTPUT_VARIABLE ja ERROR_QUIET)
  if(ja MATCHES "[^\n ]*(、|。) [^\n ]*")
    fail("a blank after 、 or 。 in the Japanese manual page: ${CMAKE_MATCH_0}")
  endif()
endif()
if(NOT MANDOC AND NOT GROFF)
  message(STATUS "Neither mandoc nor groff is installed: the manual pages were not linted")
endif()

check_done("The install check failed; see above." "Installed tree under ${SCRATCH}/dest is right")
