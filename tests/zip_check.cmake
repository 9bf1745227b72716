# Makes the Windows ZIP with cpack from the Windows build and checks it as a
# Windows user unpacks it: one folder holding tagferry.exe (the program the
# tests ran), README.txt and LICENSE.txt in Notepad's form (CR LF; README.txt
# UTF-8 with a byte-order mark) with the text of packaging/README-windows.txt
# (which names every editor file and the code page) and LICENSE, and the
# editor files under editors\, CR LF as well.
#
#   cmake -DCPACK= -DWIN_BUILD_DIR= -DWIN_EXE= -DSOURCE_DIR= -DSCRATCH= -DVERSION= -P zip_check.cmake
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/unpacked)
execute_process(COMMAND ${CPACK} -G ZIP --config ${WIN_BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(zip ${SCRATCH}/tagferry-${VERSION}-Windows.zip)
if(NOT rc EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack made no ${zip} (${rc}):\n${out}")
endif()
# The .deb's staging is no business of the ZIP's.
if(out MATCHES "TagferryDebStage")
  fail("cpack for the ZIP ran the .deb's staging script:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip}
  WORKING_DIRECTORY ${SCRATCH}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()

set(top tagferry-${VERSION}-Windows)
set(dir ${SCRATCH}/unpacked/${top})
set(expected tagferry.exe README.txt LICENSE.txt)
foreach(file IN ITEMS vim/compiler/tagferry.vim emacs/tagferry.el vscode/tasks.json
                      github/tagferry-matcher.json)
  if(EXISTS ${SOURCE_DIR}/editors/${file})
    list(APPEND expected editors/${file})
  endif()
endforeach()
file(GLOB_RECURSE packed LIST_DIRECTORIES false RELATIVE ${SCRATCH}/unpacked ${SCRATCH}/unpacked/*)
list(TRANSFORM expected PREPEND ${top}/ OUTPUT_VARIABLE expected_paths)
list(SORT packed)
list(SORT expected_paths)
if(NOT packed STREQUAL expected_paths)
  fail("the ZIP holds\n  ${packed}\nnot\n  ${expected_paths}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/tagferry.exe ${WIN_EXE} RESULT_VARIABLE differs)
if(differs)
  fail("tagferry.exe in the ZIP is not the program that the tests ran (${WIN_EXE})")
endif()

# The bytes of a file as "<xx><xx>...", so that no match straddles two bytes.
# (file(READ) as text would drop the CRs.)
function(read_bytes file out_var)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "(..)" "<\\1>" hex "${hex}")
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

# name in the ZIP, its source, whether it starts with the UTF-8 byte-order mark:
# every text is its source with CR LF line ends, the editor files too.
set(texts "README.txt|packaging/README-windows.txt|ON" "LICENSE.txt|LICENSE|OFF")
foreach(file IN LISTS expected)
  if(file MATCHES "^editors/")
    list(APPEND texts "${file}|${file}|OFF")
  endif()
endforeach()
foreach(text IN LISTS texts)
  string(REPLACE "|" ";" text "${text}")
  list(GET text 0 name)
  list(GET text 1 source)
  list(GET text 2 bom)
  if(NOT EXISTS ${dir}/${name})
    continue()
  endif()
  read_bytes(${dir}/${name} packed_bytes)
  string(FIND "${packed_bytes}" "<ef><bb><bf>" at)
  if(bom AND NOT at EQUAL 0)
    fail("${name} does not start with the UTF-8 byte-order mark")
  elseif(NOT bom AND at EQUAL 0)
    fail("${name} starts with a byte-order mark")
  endif()
  string(REPLACE "<0d><0a>" "" rest "${packed_bytes}")
  if(rest MATCHES "<0[ad]>" OR rest STREQUAL packed_bytes)
    fail("${name} has a line end other than CR LF, or none")
  endif()
  # Back to the source's form: the same text, byte for byte.
  if(bom)
    string(SUBSTRING "${packed_bytes}" 12 -1 packed_bytes)
  endif()
  string(REPLACE "<0d><0a>" "<0a>" packed_bytes "${packed_bytes}")
  read_bytes(${SOURCE_DIR}/${source} source_bytes)
  if(NOT packed_bytes STREQUAL source_bytes)
    fail("${name} is not the text of ${source}")
  endif()
endforeach()

# The README says where each editor file goes, and how to set the console
# to code page 932 that Japanese file names need.
if(EXISTS ${dir}/README.txt)
  file(READ ${dir}/README.txt readme)
  if(NOT readme MATCHES "chcp 932" OR NOT readme MATCHES "\n    chcp\r?\n")
    fail("README.txt does not say how to check (chcp) and set (chcp 932) the code page")
  endif()
  foreach(file IN LISTS expected)
    if(file MATCHES "^editors/")
      string(REPLACE "/" "\\" windows_name "${file}")
      string(FIND "${readme}" "${windows_name}" at)
      if(at EQUAL -1)
        fail("README.txt does not say where ${windows_name} goes")
      endif()
    endif()
  endforeach()
endif()

check_done("The Windows ZIP is not right; see above." "${zip} is right")
