# The program's rooms, each a static library that links only the rooms
# below it. The floors are checked twice over, each by what it sees:
# before anything compiles, every file of a room for an include of a room
# that is not below it; after the libraries are made, every library for a
# symbol that a room not below it defines (cmake/check_floors.cmake).
#
#   tagferry_room(NAME SOURCES file... [POSIX file...] [WINDOWS file...] [BELOW room...])
#       records a room: its sources (from the top of the tree), those of
#       each system, and the rooms it uses directly, each recorded before it.
#   tagferry_rooms(SUFFIX [DEFINITIONS def...])
#       makes the libraries tagferry_<room><SUFFIX>, each with the
#       definitions: "" for the program, others for test variants; and the
#       target tagferry_floor_symbols<SUFFIX>, which checks their symbols.
#   tagferry_room_sources(OUT [SYSTEM posix|windows])
#       every room's sources as that system builds them (by default this
#       build's), for the checks.

set(TAGFERRY_FLOORS ${CMAKE_BINARY_DIR}/floors)
set(TAGFERRY_FLOORS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_floors.cmake)
if(WIN32)
  set(TAGFERRY_SYSTEM WINDOWS)
else()
  set(TAGFERRY_SYSTEM POSIX)
endif()

function(tagferry_room name)
  cmake_parse_arguments(PARSE_ARGV 1 ROOM "" "" "SOURCES;POSIX;WINDOWS;BELOW")
  set(floor ${name})
  foreach(below IN LISTS ROOM_BELOW)
    get_property(known GLOBAL PROPERTY TAGFERRY_ROOM_${below}_FLOOR SET)
    if(NOT known)
      message(FATAL_ERROR "room ${name}: the room ${below} below it is not recorded before it")
    endif()
    get_property(lower GLOBAL PROPERTY TAGFERRY_ROOM_${below}_FLOOR)
    list(APPEND floor ${lower})
  endforeach()
  list(REMOVE_DUPLICATES floor)
  set_property(GLOBAL APPEND PROPERTY TAGFERRY_ROOMS ${name})
  foreach(part SOURCES POSIX WINDOWS)
    list(TRANSFORM ROOM_${part} PREPEND ${PROJECT_SOURCE_DIR}/)
    set_property(GLOBAL PROPERTY TAGFERRY_ROOM_${name}_${part} ${ROOM_${part}})
  endforeach()
  set_property(GLOBAL PROPERTY TAGFERRY_ROOM_${name}_BELOW ${ROOM_BELOW})
  set_property(GLOBAL PROPERTY TAGFERRY_ROOM_${name}_FLOOR ${floor})
endfunction()

# A room's sources as the system builds them.
function(tagferry_sources_of room system out_var)
  get_property(common GLOBAL PROPERTY TAGFERRY_ROOM_${room}_SOURCES)
  get_property(own GLOBAL PROPERTY TAGFERRY_ROOM_${room}_${system})
  set(${out_var} ${common} ${own} PARENT_SCOPE)
endfunction()

