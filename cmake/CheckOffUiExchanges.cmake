# Fails when the program's code starts a thread that is not an exchange the
# program's end can end. Run as
#   cmake -DROOT=<tree> -P CheckOffUiExchanges.cmake
# A thread that talks to the broker starts through StartOffUiExchange, or, a
# thread its caller joins, holds an OffUiExchange first thing: then a forced
# end (a signal, the desktop session's end) cuts its request short. So every
# other start of a thread in Vortanex/ (pf::Worker::start, std::thread,
# std::async, a vector of threads filled in place) is allowed only where it is
# listed below with the reason it needs no OffUiExchange; a file that starts
# more threads than it holds OffUiExchanges and is allowed fails.
if(NOT ROOT)
  message(FATAL_ERROR "CheckOffUiExchanges: pass -DROOT=<source tree>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SourceCheck.cmake)

# file|count|why
set(allowed
  "Vortanex/orders/CTradeView.cpp|1|the rows of a downloaded report are built, no exchange"
  "Vortanex/orders/COrderViewEx.cpp|1|the rows of a downloaded report are built, no exchange"
  "Vortanex/orders/CDlgOrderFormExp.cpp|1|an order's request: its flight is the exit's, waited for and named when unanswered"
  "Vortanex/orders/CBasketOrder.cpp|2|a basket's orders and margin: their flight is the exit's, waited for and named when unanswered"
  "Vortanex/server/FeedConnection.cpp|1|the feed's own connection, ended by the feed's stop at every end"
  "Vortanex/server/SecurityFile.cpp|2|threads that parse the master, never on the network"
  "Vortanex/server/SecurityTable.cpp|1|threads that parse the master, never on the network"
  "Vortanex/server/SecurityMaster.cpp|1|a thread that writes the master files, never on the network"
  "Vortanex/app/base/LogWriter.cpp|1|the log's committer, never on the network"
  "Vortanex/watch/excel/CalcSheetLink.cpp|1|the spreadsheet program's reader, a local pipe"
  "Vortanex/watch/excel/ExcelLink.cpp|1|the spreadsheet writer, a local program"
  "Vortanex/watch/excel/ExcelExportCommand.cpp|1|the export's start of the spreadsheet program, local"
  "Vortanex/watch/excel/calclink/vx_calclink.cpp|1|the spreadsheet helper's own program, not the terminal"
)

set(start_pattern "pf::Worker::start\\(|std::thread\\(|std::thread [A-Za-z_]+\\(|std::async\\(|[Tt]hreads\\.emplace_back\\(")
set(held_pattern "OffUiExchange [A-Za-z_]+\\(")
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/Vortanex/*.cpp" "${ROOT}/Vortanex/*.h")
list(SORT sources)
set(faults 0)
foreach(src IN LISTS sources)
  vx_source_lines("${ROOT}/${src}" hits)
  set(starts 0)
  set(held 0)
  set(lines "")
  foreach(hit IN LISTS hits)
    if(hit MATCHES "^[ \t]*//")
      continue()
    endif()
    if(hit MATCHES "${held_pattern}")
      math(EXPR held "${held} + 1")
    elseif(hit MATCHES "${start_pattern}")
      math(EXPR starts "${starts} + 1")
      list(APPEND lines "${hit}")
    endif()
  endforeach()
  if(starts EQUAL 0)
    continue()
  endif()
  vx_allowed_count("${src}" allowed limit)
  math(EXPR limit "${limit} + ${held}")
  if(starts GREATER limit)
    math(EXPR faults "${faults} + 1")
    message("${src}: ${starts} thread start(s), ${limit} allowed or holding an OffUiExchange; start an exchange through StartOffUiExchange:")
    foreach(line IN LISTS lines)
      vx_shown_line("${line}" shown)
      message("    ${shown}")
    endforeach()
  endif()
endforeach()
message("${faults} file(s) with a thread the program's end cannot end")
if(faults GREATER 0)
  message(FATAL_ERROR "threads started outside the one way of an exchange off the UI thread")
endif()
