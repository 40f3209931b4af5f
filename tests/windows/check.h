/* A minimal check harness for the Windows test programs, which run under an
 * emulator where GoogleTest is not available. Every check prints on failure;
 * check_summary prints the closing line that the test runner requires and
 * gives the exit code. */
#ifndef ZEMBRA_TESTS_WINDOWS_CHECK_H
#define ZEMBRA_TESTS_WINDOWS_CHECK_H

#include <stdio.h>

static int check_passed;
static int check_failed;

#define CHECK(condition, what) check_report((condition) != 0, (what), __FILE__, __LINE__)

static int check_report(int ok, const char *what, const char *file, int line) {
  if (ok) {
    ++check_passed;
  } else {
    ++check_failed;
    printf("FAILED %s:%d: %s\n", file, line, what);
    fflush(stdout);
  }
  return ok;
}

static int check_summary(const char *program) {
  printf("%s: %d passed, %d failed\n", program, check_passed, check_failed);
  fflush(stdout);
  return check_failed == 0 && check_passed > 0 ? 0 : 1;
}

#endif
