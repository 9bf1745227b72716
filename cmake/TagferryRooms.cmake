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

function(tagferry_rooms suffix)
  cmake_parse_arguments(PARSE_ARGV 1 ROOMS "" "" "DEFINITIONS")
  get_property(rooms GLOBAL PROPERTY TAGFERRY_ROOMS)
  foreach(room IN LISTS rooms)
    get_property(sources GLOBAL PROPERTY TAGFERRY_ROOM_${room}_SOURCES)
    get_property(below GLOBAL PROPERTY TAGFERRY_ROOM_${room}_BELOW)
    set(lib tagferry_${room}${suffix})
    add_library(${lib} STATIC ${sources})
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
