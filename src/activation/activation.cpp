#include "activation.h"

#include <cmath>

namespace zembra {

// Squares go through the maths library's pow, never x * x: the two differ in
// the last bit for some arguments. The build keeps the compiler from folding
// pow(x, 2.0) into a product.

double act_sigmoid(double x) { return 1.0 / (std::exp(-x) + 1.0); }

double act_sigmoid_derivative(double x) {
  const double s = 1.0 / (std::exp(-x) + 1.0);
  return (1.0 - s) * s;
}

double act_tanh(double x) {
  const double a = std::exp(x);
  const double b = std::exp(-x);
  // Past |x| of about 709.78 one exponential overflows and the quotient
  // would be inf / inf; the limits are what the function tends to.
  if (std::isinf(a)) return 1.0;
  if (std::isinf(b)) return -1.0;
  return (a - b) / (b + a);
}

double act_tanh_derivative(double x) { return 1.0 - std::pow(act_tanh(x), 2.0); }

double act_gaussian(double x) { return std::exp(-std::pow(x, 2.0)); }

double act_gaussian_derivative(double x) { return std::exp(-std::pow(x, 2.0)) * (x * -2.0); }

double act_softsign(double x) { return x / (std::fabs(x) + 1.0); }

double act_softsign_derivative(double x) { return 1.0 / std::pow(std::fabs(x) + 1.0, 2.0); }

double act_sine(double x) { return std::sin(x); }

double act_sine_derivative(double x) { return std::cos(x); }

double act_step(double x) { return x < 0.0 ? 0.0 : 1.0; }

double act_step_derivative(double) { return 0.0; }

ActivationPair activation_pair(ActivationKind kind) {
  switch (kind) {
    case ACT_SIGMOID: return {act_sigmoid, act_sigmoid_derivative};
    case ACT_TANH: return {act_tanh, act_tanh_derivative};
    case ACT_GAUSSIAN: return {act_gaussian, act_gaussian_derivative};
    case ACT_SOFTSIGN: return {act_softsign, act_softsign_derivative};
    case ACT_SINE: return {act_sine, act_sine_derivative};
    case ACT_STEP: return {act_step, act_step_derivative};
    default: return {nullptr, nullptr};
  }
}

}  // namespace zembra
