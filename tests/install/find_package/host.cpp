// A C++ host built through find_package(Zembra): version, wrapper, one step.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <zembra.hpp>

int main() {
  if (std::strcmp(ZEMBRA_VERSION_STRING, ZEMBRA_EXPECTED_VERSION) != 0) {
    std::printf("header version %s, package version %s\n", ZEMBRA_VERSION_STRING,
                ZEMBRA_EXPECTED_VERSION);
    return 1;
  }
  zembra::Net net({2, 3, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID});
  net.set_rate(0.5);
  const std::vector<double> inputs{1.0, 0.0};
  const std::vector<double> target{1.0};
  const zembra::TrainResult result = net.train(inputs.data(), 2, target.data(), 1);
  const double after = net.exec(inputs.data(), 2)[0];
  if (!(result.outputs[0] > 0.0 && result.outputs[0] < 1.0) || !(result.error > 0.0) ||
      !(after > result.outputs[0])) {
    std::printf("unexpected: output %g, error %g, after one step %g\n", result.outputs[0],
                result.error, after);
    return 1;
  }
  std::printf("find_package host: Zembra %s, output %.6f -> %.6f\n", ZEMBRA_VERSION_STRING,
              result.outputs[0], after);
  return 0;
}
