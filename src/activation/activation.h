// The six activation kinds: each function beside its derivative, and the
// lookup from a kind number to its pair.
#pragma once

#include <cstdint>

namespace zembra {

using ActivationFn = double (*)(double);
using ActivationKind = std::int32_t;

enum : ActivationKind {
  ACT_SIGMOID = 1,
  ACT_TANH = 2,
  ACT_GAUSSIAN = 3,
  ACT_SOFTSIGN = 4,
  ACT_SINE = 5,
  ACT_STEP = 6,
};

struct ActivationPair {
  ActivationFn activate;
  ActivationFn derivative;
};

// Both functions of a pair take the neuron's net input, never its output.
double act_sigmoid(double x);
double act_sigmoid_derivative(double x);
double act_tanh(double x);
double act_tanh_derivative(double x);
double act_gaussian(double x);
double act_gaussian_derivative(double x);
double act_softsign(double x);
double act_softsign_derivative(double x);
double act_sine(double x);
double act_sine_derivative(double x);
double act_step(double x);
double act_step_derivative(double x);

// The pair of kinds 1 to 6; both null for any other kind.
ActivationPair activation_pair(ActivationKind kind);

}  // namespace zembra
