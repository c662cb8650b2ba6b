# Fails when the program's code makes a thread other than through the one
# way: StartOffUiExchange (a detached thread) or OffUiThread (a thread its
# owner joins), both in Vortanex/server/OffUiExchange, whose threads hold an
# OffUiExchange of their kind for their whole run, so a forced end (a
# signal, the desktop session's end) cuts their requests short. Run as
#   cmake -DROOT=<tree> -P CheckOffUiExchanges.cmake
# Every thread-making name (thread types, pools, asynchronous and concurrent
# runs, a class deriving from a thread) is found as a whole name in
# Vortanex/, whatever the spelling around it: a declaration, a pointer made
# to one, a thread moved into a container. Outside that file it passes only
# where its file is listed below for that name, with the reason it needs no
# exchange. So a new way to make a thread fails the build instead of
# passing it. Comments, texts and include lines make nothing.
cmake_minimum_required(VERSION 3.20)
if(NOT ROOT)
  message(FATAL_ERROR "CheckOffUiExchanges: pass -DROOT=<source tree>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SourceCheck.cmake)

set(home "Vortanex/server/OffUiExchange.h" "Vortanex/server/OffUiExchange.cpp")

# file|name|why: the file may use that thread-making name.
set(allowed
  "Vortanex/orders/CTradeView.cpp|Worker|the rows of a downloaded report are built, no exchange"
  "Vortanex/orders/COrderViewEx.cpp|Worker|the rows of a downloaded report are built, no exchange"
  "Vortanex/orders/CDlgOrderFormExp.cpp|std::thread|an order's request: its flight is the exit's, waited for and named when unanswered"
  "Vortanex/orders/CDlgOrderFormExp.h|std::thread|the order's request thread (see the form's source)"
  "Vortanex/orders/CBasketOrder.cpp|Worker|a basket's orders and margins: their flight is the exit's, waited for and named when unanswered"
  "Vortanex/server/FeedConnection.cpp|std::thread|the feed's own connection, ended by the feed's stop at every end"
  "Vortanex/server/FeedConnection.cpp|HandlerPool|the feed's pool that sends subscriptions to the broker: one thread, ended by the feed's stop at every end, before the logout"
  "Vortanex/server/FeedConnection.h|std::thread|the feed's own connection thread (see its source)"
  "Vortanex/server/FeedConnection.h|HandlerPool|the feed's subscription pool (see its source)"
  "Vortanex/server/FeedDispatcher.h|HandlerPool|the feed's handler pool: hands messages to windows, never on the network"
  "Vortanex/server/SecurityFile.cpp|std::thread|threads that parse the master, never on the network"
  "Vortanex/server/SecurityTable.cpp|std::thread|threads that parse the master, never on the network"
  "Vortanex/server/SecurityMaster.cpp|std::async|a thread that writes the master files, never on the network"
  "Vortanex/app/base/LogWriter.cpp|std::thread|the log's committer, never on the network"
  "Vortanex/watch/excel/CalcSheetLink.cpp|std::thread|the spreadsheet program's reader, a local pipe"
  "Vortanex/watch/excel/CalcSheetLink.h|std::thread|the spreadsheet program's reader (see its source)"
  "Vortanex/watch/excel/ExcelLink.cpp|std::thread|the spreadsheet writer, a local program"
  "Vortanex/watch/excel/ExcelLink.h|std::thread|the spreadsheet writer (see its source)"
  "Vortanex/watch/excel/ExcelExportCommand.cpp|std::thread|the export's start of the spreadsheet program, local"
  "Vortanex/watch/excel/calclink/vx_calclink.cpp|std::thread|the spreadsheet helper's own program, not the terminal"
  "Vortanex/market/ChartControlBase.h|std::thread|the UI thread's id, kept to check the caller: no thread is made"
)

# The names that make, hold or run a thread.
set(names std::thread std::jthread std::async QThread QThreadPool QRunnable QtConcurrent HandlerPool Worker
          pthread_create)

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/Vortanex/*.cpp" "${ROOT}/Vortanex/*.h")
list(SORT sources)
set(faults 0)
set(used_entries "")
foreach(src IN LISTS sources)
  if(src IN_LIST home)
    continue()
  endif()
  vx_source_lines("${ROOT}/${src}" lines)
  set(number 0)
  set(in_block FALSE)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    set(code "${line}")
    # Block comments, across lines.
    if(in_block)
      string(FIND "${code}" "*/" close)
      if(close EQUAL -1)
        continue()
      endif()
      math(EXPR close "${close} + 2")
      string(SUBSTRING "${code}" ${close} -1 code)
      set(in_block FALSE)
    endif()
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " code "${code}")
    string(FIND "${code}" "/*" open)
    if(open GREATER -1)
      string(SUBSTRING "${code}" 0 ${open} code)
      set(in_block TRUE)
    endif()
    string(REGEX REPLACE "//.*$" "" code "${code}")
    string(REGEX REPLACE "\"([^\"<]|<bs>.|<[a-z]+>)*\"" "\"\"" code "${code}")
    if(code MATCHES "^[ \t]*#[ \t]*include")
      continue()
    endif()
    foreach(name IN LISTS names)
      if(NOT code MATCHES "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)")
        continue()
      endif()
      set(entry_found "")
      foreach(entry IN LISTS allowed)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 entry_file)
        list(GET parts 1 entry_name)
        if(entry_file STREQUAL src AND entry_name STREQUAL name)
          set(entry_found "${entry}")
        endif()
      endforeach()
      if(entry_found)
        list(APPEND used_entries "${entry_found}")
        continue()
      endif()
      vx_shown_line("${line}" shown)
      string(SUBSTRING "${shown}" 0 120 shown)
      math(EXPR faults "${faults} + 1")
      message("${src}:${number}: ${name} makes a thread outside StartOffUiExchange and OffUiThread: ${shown}")
    endforeach()
  endforeach()
endforeach()
# A listed name no longer used leaves its entry to excuse the next one.
foreach(entry IN LISTS allowed)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 entry_file)
  list(GET parts 1 entry_name)
  if(EXISTS "${ROOT}/${entry_file}")
    list(FIND used_entries "${entry}" seen)
    if(seen EQUAL -1)
      math(EXPR faults "${faults} + 1")
      message("${entry_file}: listed for ${entry_name}, which it no longer uses: remove its entry")
    endif()
  endif()
endforeach()
message("${faults} thread-making name(s) outside StartOffUiExchange and OffUiThread")
if(faults GREATER 0)
  message(FATAL_ERROR "start a thread through StartOffUiExchange or OffUiThread, or list the file and the name with its reason")
endif()
