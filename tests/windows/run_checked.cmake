# Runs one Windows test program, under EMULATOR when one is given, and passes
# only when it exits with 0 and its output ends with a summary line of no
# failures. Both are needed: under Wine a crash can still exit with 0.
#
#   cmake -DEMULATOR=<wine or empty> -DPROGRAM=<exe> [-DARGUMENTS=<list>]
#         [-DPASS=<regex>] -P run_checked.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED PASS)
  set(PASS "[0-9]+ passed, 0 failed")
endif()
if(EMULATOR)
  # Quiet, headless, and a crash ends the program instead of starting a debugger.
  if(NOT DEFINED ENV{WINEDEBUG})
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
  ERROR_VARIABLE output
  INPUT_FILE ${no_input})
string(REPLACE "\r" "" output "${output}")
message("${output}")
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} exited with ${result}")
endif()
string(STRIP "${output}" output)
string(REGEX MATCH "[^\n]*$" last_line "${output}")
if(NOT last_line MATCHES "${PASS}")
  message(FATAL_ERROR "${PROGRAM} did not end with a line matching '${PASS}'")
endif()
