# Runs one Windows test program, under EMULATOR when one is given, and passes
# only when it exits with 0 and the last line of its standard output matches
# PASS, by default a summary of no failures. Both are needed: under Wine a
# crash can still exit with 0, and so does a 32-bit program where no 32-bit
# Wine is installed, without running at all.
#
# With WINE_TRACE (Wine debug channels, e.g. trace+module) the program runs
# with those channels on and TRACE_CHECK, a CMake script, is included to read
# the trace, which it finds in the variable `trace`; it appends what it finds
# wrong to the list `failures`. Without Wine there is no such trace, and the
# check is skipped with a note.
#
#   cmake -DEMULATOR=<wine or empty> -DPROGRAM=<exe> [-DARGUMENTS=<list>]
#         [-DPASS=<regex>] [-DWINE_TRACE=<channels> -DTRACE_CHECK=<script>]
#         -P run_checked.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED PASS)
  set(PASS "[0-9]+ passed, 0 failed")
endif()
if(EMULATOR)
  # Quiet, headless, and a crash ends the program instead of starting a debugger.
  if(WINE_TRACE)
    set(ENV{WINEDEBUG} "-all,${WINE_TRACE}")
  elseif(NOT DEFINED ENV{WINEDEBUG})
    set(ENV{WINEDEBUG} "-all")
  endif()
  if(NOT DEFINED ENV{WINEDLLOVERRIDES})
    set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winedbg.exe=d")
  endif()
  unset(ENV{DISPLAY})
endif()

if(CMAKE_HOST_WIN32)
  set(no_input NUL)
else()
  set(no_input /dev/null)
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENTS}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  INPUT_FILE ${no_input})
string(REPLACE "\r" "" output "${output}")
string(REPLACE "\r" "" errors "${errors}")
message("${output}")
if(WINE_TRACE AND EMULATOR)
  # The trace is long: only what else went to stderr is shown, and a failing
  # check says what it found.
  set(trace "${errors}")
  string(REGEX REPLACE "[^\n]*:trace:[^\n]*\n" "" errors "${errors}")
endif()
if(NOT errors STREQUAL "")
  message("${errors}")
endif()
set(failures "")
if(NOT result STREQUAL "0")
  list(APPEND failures "${PROGRAM} exited with ${result}")
endif()
string(STRIP "${output}" output)
string(FIND "${output}" "\n" last_break REVERSE)
math(EXPR last_start "${last_break} + 1")
string(SUBSTRING "${output}" ${last_start} -1 last_line)
if(NOT last_line MATCHES "${PASS}")
  list(APPEND failures "${PROGRAM} did not end with a line matching '${PASS}'")
endif()

if(WINE_TRACE)
  if(EMULATOR)
    include(${TRACE_CHECK})
  else()
    message("not run under Wine: no loader trace to check")
  endif()
endif()
if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
