# Refuses a room's quoted include that reaches past its floor: one that
# climbs out of the room ("../", an absolute path), or names a folder that
# is not a room below it. The include folders stop "room/file.h" going up;
# a file's own folder, searched first for a quoted name, would not.
#   cmake -DROOT=<tree> -DROOMS_FILE=<file> -P check_floors.cmake
# ROOMS_FILE sets ROOMS (every room) and ROOM_<room>_FLOOR (the room and
# those below it).
cmake_minimum_required(VERSION 3.20)
include(${ROOMS_FILE})
set(refused)
foreach(room IN LISTS ROOMS)
  file(GLOB files ${ROOT}/${room}/*.h ${ROOT}/${room}/*.c ${ROOT}/${room}/*.cpp)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        continue()
      endif()
      set(name ${CMAKE_MATCH_1})
      file(RELATIVE_PATH where ${ROOT} ${f})
      if(name MATCHES "(^|/|\\\\)\\.\\.($|/|\\\\)" OR name MATCHES "^[/\\\\]" OR name MATCHES ":")
        list(APPEND refused "${where}:${n}: \"${name}\" climbs out of the room ${room}")
      elseif(name MATCHES "^([^/]+)/")
        set(folder ${CMAKE_MATCH_1})
        if(NOT folder IN_LIST ROOM_${room}_FLOOR)
          list(APPEND refused "${where}:${n}: \"${name}\" is not in ${room} or a room below it")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(refused)
  list(JOIN refused "\n" said)
  message(FATAL_ERROR "includes past the floor:\n${said}")
endif()
