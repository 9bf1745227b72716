# What the check scripts (cmake -P) share: every failure is reported and the
# check goes on, so that one run shows them all; check_done ends it.
set(failures "")
macro(fail what)
  message(SEND_ERROR "${what}")
  list(APPEND failures "${what}")
endmacro()

macro(check_done failed_text passed_text)
  if(failures)
    message(FATAL_ERROR "${failed_text}")
  endif()
  message(STATUS "${passed_text}")
endmacro()
