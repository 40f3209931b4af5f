/* A C host, built with the flags of pkg-config zembra or as part of a CMake
 * project that builds Zembra too: version, one step. */
#include <stdio.h>
#include <string.h>
#include <zembra.h>

int main(void) {
  const int32_t sizes[3] = {2, 3, 1};
  const int32_t kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  const double inputs[2] = {1.0, 0.0};
  const double target[1] = {1.0};
  double before = 0.0, after = 0.0, error;
  Net* net;

  if (strcmp(ZEMBRA_VERSION_STRING, ZEMBRA_EXPECTED_VERSION) != 0) {
    printf("header version %s, package version %s\n", ZEMBRA_VERSION_STRING,
           ZEMBRA_EXPECTED_VERSION);
    return 1;
  }
  net = Net_new(3, sizes, kinds);
  if (net == NULL) {
    printf("Net_new returned null\n");
    return 1;
  }
  NetSetRate(net, 0.5);
  error = NetTrain(net, inputs, &before, target);
  NetExec(net, inputs, &after);
  Net_free(net);
  if (!(before > 0.0 && before < 1.0) || !(error > 0.0) || !(after > before)) {
    printf("unexpected: output %g, error %g, after one step %g\n", before, error, after);
    return 1;
  }
  printf("C host: Zembra %s, output %.6f -> %.6f\n", ZEMBRA_VERSION_STRING, before, after);
  return 0;
}
