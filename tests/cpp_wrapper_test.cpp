// The C++ wrapper, linked against the shared object as a host links it.
// Built twice, as C++17 and as C++20; the argument forms must work in both.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "zembra.hpp"

#if __cplusplus >= 202002L
#include <span>
#endif

#include <dlfcn.h>

#if defined(__linux__)
#include <sys/resource.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Every operator new of this program is counted, so that a test can see
// whether a call allocates.
namespace {
// Relaxed order is enough here: tests only compare the count before and after a run, and no other
// data is published through it.
std::atomic<long> allocations{0};

// Both forms of new come through here, and the attempt is counted before malloc runs, so a failed
// one counts too. malloc(0) may return null, which would look like exhausted memory, so a request
// for zero bytes asks for one.
void* counted_allocation(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
}  // namespace

// These replace the global operators for the whole program. Since new takes its blocks from
// malloc, each delete below must give them back with free; the sized forms have no use for the
// size.
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using zembra::Outputs;
using zembra::Targets;
using zembra::Values;

// A network has one owner at a time: it can be moved but not copied, and the moves promise not to
// throw.
static_assert(!std::is_copy_constructible_v<zembra::Net>);
static_assert(!std::is_copy_assignable_v<zembra::Net>);
static_assert(std::is_nothrow_move_constructible_v<zembra::Net>);
static_assert(std::is_nothrow_move_assignable_v<zembra::Net>);

// Inputs pass as they are; targets and outputs only when named, and no kind
// of argument turns into another. Calls that would mix them up are rejected
// by the compile check beside this file.
static_assert(std::is_convertible_v<const std::vector<double>&, Values>);
static_assert(std::is_convertible_v<const std::array<double, 3>&, Values>);
static_assert(std::is_convertible_v<const double (&)[3], Values>);
// The element type must be double itself. Arrays of float or int are refused rather than
// converted.
static_assert(!std::is_constructible_v<Values, std::vector<float>>);
static_assert(!std::is_constructible_v<Values, std::vector<int>>);
static_assert(!std::is_constructible_v<Values, Targets>);
static_assert(!std::is_constructible_v<Values, Outputs>);
// Taken with the next line this pins an explicit constructor: is_convertible asks for an implicit
// conversion and must fail, is_constructible asks for a named one and must succeed. The Outputs
// checks below use the same pair.
static_assert(!std::is_convertible_v<const std::vector<double>&, Targets>);
static_assert(std::is_constructible_v<Targets, const std::vector<double>&>);
static_assert(!std::is_constructible_v<Targets, Outputs>);
static_assert(!std::is_convertible_v<std::vector<double>&, Outputs>);
static_assert(std::is_constructible_v<Outputs, std::vector<double>&>);
// Outputs are written to, so a const vector is refused, and so is a temporary, whose results would
// vanish with it.
static_assert(!std::is_constructible_v<Outputs, const std::vector<double>&>);
static_assert(!std::is_constructible_v<Outputs, std::vector<double>>);
static_assert(!std::is_constructible_v<Outputs, Targets>);
#if defined(__cpp_lib_span)
static_assert(std::is_convertible_v<std::span<const double>, Values>);
static_assert(std::is_constructible_v<Outputs, std::span<double>&>);
#endif

struct Example {
  std::array<double, 2> inputs;
  std::array<double, 1> targets;
};

// No single straight line separates the two classes of XOR, so a network needs its hidden layer to
// learn it.
constexpr std::array<Example, 4> XOR{{
    {{0.0, 0.0}, {0.0}},
    {{0.0, 1.0}, {1.0}},
    {{1.0, 0.0}, {1.0}},
    {{1.0, 1.0}, {0.0}},
}};

TEST(CppWrapper, LearnsXor) {
  // Seeded from the clock: this shape and these settings brought all four
  // cases within 0.01 in 3000 epochs for each of 280,000 seeds tried.
  zembra::Net net({2, 4, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SIGMOID});
  net.set_rate(0.5);
  net.set_momentum(0.9);
  // Each train call takes one example, so this makes 3000 * 4 = 12,000 steps. The tolerance of 0.1
  // below is ten times the 0.01 reached in the trials, which leaves room for an unlucky seed.
  for (int epoch = 0; epoch < 3000; ++epoch) {
    for (const Example& example : XOR) net.train(example.inputs, Targets(example.targets));
  }
  for (const Example& example : XOR) {
    const std::vector<double> outputs = net.exec(example.inputs);
    // Fatal, unlike the check after it, because outputs[0] must not be read from an empty vector.
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_NEAR(outputs[0], example.targets[0], 0.1);
  }
}

TEST(CppWrapper, TrainGivesTheOutputsBeforeTheStepAndTheirError) {
  zembra::Net net({3, 2}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID});
  net.set_rate(0.5);
  const std::vector<double> inputs{0.5, -1.0, 2.0};
  const std::vector<double> targets{0.25, 0.75};
  // The sigmoid's derivative at the net input is output * (1 - output).
  auto error_of = [&](const std::vector<double>& outputs) {
    // The expected error is the mean over both outputs of the squared (target - o) * o * (1 - o).
    // With both outputs at 0.5, the targets 0.25 and 0.75 give -0.0625 and 0.0625; each squares to
    // 0.00390625, and so does their mean.
    double sum = 0.0;
    for (std::size_t i = 0; i < 2; ++i) {
      const double o = outputs[i];
      sum += std::pow((targets[i] - o) * o * (1.0 - o), 2.0);
    }
    return sum / 2.0;
  };

