// Trains a 2-4-1 network on XOR through the C++ wrapper and prints its answers.
#include <cstdio>
#include <vector>

#include "zembra.hpp"

int main() {
  const std::vector<std::vector<double>> inputs{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const std::vector<std::vector<double>> targets{{0}, {1}, {1}, {0}};

  zembra::Net net({2, 4, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SIGMOID});
  net.set_rate(0.5);
  net.set_momentum(0.9);
  for (int epoch = 0; epoch < 3000; ++epoch) {
    for (std::size_t i = 0; i < inputs.size(); ++i) net.train(inputs[i], targets[i]);
  }

  int right = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const double output = net.exec(inputs[i])[0];
    right += (output >= 0.5) == (targets[i][0] == 1.0);
    std::printf("%g xor %g -> %.4f\n", inputs[i][0], inputs[i][1], output);
  }
  std::printf("%d of 4 right\n", right);
  return right == 4 ? 0 : 1;
}
