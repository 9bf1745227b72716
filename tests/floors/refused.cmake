# The floors' check over a two-room tree: each include of low/ that reaches
# high/ is refused by its line, and high/'s own include of low/ is not.
cmake_minimum_required(VERSION 3.20)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR} -DROOMS_FILE=${CMAKE_CURRENT_LIST_DIR}/rooms.cmake
          -P ${CHECK}
  RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "the check let every include pass")
endif()
foreach(want "low/climbs.cpp:2: \"../high/high.h\" climbs out" "low/reaches_up.cpp:2: \"high/high.h\" is not in low")
  string(FIND "${said}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "not refused: ${want}\nthe check said:\n${said}")
  endif()
endforeach()
foreach(fine "climbs.cpp:1:" "reaches_up.cpp:1:" "high/high.h:")
  string(FIND "${said}" "${fine}" at)
  if(at GREATER_EQUAL 0)
    message(FATAL_ERROR "refused though within the floor: ${fine}\nthe check said:\n${said}")
  endif()
endforeach()
