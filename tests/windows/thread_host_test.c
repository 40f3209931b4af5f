/* A host that loads zembra.dll and then starts and joins threads, each of
 * which creates, trains and releases networks of its own while the others do
 * the same.
 *
 * Windows grants DisableThreadLibraryCalls only to a DLL without a
 * thread-local-storage directory; the host asks for it itself, after the
 * threads, to see that the DLL's own call is granted. That the DLL's entry
 * point is not called for these threads is seen in Wine's loader trace, which
 * the test runner reads.
 *
 * Usage: thread_host_test [path of zembra.dll] */
#define WIN32_LEAN_AND_MEAN
#include <stdint.h>
#include <windows.h>

#include "clock_hold.h"
#include "dll_api.h"

enum { THREADS = 4, ROUNDS = 40 };

/* What a thread found: 0 when all went well, else the first fault. */
enum { THREAD_OK, THREAD_NO_NETWORK, THREAD_SEEDS_DISTURBED, THREAD_NOT_LEARNING };

static const int32_t SIZES[3] = {2, 3, 1};
static const int32_t KINDS[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};

/* The DLL's clock is held still (clock_hold.h), so every creation seeds
 * alike. Each round creates two networks and compares them: the C runtime
 * keeps the generator per thread, so the other threads' creations in between
 * must not change what this one draws. Then one of them is trained; with positive inputs every step
 * raises the output towards the target. */
static DWORD WINAPI thread_work(LPVOID parameter) {
  const Api *api = (const Api *)parameter;
  const double input[2] = {1.0, 1.0};
  const double target[1] = {1.0};
  int round;
  for (round = 0; round < ROUNDS; ++round) {
    double first[1];
    double second[1];
    double output[1];
    double end[1];
    int step;
    Net *a = api->net_new(3, SIZES, KINDS);
    Net *b = api->net_new(3, SIZES, KINDS);
    if (a == NULL || b == NULL) {
      api->net_free(a);
      api->net_free(b);
      return THREAD_NO_NETWORK;
    }
    api->exec(a, input, first);
    api->exec(b, input, second);
    api->net_free(b);
    if (first[0] != second[0]) {
      api->net_free(a);
      return THREAD_SEEDS_DISTURBED;
    }
    api->set_rate(a, 0.5);
    for (step = 0; step < 20; ++step) api->train(a, input, output, target);
    api->exec(a, input, end);
    api->net_free(a);
    if (!(end[0] > first[0])) return THREAD_NOT_LEARNING;
  }
  return THREAD_OK;
}

static void test_threads(const Api *api) {
  static const char *const FAULTS[] = {"", "a network could not be created",
                                       "two networks from one seed differ",
                                       "training did not raise the output"};
  HANDLE threads[THREADS];
  int started = 0;
  int i;
  for (i = 0; i < THREADS; ++i) {
    threads[started] = CreateThread(NULL, 0, thread_work, (LPVOID)api, 0, NULL);
    if (threads[started] != NULL) ++started;
  }
  CHECK(started == THREADS, "every thread starts");
  if (started == 0) return;
  CHECK(WaitForMultipleObjects((DWORD)started, threads, TRUE, 60000) == WAIT_OBJECT_0,
        "every thread ends");
  for (i = 0; i < started; ++i) {
    DWORD code = 0;
    if (GetExitCodeThread(threads[i], &code) && code < sizeof FAULTS / sizeof FAULTS[0] &&
        code != THREAD_OK) {
      CHECK(0, FAULTS[code]);
    } else {
      CHECK(code == THREAD_OK, "a thread creates, trains and releases its own networks");
    }
    CloseHandle(threads[i]);
  }
  printf("%d threads started and joined\n", started);
}

int main(int argc, char **argv) {
  Api api;
  const HMODULE dll = dll_load(argc, argv);
  if (dll == NULL) return check_summary("thread_host_test");
  if (CHECK(hold_clock(dll, 0x01DC6F1234567890u) != NULL, "the DLL's clock is replaced") &&
      api_resolve(dll, &api)) {
    test_threads(&api);
  }
  /* Only now: asked before the threads, it would hide whether the DLL's own
   * entry point declined their notifications. */
  CHECK(DisableThreadLibraryCalls(dll), "Windows grants DisableThreadLibraryCalls for zembra.dll");
  CHECK(FreeLibrary(dll), "FreeLibrary unloads it");
  return check_summary("thread_host_test");
}
