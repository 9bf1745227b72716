# The checks build: the whole program and its tests once more with clang,
# under AddressSanitizer and UndefinedBehaviorSanitizer, together with the
# libFuzzer target. The tests of this build run its tests, the fuzzer and
# clang-tidy (tests/CMakeLists.txt). Sets TAGFERRY_CHECKS_DIR (the build's
# folder) when it is made, and TAGFERRY_CLANG_TIDY when clang-tidy is found.
#
#   TAGFERRY_CHECKS          AUTO: when clang with its sanitizer and fuzzer
#                            runtimes is found; ON: it must be, and clang-tidy
#                            too; OFF: never.
#   TAGFERRY_REQUIRE_CHECKS  ON: as TAGFERRY_CHECKS=ON, for CI.

include(${CMAKE_CURRENT_LIST_DIR}/TagferrySwitch.cmake)
tagferry_switch(CHECKS "Build and run the sanitizer suite, the fuzzer and clang-tidy" _tf_checks)

unset(TAGFERRY_CHECKS_DIR)

if(NOT _tf_checks STREQUAL "OFF" AND TAGFERRY_TESTS)
  find_program(TAGFERRY_CLANG_CXX NAMES clang++ clang++-16 clang++-15 clang++-14)
  find_program(TAGFERRY_CLANG_TIDY NAMES clang-tidy clang-tidy-16 clang-tidy-15 clang-tidy-14)

  # clang alone is not enough: the sanitizer and fuzzer runtimes come apart.
  set(_tf_probe_ok FALSE)
  if(TAGFERRY_CLANG_CXX)
    set(_tf_probe ${CMAKE_BINARY_DIR}/CMakeFiles/tagferry_fuzz_probe)
    file(WRITE ${_tf_probe}.cpp
      "#include <cstddef>\n#include <cstdint>\n"
      "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(
      COMMAND ${TAGFERRY_CLANG_CXX} -fsanitize=fuzzer,address,undefined ${_tf_probe}.cpp -o ${_tf_probe}
      RESULT_VARIABLE _tf_probe_rc OUTPUT_QUIET ERROR_VARIABLE _tf_probe_err)
    if(_tf_probe_rc EQUAL 0)
      set(_tf_probe_ok TRUE)
    endif()
  endif()

  if(_tf_probe_ok AND (TAGFERRY_CLANG_TIDY OR NOT _tf_checks STREQUAL "ON"))
    include(ExternalProject)
    set(_tf_checks_dir ${CMAKE_BINARY_DIR}/checks)
    ExternalProject_Add(tagferry_checks
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${_tf_checks_dir}
      CMAKE_ARGS
        -DCMAKE_CXX_COMPILER=${TAGFERRY_CLANG_CXX}
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
        -DTAGFERRY_TESTS=ON
        -DTAGFERRY_SANITIZE=ON
        -DTAGFERRY_FUZZ=ON
        -DTAGFERRY_SUB_BUILDS=OFF
        -DTAGFERRY_BENCH=OFF
        -DTAGFERRY_WERROR=${TAGFERRY_WERROR}
      # ExternalProject cannot see the shared sources change: always rebuild.
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS ${_tf_checks_dir}/tagferry ${_tf_checks_dir}/tests/fuzz/convert_fuzz)
    set(TAGFERRY_CHECKS_DIR ${_tf_checks_dir})
    if(TAGFERRY_CLANG_TIDY)
      set(_tf_tidy "clang-tidy ${TAGFERRY_CLANG_TIDY}")
    else()
      set(_tf_tidy "no clang-tidy")
    endif()
    message(STATUS "Checks build: ${TAGFERRY_CHECKS_DIR} (${TAGFERRY_CLANG_CXX}; ${_tf_tidy})")
  elseif(_tf_checks STREQUAL "ON")
    message(FATAL_ERROR
      "The checks are required, but cannot run: clang++ (${TAGFERRY_CLANG_CXX}) with "
      "-fsanitize=fuzzer,address,undefined (${_tf_probe_err}), clang-tidy (${TAGFERRY_CLANG_TIDY})")
  else()
    message(STATUS "Checks build: not made (clang++ with its sanitizer and fuzzer runtimes not found)")
  endif()
endif()
