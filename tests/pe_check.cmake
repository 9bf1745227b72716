# The version resource of tagferry.exe, as Explorer's Properties read it:
# the fixed file and product version, and the strings of the U.S. English
# block (UTF-16).
#
#   cmake -DEXE= -DVERSION= -DCOPYRIGHT_FROM= -P pe_check.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)

file(READ ${EXE} exe HEX)
# Hex of a text in UTF-16LE (ASCII only), without its terminating zero.
function(utf16 text out_var)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()
# Matches only at even offsets: every byte pair starts there.
function(find_pairs haystack regex out_var)
  string(REGEX REPLACE "(....)" "\\1:" pairs "${haystack}")
  set(${out_var} FALSE PARENT_SCOPE)
  if(pairs MATCHES "${regex}")
    set(${out_var} TRUE PARENT_SCOPE)
  endif()
endfunction()

# VS_FIXEDFILEINFO: its signature and structure version, then the file and
# product versions as major.minor, patch.0 in 32-bit words.
string(REGEX MATCHALL "[0-9]+" v "${VERSION}")
list(GET v 0 major)
list(GET v 1 minor)
list(GET v 2 patch)
function(word32 high low out_var)
  math(EXPR w "(${high} << 16) | ${low}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${w}" 2 -1 w)
  string(LENGTH "${w}" n)
  while(n LESS 8)
    string(PREPEND w 0)
    math(EXPR n "${n} + 1")
  endwhile()
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" w "${w}")
  set(${out_var} ${w} PARENT_SCOPE)
endfunction()
word32(${major} ${minor} ms)
word32(${patch} 0 ls)
string(TOLOWER "bd04effe00000100${ms}${ls}${ms}${ls}" fixed)
string(FIND "${exe}" "${fixed}" at)
if(at EQUAL -1)
  fail("tagferry.exe has no fixed version ${major}.${minor}.${patch}.0 (VS_FIXEDFILEINFO)")
endif()

file(STRINGS ${COPYRIGHT_FROM} copyright REGEX "^Copyright " LIMIT_COUNT 1)
utf16("040904B0" block)
string(FIND "${exe}" "${block}" at)
if(at EQUAL -1)
  fail("tagferry.exe has no U.S. English string block (040904B0)")
endif()
foreach(entry IN ITEMS "FileVersion=${VERSION}" "ProductVersion=${VERSION}" "ProductName=Tagferry"
                       "OriginalFilename=tagferry.exe" "LegalCopyright=${copyright}" "FileDescription=")
  string(REGEX REPLACE "=.*" "" key "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" value "${entry}")
  utf16("${key}" key_hex)
  utf16("${value}" value_hex)
  # The key, its zero, padding to 32 bits, the value (any when none is given).
  if(value STREQUAL "")
    set(value_hex "(([1-9a-f].|0[1-9a-f])00:)+")
  else()
    string(REGEX REPLACE "(....)" "\\1:" value_hex "${value_hex}")
  endif()
  string(REGEX REPLACE "(....)" "\\1:" key_hex "${key_hex}")
  find_pairs("${exe}" "${key_hex}0000:(0000:)?${value_hex}0000:" found)
  if(NOT found)
    fail("tagferry.exe has no ${key} \"${value}\" in its version resource")
  endif()
endforeach()
check_done("The version resource of tagferry.exe is not right; see above." "${EXE} carries version ${VERSION}")
