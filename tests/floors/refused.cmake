# The floors over a two-room tree (low below high) as a build meets them:
# an include of high in low, in each form, fails the build before anything
# compiles, by file and line; so does a declaration of high's written into
# low, by symbol, once the libraries are made; and high's own include and
# call of low never do.
#   cmake -DROOT=<source tree> -DSCRATCH=<folder> -DCXX=<compiler> -DGENERATOR=<generator>
#         [-DMAKE=<make program>] -P refused.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../check_common.cmake)

set(tree ${SCRATCH}/tree)
set(build ${SCRATCH}/build)
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${CMAKE_CURRENT_LIST_DIR}/CMakeLists.txt ${CMAKE_CURRENT_LIST_DIR}/low ${CMAKE_CURRENT_LIST_DIR}/high
  DESTINATION ${tree})
set(make_program)
if(MAKE)
  set(make_program -DCMAKE_MAKE_PROGRAM=${MAKE})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${build} -G ${GENERATOR} ${make_program}
    -DCMAKE_CXX_COMPILER=${CXX} -DTAGFERRY_ROOT=${ROOT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the two-room tree does not configure:\n${out}")
endif()

file(READ ${tree}/low/low.cpp low_cpp)
# Builds the tree with low/low.cpp as given; sets built and said.
function(build_with low_text)
  file(WRITE ${tree}/low/low.cpp "${low_text}")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(built TRUE PARENT_SCOPE)
  else()
    set(built FALSE PARENT_SCOPE)
  endif()
  set(said "${out}" PARENT_SCOPE)
endfunction()

function(expect_said text)
  string(FIND "${said}" "${text}" at)
  if(at LESS 0)
    fail("not said: ${text}\nthe build said:\n${said}")
  endif()
endfunction()

# Each form of an include of the room above, after low's own include.
build_with("${low_cpp}#include \"../high/high.h\"\n#include \"high/high.h\"\n#include <high/high.h>\n#include <cstdio>\n")
if(built)
  fail("the build let low include high:\n${said}")
endif()
expect_said("low/low.cpp:3: \"../high/high.h\" climbs out of the room low")
expect_said("low/low.cpp:4: \"high/high.h\" is not in low or a room below it")
expect_said("low/low.cpp:5: <high/high.h> is not in low or a room below it")
foreach(fine "low/low.cpp:1:" "low/low.cpp:6:" "high/high.h:" "high/high.cpp:")
  string(FIND "${said}" "${fine}" at)
  if(at GREATER_EQUAL 0)
    fail("refused though within the floor: ${fine}\nthe build said:\n${said}")
  endif()
endforeach()
file(GLOB_RECURSE objects ${build}/*.o ${build}/*.obj)
if(objects)
  fail("compiled before the includes were checked: ${objects}")
endif()

# The sound tree, high including and calling low.
build_with("${low_cpp}")
if(NOT built)
  fail("the sound tree does not build:\n${said}")
endif()

# A declaration in place of the include.
build_with("${low_cpp}int high();\nint low_and_high() { return low() + high(); }\n")
if(built)
  fail("the build let low use a symbol of high:\n${said}")
endif()
if(NOT said MATCHES "low \\(low\\.cpp\\.o(bj)?\\) needs high\\(\\), which high defines, a room not below low")
  fail("not said: low (low.cpp.o) needs high(), which high defines\nthe build said:\n${said}")
endif()

check_done("The floors let an arrow up pass, or refused a sound tree; see above." "The floors refuse both arrows up")
