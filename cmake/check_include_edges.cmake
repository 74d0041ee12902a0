# Fails when a file includes a header of another room than its target may
# reach (see include_edges.cmake), when a directory of src/ with .cpp files
# has no library, when a source there is in no target, and when a product
# target reaches a testing library.
#   cmake -DMANIFEST=build/include_edges.txt -DSRC=src -P check_include_edges.cmake

cmake_minimum_required(VERSION 3.25)

file(STRINGS ${MANIFEST} entries)
set(errors "")
set(libraryRooms "")
set(builtSources "")

# Appends to `errors` every quoted include of `path` that resolves to a header
# under src/ in a room outside `allowed`.
function(_check_file path room allowed how)
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  get_filename_component(here ${path} DIRECTORY)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(EXISTS ${here}/${header})
      file(RELATIVE_PATH rel ${SRC} ${here}/${header})
    elseif(EXISTS ${SRC}/${header})
      set(rel ${header})
    else()
      continue()
    endif()
    if(rel MATCHES "^\\.\\.")
      continue()
    endif()
    get_filename_component(headerRoom ${rel} DIRECTORY)
    if(NOT headerRoom STREQUAL room AND NOT headerRoom IN_LIST allowed)
      file(RELATIVE_PATH shown ${SRC}/.. ${path})
      list(APPEND errors
           "${shown} includes ${header}, but its target does not link ${headerRoom}${how}")
    endif()
  endforeach()
  set(errors ${errors} PARENT_SCOPE)
endfunction()

foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 target)
  list(GET fields 1 room)
  list(GET fields 2 allowed)
  list(GET fields 3 public)
  list(GET fields 4 sources)
  string(REPLACE "," ";" allowed "${allowed}")
  string(REPLACE "," ";" public "${public}")
  string(REPLACE "," ";" sources "${sources}")
  if(NOT room STREQUAL "-" AND NOT room MATCHES "(^|/)testing$")
    foreach(r IN LISTS allowed)
      if(r MATCHES "(^|/)testing$")
        list(APPEND errors "${target} is product code but reaches the fakes of ${r}")
      endif()
    endforeach()
  endif()
  foreach(s IN LISTS sources)
    _check_file(${s} "${room}" "${allowed}" "")
    list(APPEND builtSources ${s})
  endforeach()
  # The room's headers belong to its library, and what they include reaches
  # every user of it: only its public side.
  if(NOT room STREQUAL "-" AND target MATCHES "^vexal_")
    list(APPEND libraryRooms ${room})
    file(GLOB headers ${SRC}/${room}/*.h)
    foreach(h IN LISTS headers)
      _check_file(${h} "${room}" "${public}" " publicly")
    endforeach()
  endif()
endforeach()

# A directory of headers alone needs no library until someone includes them,
# and then the include above has no declared edge.
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.cpp)
foreach(f IN LISTS files)
  get_filename_component(room ${f} DIRECTORY)
  if(NOT room IN_LIST libraryRooms)
    list(APPEND errors "src/${room} has sources but no library of the build")
    list(APPEND libraryRooms ${room})
  endif()
  if(NOT ${SRC}/${f} IN_LIST builtSources)
    list(APPEND errors "src/${f} is in no target")
  endif()
endforeach()

if(errors)
  list(REMOVE_DUPLICATES errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "include edges that the build does not declare:\n  ${text}")
endif()
message(STATUS "include edges: every include between rooms is a declared link")
