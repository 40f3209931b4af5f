# Instrumented builds for CI. ZEMBRA_SANITIZE is empty (a plain build),
# "address" (AddressSanitizer with LeakSanitizer, plus UndefinedBehaviorSanitizer)
# or "thread" (ThreadSanitizer). Every target of the build is instrumented, the
# library's objects and the tests alike, and any report ends the process with
# an error. ZEMBRA_FUZZ adds the libFuzzer target (Clang only).
#
# UBSan's float-divide-by-zero check stays off: IEEE division is meant to give
# its infinities and NaNs (the error figure of a layer without neurons is 0.0 / 0).
set(ZEMBRA_SANITIZE "" CACHE STRING "Sanitizers for every target: empty, address or thread")
set_property(CACHE ZEMBRA_SANITIZE PROPERTY STRINGS "" address thread)
option(ZEMBRA_FUZZ "Build the libFuzzer target (needs Clang and ZEMBRA_SANITIZE=address)" OFF)

if(ZEMBRA_SANITIZE STREQUAL "address")
  set(ZEMBRA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(ZEMBRA_SANITIZE STREQUAL "thread")
  set(ZEMBRA_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT ZEMBRA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZEMBRA_SANITIZE must be empty, address or thread, not '${ZEMBRA_SANITIZE}'")
endif()

if(ZEMBRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT ZEMBRA_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "ZEMBRA_FUZZ needs Clang and ZEMBRA_SANITIZE=address")
  endif()
  # Coverage feedback for every object; only the fuzz target links libFuzzer's main.
  list(APPEND ZEMBRA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()

if(ZEMBRA_SANITIZER_FLAGS)
  add_compile_options(${ZEMBRA_SANITIZER_FLAGS} -fno-omit-frame-pointer -g)
  add_link_options(${ZEMBRA_SANITIZER_FLAGS})
endif()
