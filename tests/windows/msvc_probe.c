/* A DLL of Microsoft's ABI, compiled by clang for a *-windows-msvc target
 * and linked by lld-link against zembra.lib, with no C runtime: it calls all
 * eight functions as zembra.h declares them there, so that it imports each
 * from zembra.dll. msvc_probe_host.c loads it and checks what it gives. */
#include "zembra.h"

/* The C runtime defines it for every program that uses floating point. */
int _fltused = 0;

/* 1 when every call gave what it should; before and after get the output
 * before and after 50 training steps. */
__declspec(dllexport) int probe_train(double *before, double *after) {
  static const int32_t sizes[3] = {2, 3, 1};
  static const int32_t kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  static const int32_t input_kinds[2] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};
  static const int32_t hidden_kinds[3] = {ZEMBRA_ACT_GAUSSIAN, ZEMBRA_ACT_SOFTSIGN,
                                          ZEMBRA_ACT_SINE};
  static const int32_t output_kinds[1] = {ZEMBRA_ACT_SIGMOID};
  const int32_t *const per_neuron[3] = {input_kinds, hidden_kinds, output_kinds};
  const double input[2] = {1.0, 0.5};
  const double target[1] = {1.0};
  double output[1] = {0.0};
  int step;
  int ok;
  Net *net = Net_new(3, sizes, kinds);
  Net *mixed = Net_new_ex(3, sizes, per_neuron);

  ok = net != 0 && mixed != 0;
  if (ok) {
    NetSetType(net, 2);
    NetSetRate(net, 0.5);
    NetSetMomentum(net, 0.5);
    NetExec(net, input, before);
    for (step = 0; step < 50; ++step) ok = ok && NetTrain(net, input, output, target) > 0.0;
    NetExec(net, input, after);
    NetExec(mixed, input, output);
    ok = ok && output[0] > 0.0 && output[0] < 1.0;
  }
  Net_free(mixed);
  Net_free(net);
  return ok;
}
