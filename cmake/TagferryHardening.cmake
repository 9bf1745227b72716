# The hardening of Debian's packages (dpkg-buildflags with hardening=+all)
# for the native optimised builds, so that the program built from the README
# and the one in the .deb are the same: fortified C library calls, stack
# protector and stack clash protection, control-flow protection, PIE, full
# RELRO with immediate binding. The sanitizer build has its own checks, and
# _FORTIFY_SOURCE needs the optimiser (glibc warns without it).
#
#   TAGFERRY_HARDEN  ON (default): use them where the compiler takes them.

option(TAGFERRY_HARDEN "Build with the hardening flags of Debian's packages" ON)

if(TAGFERRY_HARDEN AND NOT TAGFERRY_SANITIZE AND NOT WIN32 AND NOT APPLE
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)

  set(_tf_optimised $<NOT:$<CONFIG:Debug>>)
  # An earlier -D_FORTIFY_SOURCE (a distribution's default) would make this
  # one a redefinition.
  add_compile_options($<${_tf_optimised}:-U_FORTIFY_SOURCE> $<${_tf_optimised}:-D_FORTIFY_SOURCE=2>)
  add_compile_options(-Wformat -Werror=format-security)
  foreach(_tf_flag IN ITEMS -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "TAGFERRY_HAS${_tf_flag}" _tf_var)
    check_cxx_compiler_flag(${_tf_flag} ${_tf_var})
    if(${_tf_var})
      add_compile_options(${_tf_flag})
    endif()
  endforeach()

  # PIE, and the code of the static libraries compiled for it: -fPIC, which
  # CMake would give them, costs the line loops 2-4% more instructions.
  check_pie_supported(OUTPUT_VARIABLE _tf_pie_why LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(_tf_type $<TARGET_PROPERTY:TYPE>)
    set(_tf_shared $<OR:$<STREQUAL:${_tf_type},SHARED_LIBRARY>,$<STREQUAL:${_tf_type},MODULE_LIBRARY>>)
    add_compile_options($<$<NOT:${_tf_shared}>:-fPIE>)
    add_link_options($<$<STREQUAL:${_tf_type},EXECUTABLE>:-pie>)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
