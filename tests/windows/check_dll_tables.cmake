# Reads zembra.dll with objdump: it must export exactly the eight functions
# under their plain names, import only from KERNEL32.dll and msvcrt.dll, have
# no thread-local-storage directory, start at the library's own entry point
# with no static constructors or destructors left for a start-up code that is
# not there, and hold nothing of the C++ runtime. Its only writable data are
# the stack protector's guard and the two constants of mingw-w64's exp; a
# 32-bit DLL is marked NO_SEH; with STRIPPED on, it has no debug information.
#
#   cmake -DOBJDUMP=<objdump> -DDLL=<zembra.dll> [-DSTRIPPED=ON] [-DEXTRA_EXPORTS=<names>]
#         -P check_dll_tables.cmake
#
# zembra_ext.dll exports the eight and its own four, named in EXTRA_EXPORTS.
cmake_minimum_required(VERSION 3.25)
set(failures "")

execute_process(COMMAND ${OBJDUMP} -p ${DLL} RESULT_VARIABLE result OUTPUT_VARIABLE headers)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
if(headers MATCHES "file format pei-i386")
  set(pointer_size 4)
elseif(headers MATCHES "file format pei-x86-64")
  set(pointer_size 8)
else()
  message(FATAL_ERROR "${DLL} is neither a 32-bit nor a 64-bit x86 DLL")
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
# A decorated name (Net_new@12) or a second entry for one function makes the
# list differ as well.
set(expected Net_free Net_new Net_new_ex NetExec NetSetMomentum NetSetRate NetSetType NetTrain
    ${EXTRA_EXPORTS})
list(SORT expected)
if(NOT exports STREQUAL expected)
  list(APPEND failures "exports are [${exports}], not [${expected}]")
endif()

# Imports: the kernel and the C runtime that ships with Windows, nothing else.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
list(TRANSFORM imports TOLOWER)
list(SORT imports)
if(NOT imports STREQUAL "kernel32.dll;msvcrt.dll")
  list(APPEND failures "imports from [${imports}], not [kernel32.dll;msvcrt.dll]")
endif()

# The entry point declines thread notifications; the generator is the C runtime's,
# seeded from the system's finest clock.
foreach(function DisableThreadLibraryCalls srand rand GetSystemTimePreciseAsFileTime)
  if(NOT headers MATCHES "\n\t[0-9a-f]+\t +[0-9]+  ${function}\n")
    list(APPEND failures "does not import ${function}")
  endif()
endforeach()

# The data directory's entry 9: an RVA and a size of 0 when there is none.
if(NOT headers MATCHES "\nEntry 9 ([0-9a-f]+) ([0-9a-f]+) Thread Storage Directory")
  message(FATAL_ERROR "no thread storage entry in the data directory of ${DLL}")
endif()
set(tls_rva "${CMAKE_MATCH_1}")
set(tls_size "${CMAKE_MATCH_2}")
if(NOT tls_rva MATCHES "^0+$" OR NOT tls_size MATCHES "^0+$")
  list(APPEND failures "has a thread-local-storage directory (RVA ${tls_rva}, size ${tls_size})")
endif()
execute_process(COMMAND ${OBJDUMP} -h ${DLL} RESULT_VARIABLE result OUTPUT_VARIABLE sections)
if(NOT result STREQUAL "0" OR NOT sections MATCHES "\n +0 \\.text +[0-9a-f]+ +([0-9a-f]+) ")
  message(FATAL_ERROR "no section headers in ${DLL}")
endif()
set(text_address "0x${CMAKE_MATCH_1}")
if(sections MATCHES "\n +[0-9]+ \\.tls ")
  list(APPEND failures "has a .tls section")
endif()

# Symbols are listed as "[  n](sec  s)(...) 0x<value> name", the value an
# offset into section s.
execute_process(COMMAND ${OBJDUMP} -t ${DLL} RESULT_VARIABLE result OUTPUT_VARIABLE symbols)
if(NOT result STREQUAL "0" OR NOT symbols MATCHES " _?NetTrain(@16)?\n")
  message(FATAL_ERROR "no symbol table in ${DLL} to search")
