// The six activation kinds: each function beside its derivative, the
// derivative taken from a value the function already gave, and the lookup
// from a kind number to its pair.
#pragma once

#include <cmath>
#include <cstdint>

// On 32-bit x86 the doubles must be computed in SSE2 registers, as on x86-64:
// the x87 unit, that target's default, holds intermediates in 80 bits and
// rounds them differently, so the bits would depend on the build. The build
// asks for SSE2 (cmake/ZembraFlags.cmake); every file that computes includes
// this header, so none can be compiled for the x87 unit unnoticed.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit x86 builds compute in SSE2: compile with -msse2 -mfpmath=sse"
#endif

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

// Each formula once. The functions that neurons point to (act_*, below) are
// these, and the kernels evaluate them inline, so both give the same bits.
// Squares go through the maths library's pow, never x * x: the two differ in
// the last bit for some arguments, and the build keeps the compiler from
// folding pow(x, 2.0) into a product.
namespace formula {

inline double sigmoid(double x) { return 1.0 / (std::exp(-x) + 1.0); }
// From the sigmoid's value s at x.
inline double sigmoid_slope(double s) { return (1.0 - s) * s; }

inline double tanh(double x) {
  const double a = std::exp(x);
  const double b = std::exp(-x);
  // Past |x| of about 709.78 one exponential overflows and the quotient
  // would be inf / inf; the limits are what the function tends to.
  if (std::isinf(a)) return 1.0;
  if (std::isinf(b)) return -1.0;
  return (a - b) / (b + a);
}
// From the tanh's value t at x.
inline double tanh_slope(double t) { return 1.0 - std::pow(t, 2.0); }

inline double gaussian(double x) { return std::exp(-std::pow(x, 2.0)); }
// At x, from the Gaussian's value g there.
inline double gaussian_slope(double x, double g) { return g * (x * -2.0); }

inline double softsign(double x) { return x / (std::fabs(x) + 1.0); }
inline double softsign_slope(double x) { return 1.0 / std::pow(std::fabs(x) + 1.0, 2.0); }

inline double sine(double x) { return std::sin(x); }
inline double sine_slope(double x) { return std::cos(x); }

inline double step(double x) { return x < 0.0 ? 0.0 : 1.0; }
inline double step_slope(double) { return 0.0; }

}  // namespace formula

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

// activate(x) of the kind; 0.0 for a kind without functions, the output the
// forward pass gives such a neuron.
inline double activation_value(ActivationKind kind, double x) {
  switch (kind) {
    case ACT_SIGMOID: return formula::sigmoid(x);
    case ACT_TANH: return formula::tanh(x);
    case ACT_GAUSSIAN: return formula::gaussian(x);
    case ACT_SOFTSIGN: return formula::softsign(x);
    case ACT_SINE: return formula::sine(x);
    case ACT_STEP: return formula::step(x);
    default: return 0.0;
  }
}

// derivative(x) of the kind, given value = activate(x) as the forward pass
// left it: the sigmoid, tanh and Gaussian take it instead of computing their
// function again, the same bits for less work. 0.0 for a kind without
// functions, which passes no error back.
inline double derivative_from_value(ActivationKind kind, double x, double value) {
  switch (kind) {
    case ACT_SIGMOID: return formula::sigmoid_slope(value);
    case ACT_TANH: return formula::tanh_slope(value);
    case ACT_GAUSSIAN: return formula::gaussian_slope(x, value);
    case ACT_SOFTSIGN: return formula::softsign_slope(x);
    case ACT_SINE: return formula::sine_slope(x);
    case ACT_STEP: return formula::step_slope(x);
    default: return 0.0;
  }
}

}  // namespace zembra
