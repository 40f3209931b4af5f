/* A Windows host that finds zembra.dll at run time, as programs written in
 * other languages do: LoadLibrary, then GetProcAddress by plain name. It
 * trains XOR and prints the answers.
 *
 * The DLL must have the width of this program: a 32-bit program loads the
 * 32-bit zembra.dll, also on 64-bit Windows. ZEMBRA_CALL gives the pointers
 * the DLL's calling convention, __stdcall in a 32-bit program. */
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <windows.h>

#include "zembra.h"

typedef Net *(ZEMBRA_CALL *NetNewFn)(int32_t, const int32_t *, const int32_t *);
typedef void(ZEMBRA_CALL *NetFreeFn)(Net *);
typedef void(ZEMBRA_CALL *NetSetFn)(Net *, double);
typedef void(ZEMBRA_CALL *NetExecFn)(Net *, const double *, double *);
typedef double(ZEMBRA_CALL *NetTrainFn)(Net *, const double *, double *, const double *);
typedef void (*AnyFn)(void);

int main(void) {
  const int32_t sizes[] = {2, 8, 1};
  const int32_t kinds[] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};
  const double inputs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const double targets[4] = {0, 1, 1, 0};

  HMODULE dll = LoadLibraryA("zembra.dll");
  if (dll == NULL) {
    const DWORD error = GetLastError();
    fprintf(stderr, "cannot load zembra.dll (error %lu%s)\n", (unsigned long)error,
            error == ERROR_BAD_EXE_FORMAT ? ": it is built for the other width" : "");
    return 1;
  }
  NetNewFn net_new = (NetNewFn)(AnyFn)GetProcAddress(dll, "Net_new");
  NetFreeFn net_free = (NetFreeFn)(AnyFn)GetProcAddress(dll, "Net_free");
  NetSetFn set_rate = (NetSetFn)(AnyFn)GetProcAddress(dll, "NetSetRate");
  NetSetFn set_momentum = (NetSetFn)(AnyFn)GetProcAddress(dll, "NetSetMomentum");
  NetExecFn exec = (NetExecFn)(AnyFn)GetProcAddress(dll, "NetExec");
  NetTrainFn train = (NetTrainFn)(AnyFn)GetProcAddress(dll, "NetTrain");
  if (!net_new || !net_free || !set_rate || !set_momentum || !exec || !train) {
    fprintf(stderr, "zembra.dll lacks a function\n");
    return 1;
  }

  Net *net = net_new(3, sizes, kinds);
  if (net == NULL) return 1;
  set_rate(net, 0.3);
  set_momentum(net, 0.9);
  for (int epoch = 0; epoch < 2000; ++epoch) {
    for (int i = 0; i < 4; ++i) train(net, inputs[i], NULL, &targets[i]);
  }
  for (int i = 0; i < 4; ++i) {
    double output;
    exec(net, inputs[i], &output);
    printf("%g xor %g -> %.3f\n", inputs[i][0], inputs[i][1], output);
  }
  net_free(net);
  FreeLibrary(dll);
  return 0;
}
