/* Loads msvc_probe.dll, a DLL of Microsoft's ABI linked against zembra.lib
 * by lld-link: the loader binds its imports to zembra.dll's exports, and its
 * calls must train a network. */
#include <windows.h>

#include "check.h"

typedef int (*probe_train_function)(double *before, double *after);

int main(int argc, char **argv) {
  double before = -1.0, after = -1.0;
  HMODULE probe = argc > 1 ? LoadLibraryA(argv[1]) : NULL;
  probe_train_function probe_train;

  if (!CHECK(probe != NULL, "the probe DLL and zembra.dll load")) {
    printf("LoadLibrary failed: error %lu\n", (unsigned long)GetLastError());
    return check_summary("msvc_link_test");
  }
  probe_train = (probe_train_function)(void (*)(void))GetProcAddress(probe, "probe_train");
  if (CHECK(probe_train != NULL, "the probe exports probe_train")) {
    CHECK(probe_train(&before, &after) == 1, "every call through zembra.lib's imports succeeds");
    CHECK(before > 0.0 && before < 1.0, "NetExec gives a sigmoid's output");
    CHECK(after > before, "training raises the output towards the target");
  }
  FreeLibrary(probe);
  return check_summary("msvc_link_test");
}