  std::vector<double> before = net.exec(inputs);
  std::vector<double> outputs(2);
  double error = net.train(inputs, Outputs(outputs), Targets(targets));
  // Compared exactly, since train must report the outputs of the network as it was when exec ran.
  // The error gets a small tolerance because this test's own arithmetic may round in another
  // order.
  EXPECT_EQ(outputs, before);
  EXPECT_NEAR(error, error_of(before), 1e-15);

  // Without outputs the step is the same; only the answer stays inside.
  before = net.exec(inputs);
  // By now before holds the outputs after the first step, while outputs still holds those from
  // ahead of it. If they were equal, the check of the second step's error would prove nothing new.
  EXPECT_NE(before, outputs) << "the step must have changed the network";
  error = net.train(inputs, Targets(targets));
  EXPECT_NEAR(error, error_of(before), 1e-15);
  EXPECT_NE(net.exec(inputs), before);
}

// Each way of passing the arrays reaches the library as the same numbers.
// With rate and momentum 0.0 a step changes nothing, so every form must give
// the same outputs and error as the first.
TEST(CppWrapper, EveryArgumentFormGivesTheSameStep) {
  // Rate and momentum are left at their initial 0.0, which is what lets all the steps below run on
  // one network and still be compared with each other.
  zembra::Net net({2, 3}, {ZEMBRA_ACT_TANH, ZEMBRA_ACT_TANH});
  const std::vector<double> in_vector{0.25, -0.5};
  const std::array<double, 2> in_array{0.25, -0.5};
  const double in_c[2] = {0.25, -0.5};
  const std::vector<double> goal_vector{0.5, -0.5, 0.125};
  const std::array<double, 3> goal_array{0.5, -0.5, 0.125};
  const double goal_c[3] = {0.5, -0.5, 0.125};

  const std::vector<double> outputs = net.exec(in_vector);
  EXPECT_EQ(net.exec({0.25, -0.5}), outputs);
  EXPECT_EQ(net.exec(in_array), outputs);
  EXPECT_EQ(net.exec(in_c), outputs);
  EXPECT_EQ(net.exec(Values(in_vector.data(), 2)), outputs);

  std::vector<double> out_vector(3);
  std::array<double, 3> out_array{};
  double out_c[3] = {};
  const double error = net.train(in_vector, Outputs(out_vector), Targets(goal_vector));
  EXPECT_EQ(out_vector, outputs);
  // With an error of zero, a form that passed the wrong targets could go unnoticed more easily, so
  // the reference must be above it.
  ASSERT_GT(error, 0.0);

  using Step = std::function<double()>;
  const std::vector<std::pair<const char*, Step>> steps{
      {"braced lists",
       [&] {
         return net.train({0.25, -0.5}, Targets{0.5, -0.5, 0.125});
       }},
      {"std::array", [&] { return net.train(in_array, Targets(goal_array)); }},
      {"C arrays", [&] { return net.train(in_c, Targets(goal_c)); }},
      {"pointer and count",
       [&] { return net.train(Values(in_c, 2), Targets(goal_vector.data(), 3)); }},
      {"std::array outputs",
       [&] { return net.train(in_array, Outputs(out_array), Targets(goal_array)); }},
      {"C array outputs", [&] { return net.train(in_c, Outputs(out_c), Targets(goal_c)); }},
      {"pointer and count outputs",
       [&] {
         return net.train(in_c, Outputs(out_c, 3), Targets{0.5, -0.5, 0.125});
       }},
  };
  // The steps run here, in the order listed, and fill out_array and out_c on the way; the two
  // checks that follow depend on that.
  for (const auto& [form, step] : steps) EXPECT_EQ(step(), error) << form;
  EXPECT_EQ(std::vector<double>(out_array.begin(), out_array.end()), outputs);
  // Two forms write out_c, first the C array and then the pointer with a count, so this sees what
  // the later one left.
  EXPECT_EQ(std::vector<double>(std::begin(out_c), std::end(out_c)), outputs);

  net.exec(in_array, Outputs(out_array));
  EXPECT_EQ(std::vector<double>(out_array.begin(), out_array.end()), outputs);
#if defined(__cpp_lib_span)
  // Only built where the library has std::span. The outputs need a span of mutable double, while
  // inputs and targets are only read.
  const std::span<const double> in_span(in_vector);
  std::span<double> out_span(out_vector);
  EXPECT_EQ(net.exec(in_span), outputs);
  EXPECT_EQ(net.train(in_span, Outputs(out_span), Targets(std::span(goal_array))), error);
#endif
}