endif()
# The offset of a symbol in .text, or "" when there is none.
function(symbol_offset name out)
  set(${out} "" PARENT_SCOPE)
  if(symbols MATCHES "\\(sec +1\\)[^\n]* 0x([0-9a-f]+) ${name}\n")
    set(${out} "0x${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

if(NOT headers MATCHES "\nAddressOfEntryPoint\t+([0-9a-f]+)\n" )
  message(FATAL_ERROR "no entry point in ${DLL}")
endif()
set(entry "0x${CMAKE_MATCH_1}")
if(NOT headers MATCHES "\nImageBase\t+([0-9a-f]+)\n")
  message(FATAL_ERROR "no image base in ${DLL}")
endif()
set(image_base "0x${CMAKE_MATCH_1}")
if(pointer_size EQUAL 4)
  symbol_offset("_zembra_dll_entry@12" entry_offset)
else()
  symbol_offset("zembra_dll_entry" entry_offset)
endif()
math(EXPR entry "${entry}")
if(entry_offset STREQUAL "")
  list(APPEND failures "has no zembra_dll_entry (the entry point is at RVA ${entry})")
else()
  math(EXPR own_entry "${text_address} - ${image_base} + ${entry_offset}")
  if(NOT entry EQUAL own_entry)
    list(APPEND failures "starts at RVA ${entry}, not at zembra_dll_entry (RVA ${own_entry})")
  endif()
endif()

# The linker puts the constructor and destructor tables between
# __CTOR_LIST__ and __DTOR_LIST__, each opened by -1 and closed by 0: two
# pointers in all when both are empty. Nothing here would run an entry.
symbol_offset("__CTOR_LIST__" ctors)
symbol_offset("__DTOR_LIST__" dtors)
if(ctors STREQUAL "" OR dtors STREQUAL "")
  message(FATAL_ERROR "no __CTOR_LIST__ or __DTOR_LIST__ in ${DLL}")
endif()
math(EXPR ctor_table "${dtors} - ${ctors}")
math(EXPR empty_table "2 * ${pointer_size}")
if(NOT ctor_table EQUAL empty_table)
  list(APPEND failures "has static constructors: ${ctor_table} bytes of tables, not ${empty_table}")
endif()

# Nothing of libstdc++, its exception support or the unwinder was linked in,
# and no start-up code of the C runtime.
string(REGEX MATCHALL " (_ZS[^\n]*|_ZNS[^\n]*|__cxa_[^\n]*|__gxx_personality[^\n]*|_Unwind_[^\n]*)\n"
       runtime "${symbols}")
string(REGEX MATCHALL " (_?_?DllMainCRTStartup[^\n]*|_?_CRT_INIT[^\n]*|_?_?dyn_tls_[^\n]*|_?_tls_used)\n"
       start_up "${symbols}")
list(APPEND runtime ${start_up})
if(runtime)
  list(TRANSFORM runtime STRIP)
  list(JOIN runtime ", " runtime)
  list(APPEND failures "holds runtime symbols: ${runtime}")
endif()

# Writable data: a .data section whose symbols, other than the linker's and
# the sections' own, are the guard that the entry point draws and exp's c0
# and c1, two extended-precision constants that mingw-w64 leaves writable;
# no .bss.
if(sections MATCHES "\n +[0-9]+ \\.bss ")
  list(APPEND failures "has a .bss section")
endif()
if(sections MATCHES "\n +([0-9]+) \\.data ")
  math(EXPR data_section "${CMAKE_MATCH_1} + 1")
  string(REGEX MATCHALL "\\(sec +${data_section}\\)[^\n]* 0x[0-9a-f]+ [^\n]+" data_symbols
         "${symbols}")
  list(TRANSFORM data_symbols REPLACE "^.* 0x[0-9a-f]+ " "")
  list(FILTER data_symbols EXCLUDE REGEX "^(\\.data|__data_start__|__data_end__)$")
  list(FILTER data_symbols EXCLUDE REGEX "^_?(__stack_chk_guard|c0|c1)$")
  if(data_symbols)
    list(JOIN data_symbols ", " data_symbols)
    list(APPEND failures "holds writable data of its own: ${data_symbols}")
  endif()
endif()

# SafeSEH lists a 32-bit image's exception handlers; the DLL has none and
# says so instead.
if(pointer_size EQUAL 4 AND NOT headers MATCHES "\n\t+NO_SEH\n")
  list(APPEND failures "is not marked NO_SEH")
endif()

if(STRIPPED AND sections MATCHES "\n +[0-9]+ \\.debug_")
  list(APPEND failures "carries debug information")
endif()

if(failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "${DLL}:\n  ${report}")
endif()
message("${DLL}: exports [${exports}]; imports [${imports}]; no TLS directory; "
        "entry point zembra_dll_entry")
