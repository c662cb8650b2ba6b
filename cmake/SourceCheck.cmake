# Helpers of the source checks (CheckUiWaits): a
# source's lines read safely, and the number of hits a file is allowed.

# The lines of `file` into `out`, each as a list item. CMake's lists would
# join the lines inside an unbalanced "[" and split them at ";", so those
# marks (and "\") stand for themselves as <lb>, <rb>, <sc>, <bs> until
# vx_shown_line gives a line back as written.
function(vx_source_lines file out)
  file(READ "${file}" text)
  string(REPLACE "[" "<lb>" text "${text}")
  string(REPLACE "]" "<rb>" text "${text}")
  string(REPLACE ";" "<sc>" text "${text}")
  string(REPLACE "\\" "<bs>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(vx_shown_line line out)
  string(STRIP "${line}" line)
  string(REPLACE "<lb>" "[" line "${line}")
  string(REPLACE "<rb>" "]" line "${line}")
  string(REPLACE "<sc>" ";" line "${line}")
  string(REPLACE "<bs>" "\\" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# How many hits `src` is allowed by the entries "file|count|why" of the
# list `allowed` (0 when it is not listed).
function(vx_allowed_count src list_var out)
  set(limit 0)
  foreach(entry IN LISTS ${list_var})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 n)
    if(file STREQUAL src)
      set(limit ${n})
    endif()
  endforeach()
  set(${out} ${limit} PARENT_SCOPE)
endfunction()
