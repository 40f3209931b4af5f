/* The checks of the C hosts, which run without a test framework (and, in the
 * cross builds, under an emulator): each is counted, each failure printed
 * with its line; check_summary prints the count and gives the exit code. */
#ifndef ZEMBRA_TESTS_HOST_CHECK_H
#define ZEMBRA_TESTS_HOST_CHECK_H

#include <stdio.h>

static int passed, failed;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (cond) {                                                                \
      ++passed;                                                                \
    } else {                                                                   \
      ++failed;                                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                          \
  } while (0)

static int check_summary(void) {
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

#endif /* ZEMBRA_TESTS_HOST_CHECK_H */