// Two inputs and two outputs let one array serve as both. The expected values come from a separate
// exec first, because the call under test overwrites its own inputs.
TEST(CppWrapper, ExecMayWriteOverItsInputs) {
  zembra::Net net({2, 2}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID});
  std::array<double, 2> values{0.3, -0.6};
  const std::vector<double> expected = net.exec(values);
  net.exec(values, Outputs(values));
  EXPECT_EQ(std::vector<double>(values.begin(), values.end()), expected);
}

TEST(CppWrapper, TrainAndExecIntoOutputsAllocateNothing) {
  zembra::Net net({4, 6, 3}, {ZEMBRA_ACT_TANH, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID});
  net.set_rate(0.1);
  net.set_momentum(0.5);
  const std::vector<double> inputs{0.1, 0.2, 0.3, 0.4};
  const std::array<double, 3> targets{0.0, 1.0, 0.0};
  std::vector<double> outputs(3);
  auto allocations_in = [](const std::function<void()>& run) {
    // The std::function parameter is already built when the first count is read, so an allocation
    // made in wrapping a lambda is not charged to the run.
    const long before = allocations.load();
    run();
    return allocations.load() - before;
  };
  // Held as a std::function and passed by reference, so the call below needs no conversion. A
  // hundred rounds of four calls would also reveal an allocation that happens only now and then.
  const std::function<void()> steps = [&] {
    for (int i = 0; i < 100; ++i) {
      net.train(inputs, Targets(targets));
      net.train(inputs, Outputs(outputs), Targets(targets));
      net.train({0.4, 0.3, 0.2, 0.1}, Targets{1.0, 0.0, 0.0});
      net.exec(inputs, Outputs(outputs));
    }
  };
  EXPECT_EQ(allocations_in(steps), 0);
  // The count sees the wrapper's own allocations: exec returning a vector makes one.
  EXPECT_GE(allocations_in([&] { EXPECT_EQ(net.exec(inputs).size(), 3u); }), 1);
}

