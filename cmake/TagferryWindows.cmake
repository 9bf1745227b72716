# The native build also cross-builds the 32-bit Windows program, so that the
# tests can run it under Wine. Sets TAGFERRY_WIN_EXE (the program's path),
# TAGFERRY_WINE_RUN (the wrapper that runs it) and TAGFERRY_WINE_PREFIX (the
# tests' Wine prefix unless WINEPREFIX names one) when it does, TAGFERRY_WIN_SEAM_EXE,
# TAGFERRY_WIN_NAMES_TEST and TAGFERRY_WIN_HOLDER (its test programs,
# tests/windows/), and TAGFERRY_WINE_SJIS when the wrapper can pass Shift_JIS
# arguments and file names as they are (it needs localedef and glibc's ja_JP and
# SHIFT_JIS sources).
#
#   TAGFERRY_WINDOWS          AUTO: when the cross compiler and Wine are found;
#                             ON: they must be; OFF: never.
#   TAGFERRY_REQUIRE_WINDOWS  ON: as TAGFERRY_WINDOWS=ON, for CI.

include(${CMAKE_CURRENT_LIST_DIR}/TagferrySwitch.cmake)
tagferry_switch(WINDOWS "Cross-build tagferry.exe and test it under Wine" _tf_windows)

unset(TAGFERRY_WIN_EXE)
unset(TAGFERRY_WIN_SEAM_EXE)
unset(TAGFERRY_WIN_NAMES_TEST)
unset(TAGFERRY_WIN_HOLDER)
unset(TAGFERRY_WINE_RUN)
unset(TAGFERRY_WINE_PREFIX)
unset(TAGFERRY_WINE_SJIS)

if(NOT _tf_windows STREQUAL "OFF")
  # The same names, in the same order, as the toolchain file tries.
  find_program(TAGFERRY_MINGW_CXX
    NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++ i686-w64-mingw32-g++-posix)
  find_program(TAGFERRY_WINE NAMES wine)

  if(TAGFERRY_MINGW_CXX AND TAGFERRY_WINE)
    include(ExternalProject)
    set(_tf_win_dir ${CMAKE_BINARY_DIR}/win)
    if(CMAKE_BUILD_TYPE)
      set(_tf_win_type ${CMAKE_BUILD_TYPE})
    else()
      set(_tf_win_type Release)
    endif()
    ExternalProject_Add(tagferry_windows
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${_tf_win_dir}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/i686-w64-mingw32.cmake
        -DCMAKE_BUILD_TYPE=${_tf_win_type}
        -DTAGFERRY_TESTS=OFF
        -DTAGFERRY_WIN_TEST_PROGRAMS=ON
        -DTAGFERRY_WERROR=${TAGFERRY_WERROR}
      # ExternalProject cannot see the shared sources change: always rebuild.
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS ${_tf_win_dir}/tagferry.exe ${_tf_win_dir}/tests/windows/tagferry_seam.exe
        ${_tf_win_dir}/tests/windows/win_names_test.exe ${_tf_win_dir}/tests/windows/holder.exe)
    set(TAGFERRY_WIN_EXE ${_tf_win_dir}/tagferry.exe)
    # The same program with the Win32 seam, and the unit test of the Windows name rules.
    set(TAGFERRY_WIN_SEAM_EXE ${_tf_win_dir}/tests/windows/tagferry_seam.exe)
    set(TAGFERRY_WIN_NAMES_TEST ${_tf_win_dir}/tests/windows/win_names_test.exe)
    set(TAGFERRY_WIN_HOLDER ${_tf_win_dir}/tests/windows/holder.exe)
    # The tests run it through this wrapper, which keeps their Wine prefix in
    # the build folder unless WINEPREFIX names one.
    set(TAGFERRY_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
    set(TAGFERRY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    string(REPLACE "'" "'\\''" _tf_q_prefix "${TAGFERRY_WINE_PREFIX}")
    string(REPLACE "'" "'\\''" _tf_q_script "${CMAKE_SOURCE_DIR}/cmake/wine-run.sh")
    file(CONFIGURE OUTPUT ${TAGFERRY_WINE_RUN} CONTENT "#!/bin/sh
# Made by CMake: cmake/wine-run.sh with the tests' Wine prefix in the build
# folder, unless WINEPREFIX names another.
prefix='${_tf_q_prefix}'
: \"\${WINEPREFIX:=\$prefix}\"
export WINEPREFIX
exec '${_tf_q_script}' \"$@\"
" @ONLY)
    file(CHMOD ${TAGFERRY_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    # The same conditions as make_locale in wine-run.sh.
    find_program(TAGFERRY_LOCALEDEF NAMES localedef)
    if(TAGFERRY_LOCALEDEF AND EXISTS /usr/share/i18n/charmaps/SHIFT_JIS.gz
       AND EXISTS /usr/share/i18n/locales/ja_JP)
      set(TAGFERRY_WINE_SJIS ON)
    endif()
    if(TAGFERRY_WINE_SJIS)
      set(_tf_names "Shift_JIS names pass")
    else()
      set(_tf_names "ASCII names only")
    endif()
    message(STATUS "Windows program: ${TAGFERRY_WIN_EXE} (run by ${TAGFERRY_WINE_RUN}; ${_tf_names})")
  elseif(_tf_windows STREQUAL "ON")
    message(FATAL_ERROR
      "The Windows program is required, but not found: "
      "i686-w64-mingw32-g++ (${TAGFERRY_MINGW_CXX}), wine (${TAGFERRY_WINE})")
  else()
    message(STATUS "Windows program: not built (i686-w64-mingw32-g++ or wine not found)")
  endif()
endif()
