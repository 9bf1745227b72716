# The program's rooms, each a static library that links only the rooms
# below it. Every room compiles with one include folder of its own,
# <build>/floors/<room>, which holds links to its own source folder and to
# those of the rooms below, so that "room/file.h" resolves only downwards:
# an include of a room above fails to build.
#
#   tagferry_room(NAME SOURCES file... [BELOW room...])
#       records a room: its sources (from the top of the tree) and the rooms
#       it uses directly, each recorded before it.
#   tagferry_rooms(SUFFIX [DEFINITIONS def...])
#       makes the libraries tagferry_<room><SUFFIX>, each with the
#       definitions: "" for the program, others for test variants.
#   tagferry_room_sources(OUT)
#       every room's sources, for the checks.

set(TAGFERRY_FLOORS ${CMAKE_BINARY_DIR}/floors)

function(tagferry_room name)
  cmake_parse_arguments(PARSE_ARGV 1 ROOM "" "" "SOURCES;BELOW")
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
  list(TRANSFORM ROOM_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY TAGFERRY_ROOMS ${name})
  set_property(GLOBAL PROPERTY TAGFERRY_ROOM_${name}_SOURCES ${ROOM_SOURCES})
  set_property(GLOBAL PROPERTY TAGFERRY_ROOM_${name}_BELOW ${ROOM_BELOW})
  set_property(GLOBAL PROPERTY TAGFERRY_ROOM_${name}_FLOOR ${floor})

  # Links, not copies: a copy would go stale between configures.
  file(REMOVE_RECURSE ${TAGFERRY_FLOORS}/${name})
  file(MAKE_DIRECTORY ${TAGFERRY_FLOORS}/${name})
  foreach(room IN LISTS floor)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${room} ${TAGFERRY_FLOORS}/${name}/${room} SYMBOLIC RESULT linked)
    if(NOT linked EQUAL 0)
      message(FATAL_ERROR "cannot link ${TAGFERRY_FLOORS}/${name}/${room}: ${linked}")
    endif()
  endforeach()
endfunction()

# The include folders stop "room/file.h" going up, but a quoted include is
# looked for in the file's own folder first, where "../room/file.h" would
# climb past them: every build checks the rooms' files for that
# (check_floors.cmake) before it compiles them.
function(tagferry_floor_check)
  if(TARGET tagferry_floors)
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
  set(script ${PROJECT_SOURCE_DIR}/cmake/check_floors.cmake)
  add_custom_command(OUTPUT ${TAGFERRY_FLOORS}/checked
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DROOMS_FILE=${TAGFERRY_FLOORS}/rooms.cmake -P ${script}
    COMMAND ${CMAKE_COMMAND} -E touch ${TAGFERRY_FLOORS}/checked
    DEPENDS ${script} ${TAGFERRY_FLOORS}/rooms.cmake ${files}
    COMMENT "Checking that every room includes only its own and the rooms below it"
    VERBATIM)
  add_custom_target(tagferry_floors DEPENDS ${TAGFERRY_FLOORS}/checked)
endfunction()

function(tagferry_rooms suffix)
  cmake_parse_arguments(PARSE_ARGV 1 ROOMS "" "" "DEFINITIONS")
  tagferry_floor_check()
  get_property(rooms GLOBAL PROPERTY TAGFERRY_ROOMS)
  foreach(room IN LISTS rooms)
    get_property(sources GLOBAL PROPERTY TAGFERRY_ROOM_${room}_SOURCES)
    get_property(below GLOBAL PROPERTY TAGFERRY_ROOM_${room}_BELOW)
    set(lib tagferry_${room}${suffix})
    add_library(${lib} STATIC ${sources})
    add_dependencies(${lib} tagferry_floors)
    target_include_directories(${lib} PUBLIC ${TAGFERRY_FLOORS}/${room})
    if(ROOMS_DEFINITIONS)
      target_compile_definitions(${lib} PRIVATE ${ROOMS_DEFINITIONS})
    endif()
    foreach(b IN LISTS below)
      # Headers reach no further than the floor: the link is the room's own.
      target_link_libraries(${lib} PRIVATE tagferry_${b}${suffix})
    endforeach()
  endforeach()
endfunction()

function(tagferry_room_sources out_var)
  get_property(rooms GLOBAL PROPERTY TAGFERRY_ROOMS)
  set(all)
  foreach(room IN LISTS rooms)
    get_property(sources GLOBAL PROPERTY TAGFERRY_ROOM_${room}_SOURCES)
    list(APPEND all ${sources})
  endforeach()
  set(${out_var} ${all} PARENT_SCOPE)
endfunction()