TEST(CppWrapper, SettingsReadBackAsStored) {
  zembra::Net net({2, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID});
  EXPECT_EQ(net.rate(), 0.0);
  EXPECT_EQ(net.momentum(), 0.0);
  EXPECT_EQ(net.type(), 0);
  // Negative, huge and extreme values, and NaN further down, must come back exactly as given: the
  // setters neither clamp nor reject.
  net.set_rate(-0.375);
  net.set_momentum(1e300);
  net.set_type(INT32_MIN);
  EXPECT_EQ(net.rate(), -0.375);
  EXPECT_EQ(net.momentum(), 1e300);
  EXPECT_EQ(net.type(), INT32_MIN);
  net.set_rate(std::numeric_limits<double>::quiet_NaN());
  net.set_momentum(0.9);
  net.set_type(7);
  // NaN compares unequal to itself, so EXPECT_EQ could never pass here.
  EXPECT_TRUE(std::isnan(net.rate()));
  EXPECT_EQ(net.momentum(), 0.9);
  EXPECT_EQ(net.type(), 7);

  // They travel with the network; the moved-from Net reads as a new one.
  net.set_rate(0.25);
  zembra::Net moved(std::move(net));
  EXPECT_EQ(moved.rate(), 0.25);
  EXPECT_EQ(moved.momentum(), 0.9);
  EXPECT_EQ(moved.type(), 7);
  EXPECT_EQ(net.rate(), 0.0);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(net.momentum(), 0.0);
  EXPECT_EQ(net.type(), 0);
  zembra::Net other({2, 1}, {1, 1});
  // The target of a move assignment must drop its own settings and take over those of the source.
  other = std::move(moved);
  EXPECT_EQ(other.rate(), 0.25);
  EXPECT_EQ(other.type(), 7);
}

// Reading a setting back would also work if the wrapper merely remembered it, so this test watches
// the outputs instead. The order matters: momentum has something to carry on only after a step
// with a nonzero rate.
TEST(CppWrapper, SettingsReachTheLibrary) {
  zembra::Net net({2, 3, 2}, {ZEMBRA_ACT_TANH, ZEMBRA_ACT_TANH, ZEMBRA_ACT_TANH});
  const std::vector<double> inputs{0.3, -0.7};
  auto step = [&] { net.train(inputs, Targets{0.9, -0.9}); };
  const std::vector<double> initial = net.exec(inputs);
  step();
  EXPECT_EQ(net.exec(inputs), initial) << "rate 0.0 must change nothing";
  net.set_rate(0.1);
  step();
  const std::vector<double> after_step = net.exec(inputs);
  EXPECT_NE(after_step, initial);
  // With no rate left, only momentum can carry the last change on.
  net.set_rate(0.0);
  net.set_momentum(0.9);
  step();
  EXPECT_NE(net.exec(inputs), after_step);
}

using CNet = std::unique_ptr<::Net, void (*)(::Net*)>;

// A third answer keeps a comparison that could not be made from passing as either of the others.
// No form below expects undecided, so it fails the test.
enum class Comparison { same, different, undecided };

// What the creators were last asked for, recorded on the way to the library:
// creation seeds from the clock, so two networks never share their values and
// the request is what tells whether the wrapper builds the network it names.
// Fixed arrays, since the tests count this program's allocations.
struct Request {
  // A shape of more than eight layers, or with more than eight neurons in a layer, is not recorded
  // in full; it only clears fits.
  std::int32_t layer_count = 0;
  std::int32_t sizes[8] = {};
  std::int32_t kinds[8][8] = {};  // per neuron, whichever creator was called
  ::Net* result = nullptr;
  bool fits = true;

  // Only the entries in use are compared. A request that did not fit equals nothing, not even
  // itself, and result is left out because two creations return different networks.
  bool operator==(const Request& other) const {
    if (!fits || !other.fits || layer_count != other.layer_count) return false;
    for (std::int32_t l = 0; l < layer_count; ++l) {
      if (sizes[l] != other.sizes[l]) return false;
      for (std::int32_t n = 0; n < sizes[l]; ++n) {
        if (kinds[l][n] != other.kinds[l][n]) return false;
      }
    }
    return true;
  }
};
// Holds only the latest request, so compare must copy it after each creation, before the next one
// replaces it.
Request last_request;

