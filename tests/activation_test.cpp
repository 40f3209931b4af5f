// The six activation kinds and the kind -> pair lookup.
#include "activation/activation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "platform/floating_point.h"
#include "test_records.h"

namespace {

using namespace zembra;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Called through a volatile pointer so that this file's own squares cannot be
// folded into products either.
double (*volatile library_pow)(double, double) = std::pow;
double square_by_pow(double x) { return library_pow(x, 2.0); }

struct Kind {
  const char* name;
  ActivationKind kind;
  ActivationFn activate;
  ActivationFn derivative;
};

const Kind KINDS[] = {
    {"sigmoid", ACT_SIGMOID, act_sigmoid, act_sigmoid_derivative},
    {"tanh", ACT_TANH, act_tanh, act_tanh_derivative},
    {"gaussian", ACT_GAUSSIAN, act_gaussian, act_gaussian_derivative},
    {"softsign", ACT_SOFTSIGN, act_softsign, act_softsign_derivative},
    {"sine", ACT_SINE, act_sine, act_sine_derivative},
    {"step", ACT_STEP, act_step, act_step_derivative},
};

TEST(ActivationPair, KindsOneToSixNameTheirPair) {
  for (const Kind& k : KINDS) {
    const ActivationPair pair = activation_pair(k.kind);
    EXPECT_EQ(pair.activate, k.activate) << k.name;
    EXPECT_EQ(pair.derivative, k.derivative) << k.name;
  }
}

TEST(ActivationPair, OtherKindsNameNone) {
  for (ActivationKind kind : {0, -1, 7, 9, INT_MIN, INT_MAX}) {
    const ActivationPair pair = activation_pair(kind);
    EXPECT_EQ(pair.activate, nullptr) << kind;
    EXPECT_EQ(pair.derivative, nullptr) << kind;
  }
}

TEST(Activation, ValuesAtZero) {
  struct Case {
    ActivationFn fn;
    double expected;
  };
  const Case cases[] = {
      {act_sigmoid, 0.5},  {act_sigmoid_derivative, 0.25},
      {act_tanh, 0.0},     {act_tanh_derivative, 1.0},
      {act_gaussian, 1.0}, {act_gaussian_derivative, 0.0},
      {act_softsign, 0.0}, {act_softsign_derivative, 1.0},
      {act_sine, 0.0},     {act_sine_derivative, 1.0},
      {act_step, 1.0},     {act_step_derivative, 0.0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].fn(0.0), cases[i].expected) << "function " << i;
  }
  // 1.0 * (0.0 * -2.0) is a negative zero.
  EXPECT_TRUE(std::signbit(act_gaussian_derivative(0.0)));
}

TEST(Activation, DerivativesMatchCentralDifferences) {
  const double h = 1e-5;
  for (const Kind& k : KINDS) {
    if (k.kind == ACT_STEP) continue;
    // The grid misses 0.0, where softsign's derivative has a kink.
    for (double x = -3.9375; x <= 4.0; x += 0.125) {
      const double numeric = (k.activate(x + h) - k.activate(x - h)) / (2.0 * h);
      EXPECT_NEAR(k.derivative(x), numeric, 1e-8) << k.name << " at " << x;
    }
  }
}

// In the environment the exports compute in: a test program linked with
// -ffast-math starts with denormals-are-zero on, where -denorm_min compares
// as zero and the step is 1 there.
TEST(Activation, StepIgnoresTheJump) {
  const FloatingPointSwitch exports_environment;
  EXPECT_EQ(act_step(-0.0), 1.0);
  EXPECT_EQ(act_step(-std::numeric_limits<double>::denorm_min()), 0.0);
  EXPECT_EQ(act_step(NaN), 1.0);
  EXPECT_EQ(act_step(-INF), 0.0);
  for (double x : {-1e300, -1.0, 0.0, 1.0, INF, -INF, NaN}) EXPECT_EQ(act_step_derivative(x), 0.0);
}

