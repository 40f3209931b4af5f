# Compiles cpp_wrapper_misuse.cpp as the wrapper's users would: case 0 must
# build without a warning, and every case marked in the source must fail with
# its first error on its own line, matching the pattern written there. A case
# marked (Clang) relies on a Clang warning and runs with Clang only.
#
#   cmake -D COMPILER=... -D COMPILER_ID=GNU|Clang -D STANDARD=17 -D SOURCE=...
#         -D INCLUDE_DIR=... -P cpp_wrapper_misuse.cmake
foreach(variable COMPILER COMPILER_ID STANDARD SOURCE INCLUDE_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(flags -std=c++${STANDARD} -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I${INCLUDE_DIR})

function(compile case result output)
  execute_process(COMMAND ${COMPILER} ${flags} -DZEMBRA_CASE=${case} ${SOURCE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

compile(0 status out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the right calls do not build:\n${out}")
endif()

file(STRINGS ${SOURCE} lines)
get_filename_component(name ${SOURCE} NAME)
set(line_number 0)
set(checked 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(NOT line MATCHES "// case ([0-9]+)( \\(Clang\\))?: (.+)$")
    continue()
  endif()
  set(case ${CMAKE_MATCH_1})
  set(clang_only "${CMAKE_MATCH_2}")
  set(pattern "${CMAKE_MATCH_3}")
  if(clang_only AND NOT COMPILER_ID MATCHES "Clang")
    message(STATUS "case ${case}: skipped, needs Clang")
    continue()
  endif()
  compile(${case} status out)
  if(status EQUAL 0)
    message(FATAL_ERROR "case ${case} (line ${line_number}) compiled:\n${line}")
  endif()
  string(REGEX MATCH "[^\n]*error:[^\n]*" first_error "${out}")
  if(NOT first_error MATCHES "${name}:${line_number}:[0-9]+: (fatal )?error: .*(${pattern})")
    message(FATAL_ERROR "case ${case} failed, but not as expected at line ${line_number} "
                        "(${pattern}):\n${out}")
  endif()
  message(STATUS "case ${case}: rejected: ${first_error}")
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no case found in ${SOURCE}")
endif()