// Serves both creators: kind_of(l, n) gives the kind of neuron n in layer l, whether the caller
// passed one per layer or one per neuron.
template <typename Kinds>
void record(std::int32_t layer_count, const std::int32_t* sizes, Kinds kind_of) {
  // Starts from an empty request, so nothing of an earlier one is left. This also clears result,
  // which is why the creators set it only after this call.
  last_request = Request{};
  last_request.layer_count = layer_count;
  last_request.fits = layer_count > 0 && layer_count <= 8 && sizes != nullptr;
  // Both loops test fits at each turn, so they stop before indexing past the arrays. For sizes
  // {100, 100} the first size is stored, fits turns false, and no kind is read.
  for (std::int32_t l = 0; last_request.fits && l < layer_count; ++l) {
    last_request.sizes[l] = sizes[l];
    last_request.fits = sizes[l] > 0 && sizes[l] <= 8;
    for (std::int32_t n = 0; last_request.fits && n < sizes[l]; ++n) {
      last_request.kinds[l][n] = kind_of(l, n);
    }
  }
}

template <typename Function>
Function next_definition(const char* name) {
  // RTLD_NEXT searches the objects after this program, so it finds the library's function. Calling
  // the name directly would reach the definition in this program and recurse without end.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether the network the wrapper builds matches the one the C call builds.
Comparison compare(const std::function<zembra::Net()>& make,
                   const std::function<::Net*()>& reference) {
  const CNet expected_net(reference(), Net_free);
  // Copied at once, because make() goes through the same creators and overwrites last_request.
  const Request expected = last_request;
  zembra::Net net = make();
  const Request made = last_request;
  // The handle check proves that the wrapper's creation was the one recorded. Had it bypassed the
  // creators here, last_request would still describe the reference and match itself. The reference
  // network stays alive meanwhile, so its address cannot be reused for the new one.
  if (!expected_net || !expected.fits || made.result != net.handle()) {
    return Comparison::undecided;
  }
  return made == expected ? Comparison::same : Comparison::different;
}

}  // namespace

// The creators of this program, in front of the library's: each records its
// request and hands it on.
extern "C" ::Net* Net_new(std::int32_t layer_count, const std::int32_t* sizes,
                          const std::int32_t* layer_kinds) {
  using Creator = ::Net* (*)(std::int32_t, const std::int32_t*, const std::int32_t*);
  // Looked up once, on the first call, and kept for the later ones.
  static const auto library = next_definition<Creator>("Net_new");
  // Every neuron of a layer gets that layer's kind, so the record has the same layout as one made
  // by Net_new_ex.
  record(layer_count, sizes, [&](std::int32_t l, std::int32_t) { return layer_kinds[l]; });
  last_request.result = library(layer_count, sizes, layer_kinds);
  return last_request.result;
}

extern "C" ::Net* Net_new_ex(std::int32_t layer_count, const std::int32_t* sizes,
                             const std::int32_t* const* neuron_kinds) {
  using Creator = ::Net* (*)(std::int32_t, const std::int32_t*, const std::int32_t* const*);
  static const auto library = next_definition<Creator>("Net_new_ex");
  record(layer_count, sizes, [&](std::int32_t l, std::int32_t n) { return neuron_kinds[l][n]; });
  last_request.result = library(layer_count, sizes, neuron_kinds);
  return last_request.result;
}

