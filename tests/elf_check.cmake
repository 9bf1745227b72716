# The hardening of the built program as readelf and lintian see it: a
# position-independent executable, full RELRO with immediate binding, a
# stack that does not execute, the stack protector and fortified C library
# calls linked in.
#
#   cmake -DREADELF= -DPROGRAM= -P elf_check.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/check_common.cmake)

execute_process(COMMAND ${READELF} -W --file-header --program-headers --dynamic --dyn-syms ${PROGRAM}
  RESULT_VARIABLE rc OUTPUT_VARIABLE elf ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf ${PROGRAM} (${rc}): ${err}")
endif()

# what is missing, the regular expression that finds it
foreach(check IN ITEMS
    "PIE (Type DYN, FLAGS_1 PIE);Type: +DYN .*\\(FLAGS_1\\)[^\n]* PIE"
    "RELRO (a GNU_RELRO segment);\n +GNU_RELRO "
    "immediate binding (BIND_NOW);\\((FLAGS|FLAGS_1)\\)[^\n]* (BIND_NOW|NOW)"
    "a stack that does not execute (GNU_STACK RW);\n +GNU_STACK +[^\n]* RW +0x"
    "the stack protector (__stack_chk_fail); __stack_chk_fail@"
    "fortified functions (__*_chk); __[a-z0-9_]+_chk@")
  list(GET check 0 what)
  list(GET check 1 regex)
  if(NOT elf MATCHES "${regex}")
    fail("${PROGRAM} is built without ${what}")
  endif()
endforeach()
check_done("The program is not hardened; see above." "${PROGRAM} is hardened")