TEST(Activation, NaNPassesThroughKindsOneToFive) {
  for (const Kind& k : KINDS) {
    if (k.kind == ACT_STEP) continue;
    EXPECT_TRUE(std::isnan(k.activate(NaN))) << k.name;
    EXPECT_TRUE(std::isnan(k.derivative(NaN))) << k.name;
  }
}

TEST(Activation, LargeArguments) {
  EXPECT_EQ(act_sigmoid(1000.0), 1.0);
  EXPECT_EQ(act_sigmoid(-1000.0), 0.0);
  EXPECT_EQ(act_sigmoid_derivative(40.0), 0.0);
  EXPECT_GT(act_sigmoid_derivative(-40.0), 0.0);
  EXPECT_NEAR(act_sigmoid_derivative(-40.0), 4.25e-18, 0.01e-18);

  EXPECT_EQ(act_tanh(20.0), 1.0);
  EXPECT_EQ(act_tanh_derivative(20.0), 0.0);
  EXPECT_EQ(act_tanh(-20.0), -1.0);
  EXPECT_EQ(act_tanh_derivative(-20.0), 0.0);

  EXPECT_EQ(act_gaussian(28.0), 0.0);
  EXPECT_EQ(act_gaussian_derivative(-28.0), 0.0);
}

// Past |x| of about 709.78 one exponential overflows; the written-out
// quotient would be NaN there, the limits are returned instead.
TEST(Activation, TanhBeyondOverflowGivesItsLimits) {
  for (double x : {709.0, 710.0, 1e5, 1e308, INF}) {
    EXPECT_EQ(act_tanh(x), 1.0) << x;
    EXPECT_EQ(act_tanh(-x), -1.0) << -x;
    EXPECT_EQ(act_tanh_derivative(x), 0.0) << x;
    EXPECT_EQ(act_tanh_derivative(-x), 0.0) << -x;
  }
}

TEST(Activation, TanhIsTheQuotientOfExponentials) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-30.0, 30.0);
  for (int i = 0; i < 2000; ++i) {
    const double x = uniform(random);
    const double a = std::exp(x), b = std::exp(-x);
    const double t = (a - b) / (b + a);
    ASSERT_EQ(bits(act_tanh(x)), bits(t)) << x;
    ASSERT_EQ(bits(act_tanh_derivative(x)), bits(1.0 - square_by_pow(t))) << x;
  }
}

TEST(Activation, Softsign) {
  EXPECT_EQ(act_softsign(1.0), 0.5);
  EXPECT_EQ(act_softsign_derivative(1.0), 0.25);
  EXPECT_EQ(act_softsign(-3.0), -0.75);
  EXPECT_EQ(act_softsign_derivative(-3.0), 1.0 / 16.0);
}

// The compiler would rewrite pow(x, 2.0) as x * x, which rounds differently
// for some x. Every square in the kinds must be the library's pow.
TEST(Activation, SquaresAreTheMathsLibrarysPow) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> uniform(-6.0, 6.0);
  int differing = 0;
  for (int i = 0; i < 200000; ++i) {
    const double x = uniform(random);
    const double s = std::fabs(x) + 1.0;
    const double t = act_tanh(x);
    const double gaussian = std::exp(-square_by_pow(x));
    const double softsign = 1.0 / square_by_pow(s);
    const double tanh = 1.0 - square_by_pow(t);
    ASSERT_EQ(bits(act_gaussian(x)), bits(gaussian)) << x;
    ASSERT_EQ(bits(act_gaussian_derivative(x)), bits(gaussian * (x * -2.0))) << x;
    ASSERT_EQ(bits(act_softsign_derivative(x)), bits(softsign)) << x;
    ASSERT_EQ(bits(act_tanh_derivative(x)), bits(tanh)) << x;
    const volatile double xv = x, sv = s, tv = t;
    if (gaussian != std::exp(-(xv * xv)) || softsign != 1.0 / (sv * sv) || tanh != 1.0 - tv * tv) {
      ++differing;
    }
  }
  // Without such arguments the comparisons above could not tell pow from a product.
  EXPECT_GT(differing, 0);
}

}  // namespace
