// The host's floating-point settings change nothing: seeded networks created,
// trained and run with flush-to-zero, denormals-are-zero, each rounding mode
// or unmasked overflow, invalid, divide-by-zero, denormal and underflow
// traps, every exception unmasked on both units, or every flag already
// raised, give the bits they give in the default environment, raise no
// signal, and leave the host's state as it was, exception flags included;
// with error figures, outputs and deltas that are subnormal, infinite or NaN.
//
// Net_new seeds from the calendar clock; this binary holds that clock still
// (it defines clock_gettime for the whole program, which glibc allows, and
// passes every other clock on), so that two creations give the same network.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "network/network.h"
#include "test_network.h"
#include "test_records.h"
#include "zembra.h"

// A 32-bit build with a 64-bit time_t, as the library is, calls glibc's
// __clock_gettime64 under this name; the definition below takes its name too.
#if defined(__USE_TIME_BITS64)
constexpr const char* CLOCK_GETTIME = "__clock_gettime64";
#else
constexpr const char* CLOCK_GETTIME = "clock_gettime";
#endif

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
  using Reader = int (*)(clockid_t, timespec*);
  static const auto library = reinterpret_cast<Reader>(dlsym(RTLD_NEXT, CLOCK_GETTIME));
  if (clock != CLOCK_REALTIME) return library(clock, now);
  now->tv_sec = 1;
  now->tv_nsec = 0;
  return 0;
}

namespace {

using namespace zembra;

// What a host can see of its floating-point state.
struct HostState {
  int rounding = 0;
  int flags = 0;
  std::uint32_t mxcsr = 0;
  std::uint16_t x87_control = 0;
  std::uint16_t x87_status = 0;

  static HostState now() {
    HostState state;
    state.rounding = std::fegetround();
    state.flags = std::fetestexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(state.x87_control));
    __asm__ volatile("fnstsw %0" : "=m"(state.x87_status));
#endif
    return state;
  }
  bool operator==(const HostState&) const = default;
};

std::string describe(const HostState& s) {
  char text[96];
  std::snprintf(text, sizeof text, "rounding %d, flags %#x, MXCSR %#x, x87 control %#x status %#x",
                s.rounding, s.flags, s.mxcsr, s.x87_control, s.x87_status);
  return text;
}