namespace {

::Net* per_layer(std::vector<std::int32_t> sizes, std::vector<std::int32_t> kinds) {
  // This reaches the recording Net_new above, so the reference leaves a request behind just as the
  // wrapper does.
  return Net_new(static_cast<std::int32_t>(sizes.size()), sizes.data(), kinds.data());
}

::Net* per_neuron(std::vector<std::int32_t> sizes, std::vector<std::vector<std::int32_t>> kinds) {
  // The rows point into kinds, which is this function's own copy and therefore lives until the
  // call has returned.
  std::vector<const std::int32_t*> rows;
  for (const auto& row : kinds) rows.push_back(row.data());
  return Net_new_ex(static_cast<std::int32_t>(sizes.size()), sizes.data(), rows.data());
}

TEST(CppWrapper, EveryConstructorFormBuildsTheNetworkItNames) {
  // Being constexpr, these can be used by the lambdas below that capture nothing.
  constexpr std::int32_t S = ZEMBRA_ACT_SIGMOID, T = ZEMBRA_ACT_TANH, P = ZEMBRA_ACT_STEP;
  const std::vector<std::int32_t> kinds{S, T, S};
  const std::vector<std::vector<std::int32_t>> rows{{0, 0}, {T, S}, {S, 0, P}};
  struct Form {
    const char* name;
    std::function<zembra::Net()> make;
    std::function<::Net*()> reference;
    Comparison expected;
  };
  const std::vector<Form> forms{
      {"braced kinds per layer",
       [] {
         return zembra::Net({2, 4, 1}, {S, T, S});
       },
       [] {
         return per_layer({2, 4, 1}, {S, T, S});
       },
       Comparison::same},
      {"a vector of kinds per layer",
       [&] {
         return zembra::Net({2, 4, 1}, kinds);
       },
       [] {
         return per_layer({2, 4, 1}, {S, T, S});
       },
       Comparison::same},
      // Braced rows are one kind per neuron, also when every row holds one.
      {"braced rows of one kind",
       [] {
         return zembra::Net({1, 1}, {{S}, {T}});
       },
       [] {
         return per_neuron({1, 1}, {{S}, {T}});
       },
       Comparison::same},
      {"braced rows",
       [] {
         return zembra::Net({2, 2, 3}, {{0, 0}, {T, S}, {S, 0, P}});
       },
       [] {
         return per_neuron({2, 2, 3}, {{0, 0}, {T, S}, {S, 0, P}});
       },
       Comparison::same},
      {"a vector of rows",
       [&] {
         return zembra::Net({2, 2, 3}, rows);
       },
       [] {
         return per_neuron({2, 2, 3}, {{0, 0}, {T, S}, {S, 0, P}});
       },
       Comparison::same},
      // The comparison tells kinds apart, in a hidden layer as in the last.
      {"another hidden kind",
       [] {
         return zembra::Net({2, 4, 1}, {S, T, S});
       },
       [] {
         return per_layer({2, 4, 1}, {S, S, S});
       },
       Comparison::different},
      {"another output kind",
       [&] {
         return zembra::Net({2, 2, 3}, rows);
       },
       [] {
         return per_neuron({2, 2, 3}, {{0, 0}, {T, S}, {S, S, P}});
       },
       Comparison::different},
  };
  for (const Form& form : forms) {
    EXPECT_EQ(compare(form.make, form.reference), form.expected) << form.name;
  }
  // Read as one kind per layer, these braces would be valid for two layers. They must throw
  // because they mean rows, and each row is one kind short.
  EXPECT_THROW(zembra::Net({2, 2}, {{S}, {T}}), std::invalid_argument)
      << "rows of one kind for layers of two neurons";
}

// All three sizes differ, so taking the wrong layer for the inputs or outputs would show.
TEST(CppWrapper, RemembersItsShape) {
  const zembra::Net net({4, 3, 2}, {1, 1, 1});
  EXPECT_EQ(net.sizes(), (std::vector<std::int32_t>{4, 3, 2}));
  EXPECT_EQ(net.input_size(), 4u);
  EXPECT_EQ(net.output_size(), 2u);
  EXPECT_TRUE(net);
  EXPECT_NE(net.handle(), nullptr);
}

TEST(CppWrapper, BadShapesAndKindsThrowBeforeTheLibraryIsCalled) {
  using Sizes = std::vector<std::int32_t>;
  using Kinds = std::vector<std::int32_t>;
  // In order: no layers, a single layer, a size of zero, a negative size, too few kinds and too
  // many kinds.
  const std::vector<std::pair<Sizes, Kinds>> invalid{
      {{}, {}},      {{3}, {1}},          {{2, 0}, {1, 1}}, {{2, -1, 1}, {1, 1, 1}},
      {{2, 1}, {1}}, {{2, 1}, {1, 1, 1}},
  };
  for (const auto& [sizes, kinds] : invalid) {
    EXPECT_THROW(zembra::Net(sizes, kinds), std::invalid_argument) << sizes.size() << " layers";
  }
  // 46341 * 46341 = 2,147,488,281 is just above the largest 32-bit signed integer, 2,147,483,647;
  // 46340 squared would still fit.
  EXPECT_THROW(zembra::Net({46341, 46341}, {1, 1}), std::length_error);
  // The rows are far too short for these layers as well, yet length_error is expected: the size
  // limit is to be reported ahead of the row lengths.
  EXPECT_THROW(zembra::Net({46341, 46341}, {{1}, {1}}), std::length_error);
  using Rows = std::vector<std::vector<std::int32_t>>;
  // The rows fail in turn by being too few, too long for the last layer, too short for the first,
  // and empty.
  EXPECT_THROW(zembra::Net({2, 1}, Rows{{1, 1}}), std::invalid_argument);
  EXPECT_THROW(zembra::Net({2, 1}, Rows{{1, 1}, {1, 1}}), std::invalid_argument);
  EXPECT_THROW(zembra::Net({2, 1}, Rows{{1}, {1}}), std::invalid_argument);
  EXPECT_THROW(zembra::Net({2, 1}, {{1, 1}, {}}), std::invalid_argument);
  EXPECT_THROW(zembra::Net({2, 1}, {}), std::invalid_argument);
}

TEST(CppWrapper, ArraysOfTheWrongLengthOrPlaceThrow) {
  zembra::Net net({2, 3}, {1, 1});
  // Four elements, more than the network's two inputs or three targets, so that even the counts
  // that are too large stay within the array. In out they also leave room for a three-element view
  // starting one further on, for the partial overlaps.
  const std::array<double, 4> values{1.0, 2.0, 3.0, 4.0};
  std::array<double, 4> out{};
  const double* in = values.data();
  const std::vector<std::function<void()>> misuses{
      [&] { (void)net.exec(Values(in, 1)); },
      [&] { (void)net.exec(Values(in, 3)); },
      [&] { (void)net.exec(Values(nullptr, 2)); },
      [&] { (void)net.exec({}); },
      [&] { net.exec(Values(in, 2), Outputs(out.data(), 2)); },
      [&] { net.exec(Values(in, 2), Outputs(out)); },
      [&] { net.exec(Values(in, 2), Outputs(nullptr, 3)); },
      [&] { net.train(Values(in, 1), Targets(in, 3)); },
      [&] { net.train(Values(in, 2), Targets(in, 2)); },
      [&] { net.train(Values(in, 2), Targets(in, 4)); },
      [&] { net.train(Values(in, 2), Targets(nullptr, 3)); },
      [&] { net.train(Values(in, 2), Outputs(out.data(), 2), Targets(in, 3)); },
      [&] { net.train(Values(in, 2), Outputs(nullptr, 3), Targets(in, 3)); },
      [&] { net.train(Values(in, 2), Outputs(nullptr, 0), Targets(in, 3)); },
      // The library would copy the outputs over the targets before reading them.
      [&] { net.train(Values(in, 2), Outputs(out.data(), 3), Targets(out.data(), 3)); },
      [&] { net.train(Values(in, 2), Outputs(out.data() + 1, 3), Targets(out.data(), 3)); },
      [&] { net.train(Values(in, 2), Outputs(out.data(), 3), Targets(out.data() + 1, 3)); },
  };
  for (std::size_t i = 0; i < misuses.size(); ++i) {
    EXPECT_THROW(misuses[i](), std::invalid_argument) << "misuse " << i;
  }
  // The control for the list above: the same arrays with the right lengths and no overlap are
  // accepted.
  EXPECT_NO_THROW(net.train(Values(in, 2), Outputs(out.data(), 3), Targets(in, 3)));
  // Inputs may share memory with the outputs: they are read before any output is written.
  EXPECT_NO_THROW(net.train(Values(out.data(), 2), Outputs(out.data(), 3), Targets(in, 3)));
}

TEST(CppWrapper, MovingHandsOverTheNetwork) {
  zembra::Net first({2, 2}, {1, 1});
  ::Net* const handle = first.handle();
  const std::vector<double> inputs{0.1, 0.2};
  const std::vector<double> outputs = first.exec(inputs);

  zembra::Net second(std::move(first));
  EXPECT_EQ(second.handle(), handle);
  EXPECT_EQ(second.exec(inputs), outputs);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(first.sizes().size(), 0u);
  // Using or changing an empty Net throws, whereas reading its settings gives the initial values,
  // as SettingsReadBackAsStored checks.
  EXPECT_THROW((void)first.exec(inputs), std::logic_error);
  EXPECT_THROW(first.train(inputs, Targets{0.0, 0.0}), std::logic_error);
  EXPECT_THROW(first.set_rate(0.1), std::logic_error);
  EXPECT_THROW(first.set_momentum(0.1), std::logic_error);
  EXPECT_THROW(first.set_type(1), std::logic_error);

  zembra::Net third({3, 1}, {1, 1});
  // The target had another shape, so finding {2, 2} afterwards shows that the sizes move together
  // with the handle.
  third = std::move(second);
  EXPECT_EQ(third.handle(), handle);
  EXPECT_EQ(third.sizes(), (std::vector<std::int32_t>{2, 2}));
  // A moved-from Net is not spent: assigning to it makes it usable again.
  first = std::move(third);
  EXPECT_EQ(first.exec(inputs), outputs);
}

#if defined(__GLIBC__)
TEST(CppWrapper, ReleasesWhatItOwns) {
  // Each network holds two 100 x 100 weight matrices, 160 kB; a destructor or
  // move assignment that leaked would leave megabytes behind.
  auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks may be mapped on their own instead of cut from the heap, and the two counts do
    // not overlap, so both are needed.
    return info.uordblks + info.hblkhd;  // heap chunks and mapped chunks
  };
  const std::size_t before = in_use();
  for (int round = 0; round < 50; ++round) {
    zembra::Net kept({100, 100}, {1, 1});
    zembra::Net replaced({100, 100}, {1, 1});
    // The network that replaced held must be freed here, and the one it takes over at the end of
    // the round.
    replaced = std::move(kept);
  }
  // The bound is one network's weights, 2 * 100 * 100 * 8 = 160,000 bytes. Losing one network per
  // round would leave 50 times that, 8 MB, so small unrelated allocations do not disturb the
  // result.
  EXPECT_LT(in_use(), before + 160000);
}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Some compilers announce a sanitizer by these macros, others through __has_feature. The latter is
// tested in a nested #if, since a compiler without it could not parse the call.
#define ZEMBRA_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define ZEMBRA_TEST_SANITIZED 1
#endif
#endif

TEST(CppWrapper, ANetworkThatCannotBeAllocatedThrowsBadAlloc) {
#if defined(__linux__) && !defined(ZEMBRA_TEST_SANITIZED)
  // Each weight matrix would take 12.8 GB; the address-space limit makes
  // the allocation fail at once instead of overcommitting.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards.
  rlimit limited = saved;
  // The shift is done in rlim_t because 8 << 30 does not fit an int. The result, 8 GiB, is below
  // the 12.8 GB of one matrix.
  limited.rlim_cur = rlim_t{8} << 30;
  // A soft limit above the hard one would be refused, so a lower hard limit is used instead.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limited.rlim_cur) {
    limited.rlim_cur = saved.rlim_max;
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  bool threw = false;
  try {
    // 40000 * 40000 = 1,600,000,000 still fits a 32-bit signed integer, so this shape is not
    // caught by the length check tested above and gets as far as allocating.
    zembra::Net net({40000, 40000}, {1, 1});
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  // Restored before the result is checked, so that reporting a failure and the tests that follow
  // run without the limit.
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_TRUE(threw);
#else
  GTEST_SKIP() << "needs an address-space limit that sanitizers do not tolerate";
#endif
}

}  // namespace