# An include folder of the top of the tree lets "cli/cli.h" resolve from
# text/ as well, and a quoted include is looked for in the including file's
# own folder first ("../cli/cli.h"): the check reads every include of every
# file of a room, quoted or not, before anything compiles.
function(tagferry_include_check)
  if(TARGET tagferry_floor_includes)
    return()
  endif()
  get_property(rooms GLOBAL PROPERTY TAGFERRY_ROOMS)
  set(said "set(ROOMS ${rooms})\n")
  set(files)
  foreach(room IN LISTS rooms)
    get_property(floor GLOBAL PROPERTY TAGFERRY_ROOM_${room}_FLOOR)
    string(APPEND said "set(ROOM_${room}_FLOOR ${floor})\n")
    file(GLOB room_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${room}/*.h ${PROJECT_SOURCE_DIR}/${room}/*.c
         ${PROJECT_SOURCE_DIR}/${room}/*.cpp)
    list(APPEND files ${room_files})
  endforeach()
  # Rewritten only when it changes, so that a configure alone checks nothing again.
  file(WRITE ${TAGFERRY_FLOORS}/rooms.cmake.new "${said}")
  configure_file(${TAGFERRY_FLOORS}/rooms.cmake.new ${TAGFERRY_FLOORS}/rooms.cmake COPYONLY)
  set(script ${TAGFERRY_FLOORS_SCRIPT})
  add_custom_command(OUTPUT ${TAGFERRY_FLOORS}/includes
    COMMAND ${CMAKE_COMMAND} -DCHECK=includes -DROOT=${PROJECT_SOURCE_DIR} -DROOMS_FILE=${TAGFERRY_FLOORS}/rooms.cmake
      -P ${script}
    COMMAND ${CMAKE_COMMAND} -E touch ${TAGFERRY_FLOORS}/includes
    DEPENDS ${script} ${TAGFERRY_FLOORS}/rooms.cmake ${files}
    COMMENT "Checking that every room includes only its own and the rooms below it"
    VERBATIM)
  add_custom_target(tagferry_floor_includes DEPENDS ${TAGFERRY_FLOORS}/includes)
endfunction()

function(tagferry_rooms suffix)
  cmake_parse_arguments(PARSE_ARGV 1 ROOMS "" "" "DEFINITIONS")
  tagferry_include_check()
  get_property(rooms GLOBAL PROPERTY TAGFERRY_ROOMS)
  set(libraries)
  foreach(room IN LISTS rooms)
    tagferry_sources_of(${room} ${TAGFERRY_SYSTEM} sources)
    get_property(below GLOBAL PROPERTY TAGFERRY_ROOM_${room}_BELOW)
    set(lib tagferry_${room}${suffix})
    add_library(${lib} STATIC ${sources})
    add_dependencies(${lib} tagferry_floor_includes)
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ROOMS_DEFINITIONS)
      target_compile_definitions(${lib} PRIVATE ${ROOMS_DEFINITIONS})
    endif()
    foreach(b IN LISTS below)
      target_link_libraries(${lib} PRIVATE tagferry_${b}${suffix})
    endforeach()
    list(APPEND libraries -DROOM_${room}_LIBRARY=$<TARGET_FILE:${lib}>)
  endforeach()
  # Each library of the set against the others, once all are made.
  if(NOT CMAKE_NM)
    message(FATAL_ERROR "no nm found (CMAKE_NM): the floors are checked with it")
  endif()
  set(stamp ${TAGFERRY_FLOORS}/symbols${suffix})
  set(script ${TAGFERRY_FLOORS_SCRIPT})
  set(note "")
  if(suffix)
    set(note " (${suffix})")
  endif()
  list(TRANSFORM rooms PREPEND tagferry_ OUTPUT_VARIABLE targets)
  list(TRANSFORM targets APPEND "${suffix}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DCHECK=symbols -DROOMS_FILE=${TAGFERRY_FLOORS}/rooms.cmake -DNM=${CMAKE_NM} ${libraries}
      -P ${script}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${script} ${TAGFERRY_FLOORS}/rooms.cmake ${targets}
    COMMENT "Checking that no room needs a symbol of a room that is not below it${note}"
    VERBATIM)
  add_custom_target(tagferry_floor_symbols${suffix} ALL DEPENDS ${stamp})
endfunction()

function(tagferry_room_sources out_var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SYSTEM" "")
  set(system ${TAGFERRY_SYSTEM})
  if(ARG_SYSTEM)
    string(TOUPPER ${ARG_SYSTEM} system)
  endif()
  get_property(rooms GLOBAL PROPERTY TAGFERRY_ROOMS)
  set(all)
  foreach(room IN LISTS rooms)
    tagferry_sources_of(${room} ${system} sources)
    list(APPEND all ${sources})
  endforeach()
  set(${out_var} ${all} PARENT_SCOPE)
endfunction()