#if defined(__x86_64__) || defined(__i386__)
void set_mxcsr_bits(std::uint32_t set) {
  std::uint32_t mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= set;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

// Exceptions unmasked on both units: the x87 masks are bits 0 to 5 of its
// control word, MXCSR's bits 7 to 12, in the same order (invalid, denormal,
// divide-by-zero, overflow, underflow, inexact).
void unmask(std::uint16_t exceptions) {
  std::uint16_t control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control = static_cast<std::uint16_t>(control & ~exceptions);
  __asm__ volatile("fldcw %0" : : "m"(control));
  std::uint32_t mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr &= ~(static_cast<std::uint32_t>(exceptions) << 7);
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

// Every exception flag raised on both units, all still masked: fldenv loads
// an x87 status word as it is given.
void raise_every_flag() {
  std::uint32_t environment[7];
  __asm__ volatile("fnstenv %0" : "=m"(environment));
  environment[1] |= 0x3F;
  __asm__ volatile("fldenv %0" : : "m"(environment));
  set_mxcsr_bits(0x3F);
}
#endif

struct Environment {
  const char* name;
  std::function<bool()> enter;  // false when this machine has no such setting
};

// Each setting on its own, as hosts make them: _mm_setcsr, the start-up of a
// program built with -ffast-math, fesetround, feenableexcept.
const std::vector<Environment>& environments() {
  static const std::vector<Environment> all = {
#if defined(__x86_64__) || defined(__i386__)
    {"flush-to-zero", [] { return set_mxcsr_bits(0x8000), true; }},
    {"denormals-are-zero", [] { return set_mxcsr_bits(0x0040), true; }},
    // Both, and every exception flag already raised: they must survive.
    {"fast-math with flags raised", [] { return set_mxcsr_bits(0x807F), true; }},
#endif
    {"toward zero", [] { return std::fesetround(FE_TOWARDZERO) == 0; }},
    {"upward", [] { return std::fesetround(FE_UPWARD) == 0; }},
    {"downward", [] { return std::fesetround(FE_DOWNWARD) == 0; }},
#if defined(__GLIBC__)
    {"overflow trap", [] { return feenableexcept(FE_OVERFLOW) != -1; }},
    {"invalid trap", [] { return feenableexcept(FE_INVALID) != -1; }},
    {"divide-by-zero trap", [] { return feenableexcept(FE_DIVBYZERO) != -1; }},
    {"every trap, rounding upward",
     [] {
       return std::fesetround(FE_UPWARD) == 0 &&
              feenableexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO | FE_UNDERFLOW) != -1;
     }},
#endif
#if defined(__x86_64__) || defined(__i386__)
    // Control words 0x37D and 0x36F: a subnormal loaded into, or stored from,
    // the x87 unit traps there.
    {"denormal trap", [] { return unmask(0x02), true; }},
    {"underflow trap", [] { return unmask(0x10), true; }},
    {"every exception unmasked on both units", [] { return unmask(0x3F), true; }},
    {"every flag raised on both units, rounding upward",
     [] { return raise_every_flag(), std::fesetround(FE_UPWARD) == 0; }},
#endif
  };
  return all;
}

void enter_default() {
  std::fesetenv(FE_DFL_ENV);
  std::feclearexcept(FE_ALL_EXCEPT);
}

struct Case {
  const char* name;
  std::vector<std::int32_t> sizes;
  std::vector<ActivationKind> kinds;
  std::function<double(std::size_t i, int step)> input;
  int steps;
  // 0.1 * (i % 9) unless given.
  std::function<double(std::size_t i, int step)> target = nullptr;
  // Sets weights and biases after creation, where the case needs given ones.
  std::function<void(Net&)> prepare = nullptr;
};

// A 1-1 sigmoid network whose net input is its input (weight 1, bias 0):
// at -364 the output is about 1e-158 and, towards 1, the delta too, so the
// error figure is about 1e-316, subnormal; at -709 the output and the delta
// are subnormal themselves (1 / (e^709 + 1), about 1e-308); a target of 1e300 makes the error
// figure infinite and the bias huge; a NaN target makes the figure NaN, and the outputs after it.
const double EXTREME_INPUTS[] = {-364.0, -709.0, 0.0, -364.0, -364.0};
const double EXTREME_TARGETS[] = {1.0, 1.0, 1e300, std::nan(""), 1.0};

// Shapes whose bits the settings above move: a Gaussian layer whose outputs
// fall below the normal range, exponentials that overflow (sigmoid past
// -709, tanh past 709), every kind at once, and the tiny kernels' widths.
const std::vector<Case> cases = {
    {"200-300-10 gaussian",
     {200, 300, 10},
     {ACT_GAUSSIAN, ACT_GAUSSIAN, ACT_SIGMOID},
     [](std::size_t i, int step) { return static_cast<double>((i * 37 + step) % 41) / 10.0 - 2.0; },
     3},
    {"1-1 sigmoid at +-800",
     {1, 1},
     {ACT_SIGMOID, ACT_SIGMOID},
     [](std::size_t, int step) { return step % 2 ? -800.0 : 800.0; },
     4},
    {"1-2 tanh at +-710",
     {1, 2},
     {ACT_TANH, ACT_TANH},
     [](std::size_t, int step) { return step % 2 ? -710.0 : 710.0; },
     4},
    {"3-6-5-2 every kind",
     {3, 6, 5, 2},
     {ACT_SIGMOID, ACT_SOFTSIGN, ACT_SINE, ACT_TANH},
     [](std::size_t i, int step) { return 0.3 * static_cast<double>(i) - 0.25 * step; },
     6},
    {"2-4-1 sigmoid",
     {2, 4, 1},
     {ACT_SIGMOID, ACT_SIGMOID, ACT_SIGMOID},
     [](std::size_t i, int step) { return (i + step) % 2 ? 1.0 : 0.0; },
     8},
    {"1-1 sigmoid, subnormal, infinite and NaN results",
     {1, 1},
     {ACT_SIGMOID, ACT_SIGMOID},
     [](std::size_t, int step) { return EXTREME_INPUTS[step]; },
     5,
     [](std::size_t, int step) { return EXTREME_TARGETS[step]; },
     [](Net& net) {
       net.layers[0]->weights[0] = 1.0;
       net.layers[1]->neurons[0].bias = 0.0;
     }},
};

// The inputs and targets of every step, made in the default environment:
// the test's own arithmetic must not follow the host's settings.
struct Examples {
  std::vector<std::vector<double>> inputs, targets;
};

Examples examples(const Case& c) {
  Examples made;
  for (int step = 0; step < c.steps; ++step) {
    std::vector<double> inputs(static_cast<std::size_t>(c.sizes.front()));
    std::vector<double> targets(static_cast<std::size_t>(c.sizes.back()));
    for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = c.input(i, step);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      targets[i] = c.target ? c.target(i, step) : 0.1 * static_cast<double>(i % 9);
    }
    made.inputs.push_back(inputs);
    made.targets.push_back(targets);
  }
  return made;
}

