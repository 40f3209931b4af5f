// Calls that must not compile. Built by cpp_wrapper_misuse.cmake once with
// ZEMBRA_CASE 0, the right calls, which must build cleanly, and once for each
// case below, which must fail with its first error on the line that names
// the case and matching the pattern given there.
#include <array>
#include <vector>

#include "zembra.hpp"

int main() {
  // As many inputs as outputs, so that no length check could catch a swap.
  zembra::Net net({2, 2}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID});
  std::vector<double> inputs{0.0, 1.0};
  std::vector<double> targets{1.0, 0.0};
  std::vector<double> outputs(2);
  std::array<double, 2> answer{};
#if ZEMBRA_CASE == 0
  net.train(inputs, zembra::Targets(targets));
  net.train(inputs, zembra::Outputs(outputs), zembra::Targets(targets));
  net.train({0.0, 1.0}, zembra::Outputs(answer), zembra::Targets{1.0, 0.0});
  net.exec(inputs, zembra::Outputs(outputs));
  (void)net.exec({0.0, 1.0});
  (void)net.exec(answer);
#elif ZEMBRA_CASE == 1
  net.train(zembra::Targets(targets), inputs);  // case 1: train|Targets
#elif ZEMBRA_CASE == 2
  net.train(inputs, zembra::Targets(targets), zembra::Outputs(outputs));  // case 2: train|Targets
#elif ZEMBRA_CASE == 3
  net.train(zembra::Targets(targets), zembra::Outputs(outputs), inputs);  // case 3: train|Targets
#elif ZEMBRA_CASE == 4
  net.train(inputs, targets);  // case 4: train|Targets
#elif ZEMBRA_CASE == 5
  net.train({0.0, 1.0}, {1.0, 0.0});  // case 5: train|Targets
#elif ZEMBRA_CASE == 6
  net.train(inputs, zembra::Outputs(outputs), targets);  // case 6: train|Targets
#elif ZEMBRA_CASE == 7
  net.exec(inputs, outputs);  // case 7: exec
#elif ZEMBRA_CASE == 8
  net.exec(zembra::Outputs(outputs), inputs);  // case 8: exec
#elif ZEMBRA_CASE == 9
  (void)net.exec(zembra::Targets(targets));  // case 9: exec
#elif ZEMBRA_CASE == 10
  net.exec(inputs, zembra::Outputs(std::vector<double>(2)));  // case 10: Outputs|rvalue
#elif ZEMBRA_CASE == 11
  zembra::Values kept{0.0, 1.0};  // case 11 (Clang): dangling|destroyed
  (void)net.exec(kept);
#endif
  (void)answer;
  return 0;
}
