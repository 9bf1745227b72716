# Holds the copies of the program's messages to the program's own texts:
# every message of cli/cli.h (as message_list prints them, in Shift_JIS) must
# be a row of both Messages tables of GUIDE.md, and every row a message; and
# an entry of DIAGNOSTICS in both manual pages, the English page rendered
# with its strings set to the Japanese of their comments. A "%s" of a
# message is any one word there (NAME, name, -x).
#
#   cmake -DLIST= -DSOURCE_DIR= -DSCRATCH= -DGROFF= -P doc_messages.cmake
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

execute_process(COMMAND ${LIST} OUTPUT_FILE ${SCRATCH}/messages.sjis RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "message_list failed (${rc})")
endif()
execute_process(COMMAND iconv -f CP932 -t UTF-8 INPUT_FILE ${SCRATCH}/messages.sjis
  OUTPUT_VARIABLE messages RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "iconv -f CP932 -t UTF-8 cannot read the messages (${rc})")
endif()
string(REPLACE "\r" "" messages "${messages}")
string(REGEX REPLACE "\n$" "" messages "${messages}")
string(REPLACE "\n" ";" messages "${messages}")
list(LENGTH messages count)
if(count LESS 2)
  message(FATAL_ERROR "message_list printed no messages: ${messages}")
endif()

# Each message as a pattern of a whole line.
set(patterns)
foreach(m IN LISTS messages)
  string(REGEX REPLACE "([][()*+?.^$|\\\\])" "\\\\\\1" p "${m}")
  string(REPLACE "%s" "[^ ]+" p "${p}")
  list(APPEND patterns "${p}")
endforeach()

# Sets `out` to whether some line of `lines` is the whole of some pattern of
# `pats` (lists both).
function(any_matches out pats lines)
  foreach(p IN LISTS pats)
    foreach(line IN LISTS lines)
      if(line MATCHES "^${p}$")
        set(${out} ON PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# Every message among the lines of `lines` (a list), in the copy `where`;
# with `exact`, every line is a message too.
function(check_copy where lines exact)
  foreach(m p IN ZIP_LISTS messages patterns)
    any_matches(found "${p}" "${lines}")
    if(NOT found)
      fail("${where}: no entry for the message \"${m}\"")
    endif()
  endforeach()
  if(exact)
    foreach(line IN LISTS lines)
      any_matches(found "${patterns}" "${line}")
      if(NOT found)
        fail("${where}: \"${line}\" is not a message of the program")
      endif()
    endforeach()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# ---- GUIDE.md: the first column of each Messages table -------------------------
file(STRINGS ${SOURCE_DIR}/GUIDE.md guide ENCODING UTF-8)
set(tables 0)
set(in_table OFF)
foreach(line IN LISTS guide)
  if(line MATCHES "^\\| (メッセージ|message) \\| ")
    math(EXPR tables "${tables} + 1")
    set(in_table ON)
    set(cells_${tables})
  elseif(in_table AND line MATCHES "^\\|---")
  elseif(in_table AND line MATCHES "^\\| ([^|]*[^ |]) \\|")
    list(APPEND cells_${tables} "${CMAKE_MATCH_1}")
  else()
    set(in_table OFF)
  endif()
endforeach()
if(NOT tables EQUAL 2)
  fail("GUIDE.md: ${tables} Messages tables, not one in Japanese and one in English")
endif()
foreach(t RANGE 1 ${tables})
  if(t GREATER 0)
    check_copy("GUIDE.md, Messages table ${t}" "${cells_${t}}" ON)
  endif()
endforeach()

# ---- The manual pages: the tags of DIAGNOSTICS ------------------------------------
# The English page's strings become the Japanese that their comments give.
file(STRINGS ${SOURCE_DIR}/man/tagferry.1 en_page ENCODING UTF-8)
set(en_japanese)
foreach(line IN LISTS en_page)
  if(line MATCHES "^\\.ds ")
    if(line MATCHES "^\\.ds ([A-Za-z]+) [^\\\\]*\\\\\" (.+)$")
      list(APPEND en_japanese ".ds ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    else()
      fail("man/tagferry.1: the string \"${line}\" gives no Japanese in its comment")
    endif()
  endif()
endforeach()
file(READ ${SOURCE_DIR}/man/tagferry.1 en_text)
string(REPLACE ";" "\n" en_japanese "${en_japanese}")
# Defined again after the page's own definitions, before its first section.
string(REPLACE "\n.SH NAME\n" "\n${en_japanese}\n.SH NAME\n" en_text "${en_text}")
file(WRITE ${SCRATCH}/tagferry.1 "${en_text}")

foreach(page IN ITEMS "${SCRATCH}/tagferry.1;DIAGNOSTICS;EXAMPLES" "${SOURCE_DIR}/man/ja/tagferry.1;診断;例")
  list(GET page 0 file)
  list(GET page 1 from)
  list(GET page 2 to)
  # Wide lines, so that no tag wraps; no bold or underline.
  execute_process(COMMAND ${GROFF} -man -Kutf8 -Tutf8 -rLL=300n -P-cbou ${file}
    OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("groff ${file} (${rc}): ${err}")
    continue()
  endif()
  string(REGEX MATCH "\n${from}\n(.*)\n${to}\n" _ "${text}")
  string(REPLACE ";" "\\;" section "${CMAKE_MATCH_1}")
  string(REPLACE "\n" ";" section "${section}")
  set(tags)
  foreach(line IN LISTS section)
    if(line MATCHES "^       ([^ ].*)$")
      list(APPEND tags "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(file MATCHES "/ja/")
    set(where "man/ja/tagferry.1, ${from}")
  else()
    set(where "man/tagferry.1, ${from}")
  endif()
  check_copy("${where}" "${tags}" OFF)
endforeach()

check_done("The copies of the messages differ from the program's texts; see above."
  "GUIDE.md and both manual pages hold every message of the program")