#if defined(__i386__)
// On 32-bit x86 NetTrain returns its figure in ST(0). A host's own store of a
// subnormal figure from there into a double raises underflow, in its code and
// under its masks: a trap where it unmasked it, whatever the library did. So
// the test takes ST(0) as it stands, 80 bits, which no store raises anything
// in (the same register, read as a long double, the type whose return is
// ST(0) too), and narrows it once the default environment is back.
using Figure = long double;
Figure train(Net* net, const double* inputs, double* outputs, const double* targets) {
  using Whole = long double (*)(Net*, const double*, double*, const double*);
  // Through void (*)(), the cast the compilers take as meant.
  return reinterpret_cast<Whole>(reinterpret_cast<void (*)()>(&NetTrain))(net, inputs, outputs,
                                                                          targets);
}
#else
using Figure = double;
Figure train(Net* net, const double* inputs, double* outputs, const double* targets) {
  return NetTrain(net, inputs, outputs, targets);
}
#endif

// Every result a host sees, in order (the error figures apart), then the
// network's records.
struct Seen {
  std::vector<Figure> figures;
  std::vector<double> values;

  // Both as doubles: called in the default environment.
  std::vector<double> all() const {
    std::vector<double> together(values);
    for (const Figure f : figures) together.push_back(static_cast<double>(f));
    return together;
  }
};

Seen drive(Net* net, const Examples& examples) {
  std::vector<double> outputs(examples.targets.front().size());
  Seen seen;
  seen.figures.reserve(examples.inputs.size());
  NetSetRate(net, 0.4);
  NetSetMomentum(net, 0.7);
  for (std::size_t step = 0; step < examples.inputs.size(); ++step) {
    seen.figures.push_back(
        train(net, examples.inputs[step].data(), outputs.data(), examples.targets[step].data()));
    seen.values.insert(seen.values.end(), outputs.begin(), outputs.end());
    NetExec(net, examples.inputs[step].data(), outputs.data());
    seen.values.insert(seen.values.end(), outputs.begin(), outputs.end());
  }
  for (const RecordEntry& e : record_entries(*net)) {
    if (e.is_double) seen.values.push_back(std::bit_cast<double>(e.word));
  }
  return seen;
}

// The index of the first value whose bits differ, or -1.
long first_change(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i])) return static_cast<long>(i);
  }
  return -1;
}

class FloatingPoint : public ::testing::TestWithParam<std::int32_t> {
 protected:
  void TearDown() override { enter_default(); }
};

