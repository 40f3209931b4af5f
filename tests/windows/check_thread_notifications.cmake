# Included by run_checked.cmake with the trace of Wine's loader, which logs
# every call that it makes to a DLL's entry point:
#
#   MODULE_InitDLL (70E80000 L"zembra.dll",PROCESS_ATTACH,00000000) - CALL
#   MODULE_InitDLL (70E80000,PROCESS_ATTACH,00000000) - RETURN 1
#
# zembra.dll's entry point must be called for the process, return TRUE, and
# never be called for a thread, while other DLLs of the process are: that
# shows that threads ran and that the trace reports their notifications.
if(NOT trace MATCHES "MODULE_InitDLL \\(([0-9A-Fa-f]+) L\"zembra\\.dll\",PROCESS_ATTACH,")
  list(APPEND failures "the loader's trace shows no call of zembra.dll's entry point")
elseif(NOT trace MATCHES "MODULE_InitDLL \\(${CMAKE_MATCH_1},PROCESS_ATTACH,[0-9A-Fa-f]+\\) - RETURN 1\n")
  list(APPEND failures "the entry point did not return TRUE for the process")
endif()
string(REGEX MATCHALL "L\"[^\"]+\",THREAD_ATTACH," thread_calls "${trace}")
list(LENGTH thread_calls thread_count)
if(thread_count EQUAL 0)
  list(APPEND failures "no DLL was told of a thread: the threads or the trace are missing")
endif()
string(REGEX MATCHALL "L\"zembra\\.dll\",THREAD_(ATTACH|DETACH)," ours "${trace}")
list(LENGTH ours our_count)
if(NOT our_count EQUAL 0)
  list(APPEND failures "zembra.dll's entry point was called ${our_count} times for threads")
endif()
if(our_count EQUAL 0 AND NOT thread_count EQUAL 0)
  message("zembra.dll's entry point: called for the process; ${thread_count} thread "
          "notifications went to other DLLs, none to it")
else()
  string(REGEX MATCHALL "[^\n]*MODULE_InitDLL [^\n]*zembra\\.dll[^\n]*\n" lines "${trace}")
  list(JOIN lines "" lines)
  message("the loader's trace of zembra.dll:\n${lines}")
endif()
