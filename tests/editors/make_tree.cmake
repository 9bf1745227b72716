# The tree that the editor tests jump into: every file that the table names,
# with the text "// line N" on each line N, and build.tag, the program's
# output for the compiler's log. With EDITORS, DOS_TEXT and DOS_DIR, also the
# editor files as the Windows ZIP holds them, CR LF (TagferryDosText.cmake).
#   cmake -DTAGFERRY=prog -DTABLE=diagnostics.tsv -DLOG=bcc32.log -DTREE=dir
#         [-DEDITORS=editors -DDOS_TEXT=TagferryDosText.cmake -DDOS_DIR=dir] -P make_tree.cmake
file(REMOVE_RECURSE "${TREE}")
file(MAKE_DIRECTORY "${TREE}")

set(text "")
foreach(n RANGE 1 100)
  string(APPEND text "// line ${n}\n")
endforeach()
file(STRINGS "${TABLE}" rows ENCODING UTF-8 REGEX "^[^#]")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^[^\t]+" name "${row}")
  # Written under a plain name and renamed: CMake's path commands take the
  # backslashes of a Windows path for folders.
  file(WRITE "${TREE}/.new" "${text}")
  if(name MATCHES "^(.*)/")
    file(MAKE_DIRECTORY "${TREE}/${CMAKE_MATCH_1}")
  endif()
  file(RENAME "${TREE}/.new" "${TREE}/${name}")
endforeach()

execute_process(COMMAND "${TAGFERRY}" "${LOG}" "-o${TREE}/build.tag" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tagferry on ${LOG}: exit status ${rc}")
endif()

if(DOS_DIR)
  file(REMOVE_RECURSE "${DOS_DIR}")
  file(GLOB_RECURSE editor_files RELATIVE "${EDITORS}" "${EDITORS}/*")
  foreach(file IN LISTS editor_files)
    set(IN "${EDITORS}/${file}")
    set(OUT "${DOS_DIR}/${file}")
    set(BOM OFF)
    include("${DOS_TEXT}")
  endforeach()
endif()