TEST_P(FloatingPoint, TrainingAndRunningGiveTheDefaultBitsUnderEveryHostSetting) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enter_default();
    TestNet reference(c.sizes, c.kinds, 5, GetParam());
    ASSERT_NE(reference.net, nullptr);
    if (c.prepare) c.prepare(*reference.net);
    const Examples given = examples(c);
    const std::vector<double> expected = drive(reference.net, given).all();
    for (const Environment& environment : environments()) {
      SCOPED_TRACE(environment.name);
      enter_default();
      TestNet net(c.sizes, c.kinds, 5, GetParam());
      ASSERT_NE(net.net, nullptr);
      if (c.prepare) c.prepare(*net.net);
      if (!environment.enter()) continue;
      const HostState before = HostState::now();
      const Seen seen = drive(net.net, given);
      const HostState after = HostState::now();
      enter_default();
      EXPECT_EQ(first_change(seen.all(), expected), -1);
      EXPECT_TRUE(after == before)
          << "before: " << describe(before) << "\nafter: " << describe(after);
    }
  }
}

// The extreme case reaches what it is there for: in the default environment
// its error figures are subnormal, infinite and NaN, and its outputs
// subnormal and NaN.
TEST_P(FloatingPoint, TheExtremeCaseGivesSubnormalInfiniteAndNanResults) {
  const Case& c = cases.back();
  enter_default();
  TestNet net(c.sizes, c.kinds, 5, GetParam());
  ASSERT_NE(net.net, nullptr);
  c.prepare(*net.net);
  const Examples given = examples(c);
  const Seen seen = drive(net.net, given);
  const std::vector<double> figures = seen.all();
  const std::size_t first = seen.values.size();
  ASSERT_EQ(seen.figures.size(), 5u);
  EXPECT_EQ(std::fpclassify(figures[first]), FP_SUBNORMAL) << figures[first];
  EXPECT_TRUE(std::isinf(figures[first + 2])) << figures[first + 2];
  EXPECT_TRUE(std::isnan(figures[first + 3])) << figures[first + 3];
  // Each step gives the output before it and the output after it.
  EXPECT_EQ(std::fpclassify(seen.values[2]), FP_SUBNORMAL) << seen.values[2];
  EXPECT_TRUE(std::isnan(seen.values[7])) << seen.values[7];
}

INSTANTIATE_TEST_SUITE_P(KernelSets, FloatingPoint, ::testing::ValuesIn(kernel_sets()),
                         KernelsName());

// Creation draws its weights with a division: under another rounding mode
// the same seed would give other weights.
TEST(FloatingPointCreation, BothCreatorsGiveTheDefaultNetworkUnderEveryHostSetting) {
  const std::int32_t sizes[] = {16, 32, 8};
  const std::int32_t kinds[] = {ACT_SIGMOID, ACT_GAUSSIAN, ACT_TANH};
  const std::int32_t* per_neuron[] = {kinds, kinds, kinds};
  std::vector<std::int32_t> many(32, ACT_SOFTSIGN);
  per_neuron[1] = many.data();
  per_neuron[0] = many.data();
  per_neuron[2] = many.data();
  enter_default();
  Net* expected = Net_new(3, sizes, kinds);
  Net* expected_ex = Net_new_ex(3, sizes, per_neuron);
  ASSERT_NE(expected, nullptr);
  ASSERT_NE(expected_ex, nullptr);
  for (const Environment& environment : environments()) {
    SCOPED_TRACE(environment.name);
    enter_default();
    if (!environment.enter()) continue;
    const HostState before = HostState::now();
    Net* net = Net_new(3, sizes, kinds);
    Net* net_ex = Net_new_ex(3, sizes, per_neuron);
    const HostState after = HostState::now();
    enter_default();
    ASSERT_NE(net, nullptr);
    ASSERT_NE(net_ex, nullptr);
    EXPECT_EQ(first_difference(*net, *expected), "");
    EXPECT_EQ(first_difference(*net_ex, *expected_ex), "");
    EXPECT_TRUE(after == before) << "before: " << describe(before)
                                 << "\nafter: " << describe(after);
    Net_free(net);
    Net_free(net_ex);
  }
  Net_free(expected);
  Net_free(expected_ex);
}

}  // namespace
