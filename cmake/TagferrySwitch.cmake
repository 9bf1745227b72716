# The switch of a sub-build: TAGFERRY_<name> (AUTO: when what it needs is
# found; ON: it must be; OFF: never) and TAGFERRY_REQUIRE_<name> (as ON; an
# option, or the environment variable of that name, which CI sets so that it
# runs the very command that the README gives). Sets out_var to the mode.
function(tagferry_switch name what out_var)
  set(TAGFERRY_${name} AUTO CACHE STRING "${what} (AUTO, ON, OFF)")
  set_property(CACHE TAGFERRY_${name} PROPERTY STRINGS AUTO ON OFF)
  option(TAGFERRY_REQUIRE_${name} "Fail the configure when this cannot be done: ${what}" OFF)
  set(require ${TAGFERRY_REQUIRE_${name}})
  if("$ENV{TAGFERRY_REQUIRE_${name}}")
    set(require ON)
  endif()
  string(TOUPPER "${TAGFERRY_${name}}" mode)
  if(require)
    if(mode STREQUAL "OFF")
      message(FATAL_ERROR "TAGFERRY_REQUIRE_${name}=ON contradicts TAGFERRY_${name}=OFF")
    endif()
    set(mode ON)
  endif()
  if(NOT mode MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "TAGFERRY_${name} must be AUTO, ON or OFF, not '${TAGFERRY_${name}}'")
  endif()
  set(${out_var} ${mode} PARENT_SCOPE)
endfunction()
