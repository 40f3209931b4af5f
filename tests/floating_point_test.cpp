// The host's floating-point settings change nothing: seeded networks created,
// trained and run with flush-to-zero, denormals-are-zero, each rounding mode
// or unmasked overflow, invalid and divide-by-zero traps give the bits they
// give in the default environment, raise no signal, and leave the host's
// state as it was, exception flags included.
//
// Net_new seeds from the calendar clock; this binary holds that clock still
// (it defines clock_gettime for the whole program, which glibc allows, and
// passes every other clock on), so that two creations give the same network.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <cfenv>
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
};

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
    for (std::size_t i = 0; i < targets.size(); ++i) targets[i] = 0.1 * static_cast<double>(i % 9);
    made.inputs.push_back(inputs);
    made.targets.push_back(targets);
  }
  return made;
}

// Every result a host sees, in order, then the network's records.
std::vector<double> drive(Net* net, const Examples& examples) {
  std::vector<double> outputs(examples.targets.front().size());
  std::vector<double> seen;
  NetSetRate(net, 0.4);
  NetSetMomentum(net, 0.7);
  for (std::size_t step = 0; step < examples.inputs.size(); ++step) {
    seen.push_back(
        NetTrain(net, examples.inputs[step].data(), outputs.data(), examples.targets[step].data()));
    seen.insert(seen.end(), outputs.begin(), outputs.end());
    NetExec(net, examples.inputs[step].data(), outputs.data());
    seen.insert(seen.end(), outputs.begin(), outputs.end());
  }
  for (const RecordEntry& e : record_entries(*net)) {
    if (e.is_double) seen.push_back(std::bit_cast<double>(e.word));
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
    const Examples given = examples(c);
    const std::vector<double> expected = drive(reference.net, given);
    for (const Environment& environment : environments()) {
      SCOPED_TRACE(environment.name);
      enter_default();
      TestNet net(c.sizes, c.kinds, 5, GetParam());
      ASSERT_NE(net.net, nullptr);
      if (!environment.enter()) continue;
      const HostState before = HostState::now();
      const std::vector<double> seen = drive(net.net, given);
      const HostState after = HostState::now();
      enter_default();
      EXPECT_EQ(first_change(seen, expected), -1);
      EXPECT_TRUE(after == before)
          << "before: " << describe(before) << "\nafter: " << describe(after);
    }
  }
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
