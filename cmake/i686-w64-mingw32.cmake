# Cross-builds the 32-bit Windows program with mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TAGFERRY_MINGW_PREFIX i686-w64-mingw32)

# The win32 thread model needs no winpthread at all; posix works as well.
find_program(CMAKE_CXX_COMPILER
  NAMES ${TAGFERRY_MINGW_PREFIX}-g++-win32 ${TAGFERRY_MINGW_PREFIX}-g++ ${TAGFERRY_MINGW_PREFIX}-g++-posix
  REQUIRED)
# C for the test programs' fault reader (tests/fault_language.c) alone.
find_program(CMAKE_C_COMPILER
  NAMES ${TAGFERRY_MINGW_PREFIX}-gcc-win32 ${TAGFERRY_MINGW_PREFIX}-gcc ${TAGFERRY_MINGW_PREFIX}-gcc-posix)
find_program(CMAKE_RC_COMPILER NAMES ${TAGFERRY_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAGFERRY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program must run from where it is copied: only system DLLs may be imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The static C runtime brings its debug sections; a release has no use for them.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")
# 32-bit Windows promises the stack only 4-byte alignment; the SSE2 and AVX2
# line scans keep vectors on it, and realign it where they are entered
# (TAGFERRY_ENTRY in text/scan_ops.h).
