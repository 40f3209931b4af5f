/* A host compiled with zembra.h and linked against the import library, as C
 * and C++ programs built with mingw-w64 use the DLL: the loader binds its
 * references to the DLL's plain export names before main runs. */
#include <math.h>

#include "check.h"
#include "zembra.h"

int main(void) {
  static const int32_t sizes[3] = {2, 3, 1};
  static const int32_t kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  static const int32_t input_kinds[2] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};
  static const int32_t hidden_kinds[3] = {ZEMBRA_ACT_GAUSSIAN, ZEMBRA_ACT_SOFTSIGN,
                                          ZEMBRA_ACT_SINE};
  static const int32_t output_kinds[1] = {ZEMBRA_ACT_SIGMOID};
  const int32_t *const per_neuron[3] = {input_kinds, hidden_kinds, output_kinds};
  const double input[2] = {1.0, 0.5};
  const double target[1] = {1.0};
  double before[1] = {-1.0};
  double after[1] = {-1.0};
  double output[1];
  int step;
  Net *net;
  Net *mixed;

  CHECK(Net_new(1, sizes, kinds) == NULL, "Net_new refuses one layer");
  Net_free(NULL);
  CHECK(NetTrain(NULL, input, output, target) == 0.0, "NetTrain on a null network gives 0.0");

  net = Net_new(3, sizes, kinds);
  mixed = Net_new_ex(3, sizes, per_neuron);
  if (!CHECK(net != NULL && mixed != NULL, "Net_new and Net_new_ex build 2-3-1 networks")) {
    Net_free(net);
    Net_free(mixed);
    return check_summary("import_library_test");
  }
  NetSetType(net, 2);
  NetSetRate(net, 0.5);
  NetSetMomentum(net, 0.5);
  NetExec(net, input, before);
  CHECK(before[0] > 0.0 && before[0] < 1.0, "NetExec gives a sigmoid's output");
  for (step = 0; step < 50; ++step) NetTrain(net, input, output, target);
  NetExec(net, input, after);
  CHECK(after[0] > before[0], "training raises the output towards the target");
  NetExec(mixed, input, output);
  CHECK(output[0] > 0.0 && output[0] < 1.0 && !isnan(output[0]), "a network of mixed kinds runs");
  Net_free(mixed);
  Net_free(net);
  return check_summary("import_library_test");
}
