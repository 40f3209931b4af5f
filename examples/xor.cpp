// Trains a 2-4-1 network on XOR through the C++ wrapper and prints its answers.
#include <array>
#include <cstdio>

#include "zembra.hpp"

int main() {
  struct Example {
    std::array<double, 2> inputs;
    std::array<double, 1> targets;
  };
  const std::array<Example, 4> examples{{
      {{0, 0}, {0}},
      {{0, 1}, {1}},
      {{1, 0}, {1}},
      {{1, 1}, {0}},
  }};

  // The first kind only fills the input layer's place, as that layer applies no activation. The
  // starting weights are seeded from the clock, so runs can differ.
  zembra::Net net({2, 4, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SIGMOID});
  net.set_rate(0.5);
  net.set_momentum(0.9);
  double error = 0.0;
  for (int epoch = 0; epoch < 3000; ++epoch) {
    // Cleared every epoch, so the figure printed afterwards averages the last epoch's four
    // examples only.
    error = 0.0;
    for (const Example& example : examples) {
      error += net.train(example.inputs, zembra::Targets(example.targets));
    }
  }
  std::printf("error figure in the last epoch: %.3g\n", error / 4);

  int right = 0;
  std::array<double, 1> output{};
  for (const Example& example : examples) {
    net.exec(example.inputs, zembra::Outputs(output));
    // Adds 1 when both sides agree: an output of exactly 0.5 counts as a 1.
    right += (output[0] >= 0.5) == (example.targets[0] == 1.0);
    std::printf("%g xor %g -> %.4f\n", example.inputs[0], example.inputs[1], output[0]);
  }
  std::printf("%d of 4 right\n", right);
  return right == 4 ? 0 : 1;
}
