# Refuses a shared object that would run code at load or unload: its dynamic
# section must have no INIT, FINI, INIT_ARRAY, FINI_ARRAY or PREINIT_ARRAY
# entry. Such entries come from the C runtime's start files (crti, crtbegin,
# and with -ffast-math crtfastmath, whose constructor turns on flush-to-zero
# for the whole process) or from a static constructor. With REMOVE on, as
# after a link, the refused file is removed, so that the next build links it
# again.
#
#   cmake -DREADELF=<readelf> -DLIBRARY=<file> [-DREMOVE=ON] -P check_no_load_code.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} -d -W ${LIBRARY} RESULT_VARIABLE result
                OUTPUT_VARIABLE dynamic ERROR_VARIABLE error)
if(NOT result STREQUAL "0" OR NOT dynamic MATCHES "Dynamic section")
  message(FATAL_ERROR "${READELF} -d ${LIBRARY} failed: ${error}")
endif()
string(REGEX MATCHALL "\\((PREINIT_ARRAY|INIT_ARRAY|FINI_ARRAY|INIT|FINI)\\)" entries "${dynamic}")
if(entries)
  list(REMOVE_DUPLICATES entries)
  list(JOIN entries " " entries)
  if(REMOVE)
    file(REMOVE ${LIBRARY})
  endif()
  message(FATAL_ERROR "${LIBRARY} would run code at load or unload: its dynamic section has "
                      "${entries}. Start files or a static constructor were linked in.")
endif()
