// A C++ host built through find_package(Zembra): version, wrapper, one step.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <zembra.hpp>

// Exits 0 only if the header's version matches the package's and one training step moves the
// output towards its target; each failure prints what it saw and exits 1.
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
  // One element for the single output neuron, sized beforehand because train writes through the
  // view.
  std::vector<double> before(1);
  const double error = net.train(inputs, zembra::Outputs(before), zembra::Targets(target));
  const double after = net.exec(inputs)[0];
  // A sigmoid output lies between 0 and 1, so with target 1 the error is positive and a step
  // should raise the output. The negated comparisons make a NaN fail too.
  if (!(before[0] > 0.0 && before[0] < 1.0) || !(error > 0.0) || !(after > before[0])) {
    std::printf("unexpected: output %g, error %g, after one step %g\n", before[0], error, after);
    return 1;
  }
  std::printf("find_package host: Zembra %s, output %.6f -> %.6f\n", ZEMBRA_VERSION_STRING,
              before[0], after);
  return 0;
}
