/* What every Windows host test does first: load zembra.dll by its full path
 * and look up the eight functions by name, declared as a host without the
 * import library declares them. */
#ifndef ZEMBRA_TESTS_WINDOWS_DLL_API_H
#define ZEMBRA_TESTS_WINDOWS_DLL_API_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdint.h>
#include <windows.h>

#include "check.h"
#include "zembra.h"

typedef Net *(ZEMBRA_CALL *NetNewFn)(int32_t, const int32_t *, const int32_t *);
typedef Net *(ZEMBRA_CALL *NetNewExFn)(int32_t, const int32_t *, const int32_t *const *);
typedef void(ZEMBRA_CALL *NetFreeFn)(Net *);
typedef void(ZEMBRA_CALL *NetSetDoubleFn)(Net *, double);
typedef void(ZEMBRA_CALL *NetSetTypeFn)(Net *, int32_t);
typedef void(ZEMBRA_CALL *NetExecFn)(Net *, const double *, double *);
typedef double(ZEMBRA_CALL *NetTrainFn)(Net *, const double *, double *, const double *);

typedef struct Api {
  NetNewFn net_new;
  NetNewExFn net_new_ex;
  NetFreeFn net_free;
  NetSetDoubleFn set_rate;
  NetSetDoubleFn set_momentum;
  NetSetTypeFn set_type;
  NetExecFn exec;
  NetTrainFn train;
} Api;

/* void (*)(void) converts to and from every function pointer type. */
typedef void (*AnyFn)(void);

static AnyFn resolve(HMODULE dll, const char *name) {
  AnyFn fn = (AnyFn)GetProcAddress(dll, name);
  CHECK(fn != NULL, name);
  return fn;
}

/* Loads the DLL named on the command line, zembra.dll by default, by its
 * full path, so that the loader takes that file and searches nowhere. Null,
 * with a failed check, when it cannot. */
static inline HMODULE dll_load(int argc, char **argv) {
  char path[MAX_PATH];
  HMODULE dll;
  const DWORD length = GetFullPathNameA(argc > 1 ? argv[1] : "zembra.dll", MAX_PATH, path, NULL);
  if (!CHECK(length > 0 && length < MAX_PATH, "the DLL's path")) return NULL;
  dll = LoadLibraryA(path);
  if (!CHECK(dll != NULL, "LoadLibrary loads zembra.dll"))
    printf("could not load %s (error %lu)\n", path, (unsigned long)GetLastError());
  return dll;
}

/* The eight functions, called directly; 1 when every one was found. Inline,
 * so that a host that calls them its own way need not use it. */
static inline int api_resolve(HMODULE dll, Api *api) {
  api->net_new = (NetNewFn)resolve(dll, "Net_new");
  api->net_new_ex = (NetNewExFn)resolve(dll, "Net_new_ex");
  api->net_free = (NetFreeFn)resolve(dll, "Net_free");
  api->set_rate = (NetSetDoubleFn)resolve(dll, "NetSetRate");
  api->set_momentum = (NetSetDoubleFn)resolve(dll, "NetSetMomentum");
  api->set_type = (NetSetTypeFn)resolve(dll, "NetSetType");
  api->exec = (NetExecFn)resolve(dll, "NetExec");
  api->train = (NetTrainFn)resolve(dll, "NetTrain");
  return api->net_new && api->net_new_ex && api->net_free && api->set_rate && api->set_momentum &&
         api->set_type && api->exec && api->train;
}

#endif
