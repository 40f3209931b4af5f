# Reads zembra.dll with objdump: it must export exactly the eight functions
# under their plain names, import only from system DLLs (none of the
# compiler's runtime DLLs), and hold nothing of the C++ runtime.
#
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DDLL=<zembra.dll> -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)
set(failures "")

execute_process(COMMAND ${OBJDUMP} -p ${DLL} RESULT_VARIABLE result OUTPUT_VARIABLE headers)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# "[Ordinal/Name Pointer] Table" lists each exported name as "[   n] name".
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "no export name table in ${DLL}")
endif()
string(SUBSTRING "${headers}" ${start} -1 names_part)
string(REGEX MATCH "Table\n([ \t]+\\[[ 0-9]+\\] [^\n]+\n)+" names_part "${names_part}")
string(REGEX REPLACE "^Table\n" "" names_part "${names_part}")
# Brackets would confuse CMake's lists: keep only the names.
string(REGEX REPLACE "[ \t]+\\[[ 0-9]+\\] ([^\n]+)\n" "\\1;" exports "${names_part}")
list(FILTER exports EXCLUDE REGEX "^$")
list(SORT exports)
set(expected Net_free Net_new Net_new_ex NetExec NetSetMomentum NetSetRate NetSetType NetTrain)
list(SORT expected)
if(NOT exports STREQUAL expected)
  list(APPEND failures "exports are [${exports}], not [${expected}]")
endif()

# System DLLs: the kernel and the C runtime that ships with Windows (msvcrt,
# or the universal CRT when the toolchain targets it).
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
list(TRANSFORM imports TOLOWER)
if(NOT "kernel32.dll" IN_LIST imports)
  list(APPEND failures "no import from kernel32.dll in [${imports}]")
endif()
foreach(name IN LISTS imports)
  if(NOT name MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    list(APPEND failures "imports ${name}")
  endif()
endforeach()

# DllMain declines thread notifications; the generator is the C runtime's.
foreach(function DisableThreadLibraryCalls srand rand)
  if(NOT headers MATCHES "\n\t[0-9a-f]+\t +[0-9]+  ${function}\n")
    list(APPEND failures "does not import ${function}")
  endif()
endforeach()

# Nothing of libstdc++, its exception support or the unwinder was linked in.
execute_process(COMMAND ${OBJDUMP} -t ${DLL} RESULT_VARIABLE result OUTPUT_VARIABLE symbols)
if(NOT result STREQUAL "0" OR NOT symbols MATCHES " DllMain\n")
  message(FATAL_ERROR "no symbol table in ${DLL} to search")
endif()
string(REGEX MATCHALL " (_ZS[^\n]*|_ZNS[^\n]*|__cxa_[^\n]*|__gxx_personality[^\n]*|_Unwind_[^\n]*)\n"
       runtime "${symbols}")
if(runtime)
  list(APPEND failures "holds C++ runtime symbols: ${runtime}")
endif()

if(failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "${DLL}:\n  ${report}")
endif()
message("${DLL}: exports [${exports}]; imports [${imports}]")
