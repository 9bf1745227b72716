# Holds a scan program to the line scan it was built for: it must run the
# level asked, or the CPU's own where the CPU has less.
#   cmake -DPROGRAM= -DASKED= -P scan_level_check.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TAGFERRY_SCAN_REPORT=1 ${PROGRAM}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^runs ([0-2]) of ([0-2])\n$")
  message(FATAL_ERROR "${PROGRAM} said no scan level (${rc}):\n${out}${err}")
endif()
set(runs ${CMAKE_MATCH_1})
set(expected ${CMAKE_MATCH_2})
if(ASKED LESS expected)
  set(expected ${ASKED})
endif()
if(NOT runs EQUAL expected)
  message(FATAL_ERROR "${PROGRAM} runs the line scan of level ${runs}, not ${expected} (asked ${ASKED}, the CPU has ${CMAKE_MATCH_2})")
endif()
message(STATUS "${PROGRAM} runs the line scan of level ${runs}")
