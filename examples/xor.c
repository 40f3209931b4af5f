/* Trains a 2-8-1 network on XOR, one example per call, and shows the error
 * falling and the final predictions. Eight hidden neurons and 8000 epochs:
 * with four and 5000, about one start in 1,300 (one clock second in 1,300)
 * settles with one answer wrong. */
#include <stdio.h>

#include "zembra.h"

int main(void) {
  const int32_t sizes[] = {2, 8, 1};
  const int32_t kinds[] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};
  const double inputs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const double targets[4] = {0, 1, 1, 0};

  Net *net = Net_new(3, sizes, kinds);
  if (net == NULL) {
    fprintf(stderr, "could not create the network\n");
    return 1;
  }
  NetSetRate(net, 0.5);
  NetSetMomentum(net, 0.5);

  const int epochs = 8000;
  for (int epoch = 1; epoch <= epochs; ++epoch) {
    double error = 0.0;
    for (int i = 0; i < 4; ++i) error += NetTrain(net, inputs[i], NULL, &targets[i]);
    if (epoch == 1 || epoch % 500 == 0) {
      printf("epoch %5d/%d  mean error %.8f\n", epoch, epochs, error / 4.0);
    }
  }

  int right = 0;
  for (int i = 0; i < 4; ++i) {
    double output;
    NetExec(net, inputs[i], &output);
    const int answer = output >= 0.5;
    right += answer == (int)targets[i];
    printf("%g xor %g -> %.4f (%d, want %g)\n", inputs[i][0], inputs[i][1], output, answer,
           targets[i]);
  }
  Net_free(net);
  printf("%d of 4 right\n", right);
  return right == 4 ? 0 : 1;
}
