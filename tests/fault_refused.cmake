# A seam refuses an entry that asks a call for an action its wrapper does
# not carry out, naming the call and the action, where it would otherwise
# run the program without the fault; an action that the call carries out
# still passes.
#   cmake -DSEAM=posix -DPROGRAM=<tagferry> -DSHIM=<libfault_shim.so> -DINPUT=<log> -P fault_refused.cmake
#   cmake -DSEAM=win32 -DPROGRAM=<tagferry_seam.exe> -DWRAPPER=<wine-run.sh> -DINPUT=<log> -P fault_refused.cmake
cmake_minimum_required(VERSION 3.20)
if(SEAM STREQUAL "posix")
  set(variable TAGFERRY_FAULT)
  set(preload LD_PRELOAD=${SHIM})
  set(said_by "fault_shim: ")
  # ENTRY|WHAT IT SAYS, or ENTRY|ok for one that passes.
  set(entries
    "read:short=half|read does not carry out short=: read:short=half"
    "fsetxattr:short=half:path=TMP|fsetxattr does not carry out short=: fsetxattr:short=half:path=TMP"
    "poll:short=half|poll does not carry out short=: poll:short=half"
    "write:short=half:when=1/2|ok")
elseif(SEAM STREQUAL "win32")
  set(variable TAGFERRY_WIN32_FAULT)
  set(preload)
  set(said_by "win32_seam: ")
  set(entries
    "WriteFile:short=half|WriteFile does not carry out short=: WriteFile:short=half"
    "EnterCriticalSection:error=ERROR_ACCESS_DENIED|EnterCriticalSection does not carry out error=: EnterCriticalSection:error=ERROR_ACCESS_DENIED"
    "GetCurrentProcessId:pause=10|GetCurrentProcessId does not carry out pause=: GetCurrentProcessId:pause=10"
    "CreateFileA:answer=7|CreateFileA does not carry out answer=: CreateFileA:answer=7"
    "PeekNamedPipe:answer=1|PeekNamedPipe does not carry out answer=: PeekNamedPipe:answer=1"
    "FlushFileBuffers:pause=1|ok")
else()
  message(FATAL_ERROR "SEAM is posix or win32")
endif()

execute_process(COMMAND ${WRAPPER} ${PROGRAM} INPUT_FILE ${INPUT} RESULT_VARIABLE status OUTPUT_VARIABLE plain)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the program without faults ended ${status}")
endif()

foreach(row IN LISTS entries)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 entry)
  list(GET row 1 want)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${preload} ${variable}=${entry} ${WRAPPER} ${PROGRAM}
    INPUT_FILE ${INPUT} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE said)
  if(want STREQUAL "ok")
    if(NOT status EQUAL 0 OR NOT out STREQUAL plain OR NOT said STREQUAL "")
      message(FATAL_ERROR "${entry}: not taken (status ${status}):\n${said}")
    endif()
  else()
    string(FIND "${said}" "${said_by}${want}" at)
    if(status EQUAL 0 OR at LESS 0)
      message(FATAL_ERROR "${entry}: not refused (status ${status}); it said:\n${said}")
    endif()
  endif()
endforeach()
