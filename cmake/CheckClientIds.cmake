# Fails when the program's code reads the client id a request carries for a
# client entry other than through ClientIdOf (or ActiveClientId) of
# app/base/SessionRecord: the id's one reader, so what the id means can
# change in one place. Run as
#   cmake -DROOT=<tree> -P CheckClientIds.cmake
if(NOT ROOT)
  message(FATAL_ERROR "CheckClientIds: pass -DROOT=<source tree>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SourceCheck.cmake)

# A client entry's session_id reached through a pointer or an element of the
# client list.
set(pattern "(->|\\]\\.|<rb>\\.)[ \t]*session_id")
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/Vortanex/*.cpp" "${ROOT}/Vortanex/*.h")
list(SORT sources)
set(faults 0)
foreach(src IN LISTS sources)
  if(src STREQUAL "Vortanex/app/base/SessionRecord.cpp")
    continue()
  endif()
  vx_source_lines("${ROOT}/${src}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(line MATCHES "${pattern}")
      vx_shown_line("${line}" shown)
      message("${src}: reads a client entry's id around ClientIdOf: ${shown}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} read(s) of a client id around ClientIdOf")
endif()
