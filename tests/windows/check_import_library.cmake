# Reads zembra.lib, the import library for Microsoft's linker: every member
# is an object of the DLL's machine (on 32-bit, marked compatible with
# SafeSEH); it defines, besides its own head and tail, exactly the symbols
# that a caller compiled with zembra.h refers to, each function's and its
# __imp_ pointer's (the names of DEF, as decorated for the width); and what
# they import from zembra.dll are the DLL's plain export names (those of
# PLAIN_DEF).
#
#   cmake -DNM=<nm> -DOBJDUMP=<objdump> -DLIBRARY=<zembra.lib> -DBITS=<32|64>
#         -DDEF=<the DLL's .def> -DPLAIN_DEF=<zembra.def> [-DDLL_NAME=zembra_ext.dll]
#         -P check_import_library.cmake
#
# DLL_NAME, zembra.dll unless given, is the DLL the library imports from.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED DLL_NAME)
  set(DLL_NAME zembra.dll)
endif()
string(REGEX REPLACE "[.]dll$" "" dll_stem "${DLL_NAME}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# The names under EXPORTS in a .def file.
function(def_names file out)
  file(STRINGS "${file}" lines)
  set(names "")
  set(in_exports FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^;" OR line STREQUAL "")
      continue()
    elseif(line STREQUAL "EXPORTS")
      set(in_exports TRUE)
    elseif(in_exports)
      list(APPEND names "${line}")
    endif()
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(failures "")
def_names("${DEF}" decorated)
def_names("${PLAIN_DEF}" plain)
if(BITS EQUAL 32)
  set(format pe-i386)
  set(prefix _) # the C names of 32-bit x86 carry a leading underscore
else()
  set(format pe-x86-64)
  set(prefix "")
endif()

run(${OBJDUMP} -f "${LIBRARY}")
string(REGEX MATCHALL "file format [^\n]+" formats "${output}")
list(LENGTH formats members)
list(REMOVE_DUPLICATES formats)
if(members LESS 3 OR NOT formats STREQUAL "file format ${format}")
  list(APPEND failures "members of ${members} objects, formats '${formats}', expected ${format}")
endif()

set(expected "")
foreach(name IN LISTS decorated)
  list(APPEND expected "T ${prefix}${name}" "I __imp_${prefix}${name}")
endforeach()
list(SORT expected)
run(${NM} --defined-only --extern-only "${LIBRARY}")
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${output}")
set(defined "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ " "" line "${line}")
  # dlltool's own: the import descriptor (head) and the DLL's name (tail).
  if(NOT line MATCHES "^I _*(head_${dll_stem}_lib|${dll_stem}_lib_iname)$")
    list(APPEND defined "${line}")
  endif()
endforeach()
list(SORT defined)
if(NOT defined STREQUAL expected)
  list(JOIN defined ", " got)
  list(JOIN expected ", " wanted)
  list(APPEND failures "defined symbols:\n  got      ${got}\n  expected ${wanted}")
endif()

# On 32-bit every member says it is compatible with SafeSEH, or Microsoft's
# linker refuses it under /SAFESEH: an absolute (section -1) static (class
# 3) symbol @feat.00 with bit 0 set.
if(BITS EQUAL 32)
  run(${OBJDUMP} -t "${LIBRARY}")
  string(REGEX MATCHALL "[(]sec -1[)][^\n]*[(]scl +3[)][^\n]* 0x[0-9a-f]*[13579bdf] @feat[.]00\n"
         marks "${output}")
  list(LENGTH marks marked)
  if(NOT marked EQUAL members)
    list(APPEND failures "${marked} of ${members} members marked compatible with SafeSEH")
  endif()
endif()

# Each function's hint/name entry: a 2-byte hint, then the name the loader
# looks up in the DLL, NUL-terminated. And the tail names the DLL.
run(${OBJDUMP} -s -j .idata$6 -j .idata$7 "${LIBRARY}")
string(REGEX MATCHALL "Contents of section [.]idata[$][67]:\n( [0-9a-f]+ [^\n]+\n)+" sections
       "${output}")
set(imported "")
set(dll_named FALSE)
string(HEX "${DLL_NAME}" dll_hex)
foreach(section IN LISTS sections)
  # Each row: its offset, four columns of up to 8 hex digits (35
  # characters), then the bytes as text.
  string(REGEX MATCHALL "\n [0-9a-f]+ [^\n]*" rows "${section}")
  set(hex "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n [0-9a-f]+ " "" row "${row}")
    string(SUBSTRING "${row}" 0 35 row)
    string(REPLACE " " "" row "${row}")
    string(APPEND hex "${row}")
  endforeach()
  if(section MATCHES "idata[$]7")
    if(hex MATCHES "^${dll_hex}00")
      set(dll_named TRUE)
    endif()
    continue()
  endif()
  foreach(name IN LISTS plain)
    string(HEX "${name}" name_hex)
    if(hex MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]${name_hex}00")
      list(APPEND imported "${name}")
    endif()
  endforeach()
endforeach()
list(SORT imported)
if(NOT imported STREQUAL plain)
  list(JOIN imported ", " got)
  list(JOIN plain ", " wanted)
  list(APPEND failures "imported names:\n  got      ${got}\n  expected ${wanted}")
endif()
if(NOT dll_named)
  list(APPEND failures "no member names ${DLL_NAME}")
endif()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${LIBRARY}:\n${report}")
endif()
list(LENGTH decorated count)
message("${LIBRARY}: ${format}, ${count} functions imported by their plain names from ${DLL_NAME}")
