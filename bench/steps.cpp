// Runs a given number of training steps or forward passes of one shape in
// Zembra or FANN, with the benchmark's settings, and nothing else: for
// counting instructions (scripts/instructions.sh), which the load of the
// machine does not change. Usage: zembra_steps zembra|fann train|run STEPS SIZES...
#include <doublefann.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fann_settings.h"
#include "zembra.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s zembra|fann train|run STEPS SIZES...\n", argv[0]);
    return 2;
  }
  const bool zembra = std::strcmp(argv[1], "zembra") == 0;
  const bool train = std::strcmp(argv[2], "train") == 0;
  const int steps = std::atoi(argv[3]);
  std::vector<std::int32_t> sizes;
  for (int i = 4; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  const int in = sizes.front(), out = sizes.back(), examples = 64;
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> input(-1.0, 1.0), target(0.0, 1.0);
  std::vector<double> inputs(static_cast<std::size_t>(examples) * in);
  std::vector<double> targets(static_cast<std::size_t>(examples) * out), outputs(out);
  for (double& x : inputs) x = input(random);
  for (double& y : targets) y = target(random);
  double sink = 0.0;
  if (zembra) {
    std::vector<int> kinds(sizes.size(), ZEMBRA_ACT_SIGMOID);
    Net* net = Net_new(static_cast<int>(sizes.size()), sizes.data(), kinds.data());
    NetSetRate(net, 0.1);
    NetSetMomentum(net, 0.9);
    for (int s = 0; s < steps; ++s) {
      const int e = s % examples;
      if (train) {
        sink += NetTrain(net, &inputs[e * in], outputs.data(), &targets[e * out]);
      } else {
        NetExec(net, &inputs[e * in], outputs.data());
        sink += outputs[0];
      }
    }
    Net_free(net);
  } else {
    fann* ann = fann_new_like_zembra(sizes);
    for (int s = 0; s < steps; ++s) {
      const int e = s % examples;
      if (train) {
        fann_train(ann, &inputs[e * in], &targets[e * out]);
      } else {
        sink += fann_run(ann, &inputs[e * in])[0];
      }
    }
    fann_destroy(ann);
  }
  std::printf("%g\n", sink);
  return 0;
}
