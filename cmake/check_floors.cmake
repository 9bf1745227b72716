# The floors: a room uses only its own and the rooms below it.
#
#   cmake -DCHECK=includes -DROOT=<tree> -DROOMS_FILE=<file> -P check_floors.cmake
#       refuses a room's include, quoted or not, that climbs out of the room
#       ("../", an absolute path) or names a room that is not below it; a
#       quoted include may name no other folder either.
#   cmake -DCHECK=symbols -DROOMS_FILE=<file> -DNM=<nm> -DROOM_<room>_LIBRARY=<lib>...
#         -P check_floors.cmake
#       refuses a library that needs a symbol which only rooms not below it
#       define: a declaration written in place of an include.
# ROOMS_FILE sets ROOMS (every room, from the floor up) and ROOM_<room>_FLOOR
# (the room and those below it).
cmake_minimum_required(VERSION 3.20)
include(${ROOMS_FILE})

function(check_includes)
  set(refused)
  foreach(room IN LISTS ROOMS)
    file(GLOB files ${ROOT}/${room}/*.h ${ROOT}/${room}/*.c ${ROOT}/${room}/*.cpp)
    foreach(f IN LISTS files)
      file(RELATIVE_PATH where ${ROOT} ${f})
      file(STRINGS ${f} lines)
      set(n 0)
      foreach(line IN LISTS lines)
        math(EXPR n "${n} + 1")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
          set(name ${CMAKE_MATCH_1})
          set(said "\"${name}\"")
        elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
          set(name ${CMAKE_MATCH_1})
          set(said "<${name}>")
          # A system's header may have a folder of its own (<sys/stat.h>):
          # only one that starts with a room's name is looked at.
          string(REGEX MATCH "^[^/\\\\]+" folder "${name}")
          if(NOT folder IN_LIST ROOMS)
            continue()
          endif()
        else()
          continue()
        endif()
        if(name MATCHES "(^|/|\\\\)\\.\\.($|/|\\\\)" OR name MATCHES "^[/\\\\]" OR name MATCHES ":")
          list(APPEND refused "${where}:${n}: ${said} climbs out of the room ${room}")
        elseif(name MATCHES "^([^/\\\\]+)[/\\\\]" AND NOT CMAKE_MATCH_1 IN_LIST ROOM_${room}_FLOOR)
          list(APPEND refused "${where}:${n}: ${said} is not in ${room} or a room below it")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(refused)
    list(JOIN refused "\n" said)
    message(FATAL_ERROR "includes past the floor:\n${said}")
  endif()
endfunction()

# Sets <room>_defined and <room>_needs (each "symbol|member|line", the line
# of nm's listing that names it) from the room's library.
function(read_symbols room)
  set(lib ${ROOM_${room}_LIBRARY})
  execute_process(COMMAND ${NM} -P -g ${lib} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} cannot list ${lib} (${rc}):\n${err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(defined)
  set(needs)
  set(member "")
  set(n -1)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    # A member's heading: "lib.a[file.o]:" (GNU) or "file.o:" (LLVM).
    if(line MATCHES "^[^ ]+:$")
      string(REGEX REPLACE ":$" "" member "${line}")
      string(REGEX REPLACE "^.*\\[(.*)\\]$" "\\1" member "${member}")
    elseif(line MATCHES "^([^ ]+) ([A-Za-z?])( |$)")
      set(symbol ${CMAKE_MATCH_1})
      # U, and w and v for weak references: needed; anything else is defined.
      if(CMAKE_MATCH_2 MATCHES "^[Uwv]$")
        list(APPEND needs "${symbol}|${member}|${n}")
      else()
        list(APPEND defined "${symbol}")
      endif()
    endif()
  endforeach()
  # An nm that cannot read the objects (an LTO plugin missing) lists nothing
  # and would pass every library.
  if(NOT defined)
    message(FATAL_ERROR "${NM} lists no symbol that ${lib} defines:\n${err}")
  endif()
  set(${room}_defined ${defined} PARENT_SCOPE)
  set(${room}_needs ${needs} PARENT_SCOPE)
endfunction()

# The demangled name of a symbol, the n-th line of nm's listing of a library.
function(demangled symbol lib n out_var)
  execute_process(COMMAND ${NM} -P -g -C ${lib} OUTPUT_VARIABLE out)
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  list(GET lines ${n} line)
  string(REGEX REPLACE " [A-Za-z?]( [0-9a-fA-F]*)*$" "" line "${line}")
  # nm reads an LTO object without its target's leading underscore, which
  # the target's own c++filt knows.
  string(REGEX REPLACE "nm(-[0-9.]+)?$" "c++filt" filt "${NM}")
  if(line STREQUAL symbol AND NOT filt STREQUAL NM AND EXISTS ${filt})
    execute_process(COMMAND ${filt} ${symbol} OUTPUT_VARIABLE line OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(${out_var} "${line}" PARENT_SCOPE)
endfunction()

function(check_symbols)
  foreach(room IN LISTS ROOMS)
    read_symbols(${room})
  endforeach()
  set(refused)
  foreach(room IN LISTS ROOMS)
    foreach(need IN LISTS ${room}_needs)
      string(REPLACE "|" ";" need "${need}")
      list(GET need 0 symbol)
      # A weak copy above (an inline function's) is no arrow where the
      # floor has one too.
      set(below_has FALSE)
      foreach(below IN LISTS ROOM_${room}_FLOOR)
        if(symbol IN_LIST ${below}_defined)
          set(below_has TRUE)
          break()
        endif()
      endforeach()
      if(below_has)
        continue()
      endif()
      foreach(other IN LISTS ROOMS)
        if(NOT other IN_LIST ROOM_${room}_FLOOR AND symbol IN_LIST ${other}_defined)
          list(GET need 1 member)
          list(GET need 2 n)
          demangled(${symbol} ${ROOM_${room}_LIBRARY} ${n} name)
          list(APPEND refused "${room} (${member}) needs ${name}, which ${other} defines, a room not below ${room}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(refused)
    list(REMOVE_DUPLICATES refused)
    list(JOIN refused "\n" said)
    message(FATAL_ERROR "symbols past the floor:\n${said}")
  endif()
endfunction()

if(CHECK STREQUAL "includes")
  check_includes()
elseif(CHECK STREQUAL "symbols")
  check_symbols()
else()
  message(FATAL_ERROR "CHECK=includes or CHECK=symbols, not \"${CHECK}\"")
endif()
