# Fails when the program's code starts a thread that is not an exchange the
# program's end can end. Run as
#   cmake -DROOT=<tree> -P CheckOffUiExchanges.cmake
# A thread that talks to the broker starts through StartOffUiExchange, or, a
# thread its caller joins, holds an OffUiExchange first thing: then a forced
# end (a signal, the desktop session's end) cuts its request short. Every
# start of a thread or a pool in Vortanex/ is judged where it stands: it
# passes when the first statement of what it runs declares an OffUiExchange,
# or when the site is listed below with the reason it needs none. Each way of
# starting one is seen, whatever its spacing or line breaks: pf::Worker::start
# (with or without its namespace), std::thread and std::jthread made with
# parentheses or braces, named or not, std::async, QThread::create,
# QtConcurrent::run, a pool (pf::HandlerPool, QThreadPool) and a vector of
# threads filled in place.
cmake_minimum_required(VERSION 3.20)
if(NOT ROOT)
  message(FATAL_ERROR "CheckOffUiExchanges: pass -DROOT=<source tree>")
endif()

# file|text of the site|why: the text is a part of the start's first
# statement that names the site (its thread's name, what it runs).
set(allowed
  "Vortanex/orders/CTradeView.cpp|TradeReportRows|the rows of a downloaded report are built, no exchange"
  "Vortanex/orders/COrderViewEx.cpp|OrderReportRows|the rows of a downloaded report are built, no exchange"
  "Vortanex/orders/CDlgOrderFormExp.cpp|flight = std::move(flight)|an order's request: its flight is the exit's, waited for and named when unanswered"
  "Vortanex/orders/CBasketOrder.cpp|PlaceBasketOrderThread|a basket's orders: their flight is the exit's, waited for and named when unanswered"
  "Vortanex/orders/CBasketOrder.cpp|BasketMarginThread|a basket's margins: their flight is the exit's, waited for and named when unanswered"
  "Vortanex/server/FeedConnection.cpp|run(settings)|the feed's own connection, ended by the feed's stop at every end"
  "Vortanex/server/FeedConnection.cpp|UpdateTokensThread|the feed's pool that sends subscriptions to the broker: one thread, ended by the feed's stop at every end, before the logout"
  "Vortanex/server/FeedDispatcher.h|m_pool|the feed's handler pool: hands messages to windows, never on the network"
  "Vortanex/server/SecurityFile.cpp|threads.emplace_back|threads that parse the master, never on the network"
  "Vortanex/server/SecurityFile.cpp|m_threads.emplace_back|threads that parse the master, never on the network"
  "Vortanex/server/SecurityTable.cpp|guarded, part|threads that parse the master, never on the network"
  "Vortanex/server/SecurityMaster.cpp|std::move(write)|a thread that writes the master files, never on the network"
  "Vortanex/app/base/LogWriter.cpp|commitLoop|the log's committer, never on the network"
  "Vortanex/watch/excel/CalcSheetLink.cpp|readLoop|the spreadsheet program's reader, a local pipe"
  "Vortanex/watch/excel/ExcelLink.cpp|writerLoop|the spreadsheet writer, a local program"
  "Vortanex/watch/excel/ExcelExportCommand.cpp|std::thread worker|the export's start of the spreadsheet program, local"
  "Vortanex/watch/excel/calclink/vx_calclink.cpp|g_calc.child|the spreadsheet helper's own program, not the terminal"
)

# Each way of starting a thread, and its name in the report. Between the
# words of a spelling any blanks and line breaks may stand.
set(ws "[ \t\r\n]*")
set(name "[A-Za-z_][A-Za-z_0-9]*")
set(spellings
  "Worker::start|(pf::)?Worker${ws}::${ws}start${ws}\\("
  "std::thread|std::thread([ \t\r\n]+${name})?${ws}[({]"
  "std::jthread|std::jthread([ \t\r\n]+${name})?${ws}[({]"
  "std::async|std::async${ws}\\("
  "QThread::create|QThread${ws}::${ws}create${ws}\\("
  "QtConcurrent::run|QtConcurrent${ws}::${ws}run${ws}\\("
  "a thread pool|(HandlerPool|QThreadPool)>?${ws}\\(|(HandlerPool|QThreadPool)[ \t\r\n]+${name}${ws}[;({]"
  "a vector of threads|[A-Za-z_0-9]*[Tt]hreads${ws}\\.${ws}(emplace_back|push_back)${ws}\\("
)

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/Vortanex/*.cpp" "${ROOT}/Vortanex/*.h")
list(SORT sources)
set(faults 0)
set(used_entries "")
foreach(src IN LISTS sources)
  file(READ "${ROOT}/${src}" text)
  # Comments start nothing; the line breaks stay, so lines keep their numbers.
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  foreach(spelling IN LISTS spellings)
    string(FIND "${spelling}" "|" bar)
    string(SUBSTRING "${spelling}" 0 ${bar} spelling_name)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${spelling}" ${bar} -1 pattern)
    set(rest "${text}")
    set(offset 0)
    while(TRUE)
      string(REGEX MATCH "${pattern}" hit "${rest}")
      if(hit STREQUAL "")
        break()
      endif()
      string(FIND "${rest}" "${hit}" at)
      # The start's first statement: from the start to the first ';'.
      string(SUBSTRING "${rest}" ${at} 1200 site)
      string(FIND "${site}" ";" semicolon)
      if(semicolon GREATER -1)
        string(SUBSTRING "${site}" 0 ${semicolon} site)
      endif()
      math(EXPR position "${offset} + ${at}")
      string(LENGTH "${hit}" hit_length)
      math(EXPR skip "${at} + ${hit_length}")
      string(SUBSTRING "${rest}" ${skip} -1 rest)
      math(EXPR offset "${offset} + ${skip}")
      # A thread whose first thing is an OffUiExchange is an exchange the
      # end can end.
      if(site MATCHES "OffUiExchange[ \t\r\n]+${name}${ws}[({]")
        continue()
      endif()
      set(listed "")
      foreach(entry IN LISTS allowed)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 entry_file)
        list(GET parts 1 entry_text)
        if(entry_file STREQUAL src)
          string(FIND "${site}" "${entry_text}" found)
          if(found GREATER -1)
            set(listed "${entry}")
          endif()
        endif()
      endforeach()
      if(listed)
        list(APPEND used_entries "${listed}")
        continue()
      endif()
      string(SUBSTRING "${text}" 0 ${position} before)
      string(REGEX MATCHALL "\n" breaks "${before}")
      list(LENGTH breaks line)
      math(EXPR line "${line} + 1")
      string(REGEX REPLACE "[ \t\r\n]+" " " shown "${site}")
      string(SUBSTRING "${shown}" 0 120 shown)
      math(EXPR faults "${faults} + 1")
      message("${src}:${line}: ${spelling_name} starts a thread the program's end cannot end: ${shown}")
    endwhile()
  endforeach()
endforeach()
# A listed site that is gone leaves its entry to excuse the next one.
foreach(entry IN LISTS allowed)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 entry_file)
  if(EXISTS "${ROOT}/${entry_file}")
    list(FIND used_entries "${entry}" seen)
    if(seen EQUAL -1)
      math(EXPR faults "${faults} + 1")
      message("${entry_file}: listed, but no thread starts there any more: remove its entry")
    endif()
  endif()
endforeach()
message("${faults} thread start(s) the program's end cannot end")
if(faults GREATER 0)
  message(FATAL_ERROR "start a thread that talks to the broker through StartOffUiExchange, or list the site with its reason")
endif()
