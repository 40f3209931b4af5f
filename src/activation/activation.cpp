#include "activation.h"

#include "../../include/zembra.h"

namespace zembra {

// The kind numbers hosts pass are the header's.
static_assert(ACT_SIGMOID == ZEMBRA_ACT_SIGMOID);
static_assert(ACT_TANH == ZEMBRA_ACT_TANH);
static_assert(ACT_GAUSSIAN == ZEMBRA_ACT_GAUSSIAN);
static_assert(ACT_SOFTSIGN == ZEMBRA_ACT_SOFTSIGN);
static_assert(ACT_SINE == ZEMBRA_ACT_SINE);
static_assert(ACT_STEP == ZEMBRA_ACT_STEP);

double act_sigmoid(double x) { return formula::sigmoid(x); }
double act_sigmoid_derivative(double x) { return formula::sigmoid_slope(formula::sigmoid(x)); }

double act_tanh(double x) { return formula::tanh(x); }
double act_tanh_derivative(double x) { return formula::tanh_slope(formula::tanh(x)); }

double act_gaussian(double x) { return formula::gaussian(x); }
double act_gaussian_derivative(double x) {
  return formula::gaussian_slope(x, formula::gaussian(x));
}

double act_softsign(double x) { return formula::softsign(x); }
double act_softsign_derivative(double x) { return formula::softsign_slope(x); }

double act_sine(double x) { return formula::sine(x); }
double act_sine_derivative(double x) { return formula::sine_slope(x); }

double act_step(double x) { return formula::step(x); }
double act_step_derivative(double x) { return formula::step_slope(x); }

namespace {

// Field by field, here and wherever the library returns a record of
// function addresses (the system's resources, a kernel set): a record
// returned whole from an initialiser list is copied from a constant, which
// GCC places in writable .data on AArch64 and s390x (and on 32-bit x86 when
// optimising for size), where the loader relocates it; the library keeps no
// data.
ActivationPair pair_of(ActivationFn activate, ActivationFn derivative) {
  ActivationPair pair{};
  pair.activate = activate;
  pair.derivative = derivative;
  return pair;
}

}  // namespace

ActivationPair activation_pair(ActivationKind kind) {
  switch (kind) {
    case ACT_SIGMOID: return pair_of(act_sigmoid, act_sigmoid_derivative);
    case ACT_TANH: return pair_of(act_tanh, act_tanh_derivative);
    case ACT_GAUSSIAN: return pair_of(act_gaussian, act_gaussian_derivative);
    case ACT_SOFTSIGN: return pair_of(act_softsign, act_softsign_derivative);
    case ACT_SINE: return pair_of(act_sine, act_sine_derivative);
    case ACT_STEP: return pair_of(act_step, act_step_derivative);
    default: return pair_of(nullptr, nullptr);
  }
}

}  // namespace zembra
