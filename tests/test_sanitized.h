// ZEMBRA_TEST_SANITIZED is defined in builds under a sanitizer, whose runtime
// replaces the allocator and enlarges every frame, so that tests which
// interpose the allocator or measure the stack step aside there.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define ZEMBRA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEMBRA_TEST_SANITIZED 1
#endif
