// Network records, creation, the generator, settings and release.
#include "network/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/generator.h"
#include "network/resources.h"
#include "test_network.h"
#include "test_records.h"
#include "zembra.h"

namespace {

using namespace zembra;

std::vector<std::int32_t> draws(std::uint32_t seed, int count) {
  Generator generator;
  generator_seed(generator, seed);
  std::vector<std::int32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(generator_draw(generator));
  return out;
}

TEST(Generator, FirstDrawsForSeedOne) {
  EXPECT_EQ(draws(1, 5), (std::vector<std::int32_t>{41, 18467, 6334, 26500, 19169}));
}

TEST(Generator, ReseedingRestartsTheSequence) {
  EXPECT_EQ(draws(12345, 50), draws(12345, 50));
  EXPECT_NE(draws(12345, 50), draws(12346, 50));
}

TEST(Generator, WeightsAreDrawsMappedOntoMinusOneToOne) {
  Generator generator;
  generator_seed(generator, 99);
  Generator reference = generator;
  bool saw_low = false, saw_high = false;
  for (int i = 0; i < 2000000; ++i) {
    const double w = random_weight(generator);
    const std::int32_t r = generator_draw(reference);
    ASSERT_EQ(w, static_cast<double>(r) / 16383.5 - 1.0);
    ASSERT_GE(w, -1.0);
    ASSERT_LE(w, 1.0);
    saw_low = saw_low || w == -1.0;
    saw_high = saw_high || w == 1.0;
  }
  EXPECT_TRUE(saw_low && saw_high);  // both ends can occur
}

TEST(Creation, ShapeOfThreeTwoOne) {
  TestNet b({3, 2, 1}, {ACT_SIGMOID, ACT_SIGMOID, ACT_SIGMOID});
  ASSERT_NE(b.net, nullptr);
  ASSERT_EQ(b.net->layer_count, 3);
  const std::int32_t counts[] = {3, 2, 1}, nexts[] = {2, 1, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.layer(i).neuron_count, counts[i]);
    EXPECT_EQ(b.layer(i).next_count, nexts[i]);
  }
  EXPECT_NE(b.layer(0).weights, nullptr);
  EXPECT_NE(b.layer(1).weight_changes, nullptr);
  EXPECT_EQ(b.layer(2).weights, nullptr);
  EXPECT_EQ(b.layer(2).weight_changes, nullptr);
  // Record, neurons and two matrices per layer but the last (record and
  // neurons), plus the Net and its layer table.
  EXPECT_EQ(b.test.allocations, 4 + 4 + 2 + 2);
  // Twice for every layer but the output layer, once for it.
  EXPECT_EQ(b.test.seedings, 5);
}

TEST(Creation, InitialValues) {
  TestNet b({4, 3, 2}, {ACT_TANH, ACT_SIGMOID, ACT_GAUSSIAN}, 2024);
  ASSERT_NE(b.net, nullptr);
  EXPECT_EQ(b.net->rate, 0.0);
  EXPECT_EQ(b.net->momentum, 0.0);
  EXPECT_EQ(b.net->type, 0);
  for (int l = 0; l < 3; ++l) {
    const Layer& layer = b.layer(l);
    for (int i = 0; i < layer.neuron_count; ++i) {
      const Neuron& n = layer.neurons[i];
      EXPECT_EQ(n.bias_change, 0.0);
      EXPECT_EQ(n.output, 0.0);
      EXPECT_EQ(n.delta, 0.0);
      EXPECT_EQ(n.net_input, 0.0);
    }
    for (int x = 0; x < layer.neuron_count * layer.next_count; ++x) {
      EXPECT_EQ(layer.weight_changes[x], 0.0);
    }
  }
  EXPECT_EQ(b.layer(1).neurons[0].activate, act_sigmoid);
  EXPECT_EQ(b.layer(2).neurons[1].derivative, act_gaussian_derivative);
}

// Each builder seeds afresh, so with one seed every layer's biases are the
// first draws of that seed and every matrix's weights are too, row by row.
TEST(Creation, DrawOrderFollowsEachSeeding) {
  const std::uint32_t seed = 777;
  TestNet b({2, 3, 4}, {ACT_SINE, ACT_SINE, ACT_SINE}, seed);
  ASSERT_NE(b.net, nullptr);
  Generator reference;
  for (int l = 0; l < 3; ++l) {
    const Layer& layer = b.layer(l);
    generator_seed(reference, seed);
    for (int i = 0; i < layer.neuron_count; ++i) {
      EXPECT_EQ(layer.neurons[i].bias, random_weight(reference)) << l << "," << i;
    }
    generator_seed(reference, seed);
    for (int x = 0; x < layer.neuron_count * layer.next_count; ++x) {
      EXPECT_EQ(layer.weights[x], random_weight(reference)) << l << "," << x;
    }
  }
  // Entry 1 * 3 + 1 of layer 0 joins neuron 1 to neuron 1 of layer 1; its
  // change sits at the same index.
  Generator fifth;
  generator_seed(fifth, seed);
  for (int i = 0; i < 4; ++i) random_weight(fifth);
  EXPECT_EQ(b.layer(0).weights[1 * 3 + 1], random_weight(fifth));
}

TEST(Creation, SameSeedGivesTheSameNetworkWhateverTheKindsAndCreator) {
  const std::vector<std::int32_t> sizes = {3, 5, 2};
  TestNet a(sizes, {ACT_SIGMOID, ACT_TANH, ACT_STEP}, 42);
  const ActivationKind k0[] = {0, 1, 2}, k1[] = {3, 4, 5, 6, 7}, k2[] = {-1, 9};
  const ActivationKind* per_neuron[] = {k0, k1, k2};
  TestResources test;
  test.seed_value = 42;
  Net* b = Net_create_ex(3, sizes.data(), per_neuron, test.resources());
  ASSERT_NE(a.net, nullptr);
  ASSERT_NE(b, nullptr);
  for (int l = 0; l < 3; ++l) {
    const Layer& la = *a.net->layers[l];
    const Layer& lb = *b->layers[l];
    for (int i = 0; i < la.neuron_count; ++i) EXPECT_EQ(la.neurons[i].bias, lb.neurons[i].bias);
    for (int x = 0; x < la.neuron_count * la.next_count; ++x)
      EXPECT_EQ(la.weights[x], lb.weights[x]);
  }
  // Per-neuron kinds are bound one by one; unknown kinds get no functions.
  EXPECT_EQ(b->layers[1]->neurons[3].activate, act_step);
  EXPECT_EQ(b->layers[1]->neurons[4].activate, nullptr);
  EXPECT_EQ(b->layers[1]->neurons[4].derivative, nullptr);
  EXPECT_EQ(b->layers[2]->neurons[0].activate, nullptr);
  Net_release(b, test.resources());
  EXPECT_EQ(test.outstanding(), 0);
}

TEST(Creation, RefusedShapesAllocateAndSeedNothing) {
  const std::int32_t two[] = {3, 2}, zero[] = {3, 0, 2}, negative[] = {-1, 2},
                     huge[] = {65536, 32768}, just_fits[] = {65535, 32768};
  const ActivationKind kinds[] = {1, 1, 1};
  struct Case {
    const char* name;
    std::int32_t layer_count;
    const std::int32_t* sizes;
    const ActivationKind* kinds;
  };
  const Case cases[] = {
      {"one layer", 1, two, kinds},
      {"no layers", 0, two, kinds},
      {"negative count", -3, two, kinds},
      {"null sizes", 2, nullptr, kinds},
      {"null kinds", 2, two, nullptr},
      {"a size of zero", 3, zero, kinds},
      {"a negative size", 2, negative, kinds},
      {"a matrix of 2^31 entries", 2, huge, kinds},
  };
  for (const Case& c : cases) {
    TestResources test;
    EXPECT_EQ(Net_create(c.layer_count, c.sizes, c.kinds, test.resources()), nullptr) << c.name;
    EXPECT_EQ(test.attempts, 0) << c.name;
    EXPECT_EQ(test.seedings, 0) << c.name;

    const ActivationKind* per_neuron[] = {kinds, kinds, kinds};
    TestResources ex;
    EXPECT_EQ(Net_create_ex(c.layer_count, c.sizes, c.kinds ? per_neuron : nullptr, ex.resources()),
              nullptr)
        << c.name;
    EXPECT_EQ(ex.attempts, 0) << c.name;
    EXPECT_EQ(ex.seedings, 0) << c.name;
  }
  // The limit is on entries, not on the counts: one entry fewer is accepted
  // by the checks (and then refused only for want of memory, if at all).
  TestResources fail_first;
  fail_first.fail_at = 1;
  EXPECT_EQ(Net_create(2, just_fits, kinds, fail_first.resources()), nullptr);
  EXPECT_EQ(fail_first.attempts, 1);
}

// Where size_t has 32 bits, a layer the limits allow can need more bytes of
// records than it counts: its request must fail, not wrap to a small block
// that the records then overrun. A 64-bit size_t holds every such layer.
TEST(Creation, ALayerWhoseRecordsOutgrowSizeTIsRefused) {
  constexpr std::size_t most = SIZE_MAX / sizeof(Neuron);
  if constexpr (most >= INT32_MAX) {
    GTEST_SKIP() << "a 64-bit size_t counts the records of every layer";
  } else {
    // Its bytes wrap to fewer than one record's.
    const std::int32_t sizes[] = {static_cast<std::int32_t>(most + 1), 1};
    const ActivationKind kinds[] = {1, 1};
    TestResources test;
    EXPECT_EQ(Net_create(2, sizes, kinds, test.resources()), nullptr);
    // The network, its table and the layer's record; no request for the
    // records of its neurons.
    EXPECT_EQ(test.attempts, 3);
    EXPECT_EQ(test.outstanding(), 0);
  }
}

TEST(Creation, NullEntryInPerNeuronKindsIsRefused) {
  const std::int32_t sizes[] = {2, 2};
  const ActivationKind k[] = {1, 1};
  const ActivationKind* per_neuron[] = {k, nullptr};
  TestResources test;
  EXPECT_EQ(Net_create_ex(2, sizes, per_neuron, test.resources()), nullptr);
  EXPECT_EQ(test.attempts, 0);
  EXPECT_EQ(test.seedings, 0);
}

// A failed allocation leaves no half-built network behind.
TEST(Creation, FailedAllocationReleasesEverything) {
  const std::int32_t sizes[] = {3, 4, 2};
  const ActivationKind kinds[] = {1, 1, 1};
  // 12 blocks: the Net, its table, four for each of two layers, two for the last.
  for (long n = 1; n <= 13; ++n) {
    TestResources test;
    test.fail_at = n;
    Net* net = Net_create(3, sizes, kinds, test.resources());
    if (n <= 12) {
      EXPECT_EQ(net, nullptr) << n;
    } else {
      EXPECT_NE(net, nullptr) << n;
      Net_release(net, test.resources());
    }
    EXPECT_EQ(test.outstanding(), 0) << n;
  }
}

// The creators read each count and kind of the host's arrays while they
// build, and the seed comes between the reads. A host that changes its
// arrays meanwhile (here at every seeding) must still get a network whose
// every matrix fits the layer after it, or none.
struct Mutator {
  std::vector<std::int32_t> sizes;
  std::vector<std::vector<ActivationKind>> kinds;
  static void grow(void* context) {
    auto& m = *static_cast<Mutator*>(context);
    for (std::int32_t& size : m.sizes) size += 1;
    for (auto& row : m.kinds) {
      for (ActivationKind& kind : row) kind = kind % 6 + 1;
    }
  }
};

void expect_fitting_network(const Net& net) {
  for (int l = 0; l < net.layer_count; ++l) {
    const Layer& layer = *net.layers[l];
    const bool last = l == net.layer_count - 1;
    EXPECT_EQ(layer.next_count, last ? 0 : net.layers[l + 1]->neuron_count) << "layer " << l;
    EXPECT_EQ(layer.weights == nullptr, last) << "layer " << l;
    for (int i = 0; i < layer.neuron_count; ++i) {
      const Neuron& n = layer.neurons[i];
      const ActivationPair pair = activation_pair(n.kind);
      EXPECT_EQ(n.activate, pair.activate) << "layer " << l << " neuron " << i;
      EXPECT_EQ(n.derivative, pair.derivative) << "layer " << l << " neuron " << i;
    }
  }
}

TEST(Creation, ArraysChangedDuringCreationStillGiveAFittingNetwork) {
  for (bool per_neuron : {false, true}) {
    SCOPED_TRACE(per_neuron ? "Net_create_ex" : "Net_create");
    Mutator m{{3, 4, 5, 2}, {{1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3, 3}, {1, 1}}};
    // Room for the kinds of layers that grow by one at every seeding.
    for (auto& row : m.kinds) row.resize(64, 1);
    std::vector<const ActivationKind*> rows;
    for (const auto& row : m.kinds) rows.push_back(row.data());
    std::vector<ActivationKind> per_layer = {1, 2, 3, 1};
    TestResources test;
    test.on_seed = Mutator::grow;
    test.on_seed_context = &m;
    Net* net = per_neuron ? Net_create_ex(4, m.sizes.data(), rows.data(), test.resources())
                          : Net_create(4, m.sizes.data(), per_layer.data(), test.resources());
    ASSERT_NE(net, nullptr);
    EXPECT_GT(test.seedings, 0);
    expect_fitting_network(*net);
    // Training reads and writes every matrix by the layer sizes it has.
    const std::vector<double> inputs(static_cast<std::size_t>(net->layers[0]->neuron_count), 0.5);
    const std::vector<double> targets(static_cast<std::size_t>(net->layers[3]->neuron_count), 0.5);
    NetSetRate(net, 0.1);
    for (int step = 0; step < 3; ++step) NetTrain(net, inputs.data(), nullptr, targets.data());
    Net_release(net, test.resources());
    EXPECT_EQ(test.outstanding(), 0);
  }
}

// A size that turns invalid after the creator has checked it: refused, with
// everything released.
TEST(Creation, ASizeTurnedInvalidDuringCreationIsRefused) {
  std::vector<std::int32_t> sizes = {3, 4, 2};
  const std::vector<ActivationKind> kinds = {1, 1, 1};
  TestResources test;
  test.on_seed = [](void* context) { static_cast<std::int32_t*>(context)[2] = 0; };
  test.on_seed_context = sizes.data();
  EXPECT_EQ(Net_create(3, sizes.data(), kinds.data(), test.resources()), nullptr);
  EXPECT_GT(test.allocations, 0);
  EXPECT_EQ(test.outstanding(), 0);
}

TEST(Creation, TheExportsBuildWorkingNetworks) {
  const std::int32_t sizes[] = {2, 3, 1};
  const std::int32_t kinds[] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  Net* net = Net_new(3, sizes, kinds);
  ASSERT_NE(net, nullptr);
  for (int l = 0; l < 3; ++l) {
    const Layer& layer = *net->layers[l];
    for (int i = 0; i < layer.neuron_count; ++i) {
      EXPECT_GE(layer.neurons[i].bias, -1.0);
      EXPECT_LE(layer.neurons[i].bias, 1.0);
      // Every bias is one of the 32768 values of a draw.
      const double r = std::round((layer.neurons[i].bias + 1.0) * 16383.5);
      EXPECT_EQ(r / 16383.5 - 1.0, layer.neurons[i].bias);
      EXPECT_GE(r, 0.0);
      EXPECT_LE(r, 32767.0);
    }
  }
  Net_free(net);
  const std::int32_t* per_neuron[] = {kinds, kinds, kinds};
  net = Net_new_ex(3, sizes, per_neuron);
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->layers[1]->neurons[1].activate, act_tanh);
  Net_free(net);
  EXPECT_EQ(Net_new(1, sizes, kinds), nullptr);
  EXPECT_EQ(Net_new_ex(2, sizes, nullptr), nullptr);
}

TEST(Settings, StoreValuesAsGiven) {
  TestNet b({2, 1}, {1, 1});
  ASSERT_NE(b.net, nullptr);
  NetSetRate(b.net, 0.25);
  NetSetRate(b.net, -3.5);
  EXPECT_EQ(b.net->rate, -3.5);
  NetSetMomentum(b.net, INFINITY);
  EXPECT_EQ(b.net->momentum, INFINITY);
  NetSetMomentum(b.net, NAN);
  EXPECT_TRUE(std::isnan(b.net->momentum));
  NetSetType(b.net, -7);
  EXPECT_EQ(b.net->type, -7);
}

// Every export takes a null network and does nothing with it; the internal
// release releases nothing.
TEST(NullNet, EveryCallIgnoresIt) {
  NetSetRate(nullptr, 1.0);
  NetSetMomentum(nullptr, 1.0);
  NetSetType(nullptr, 1);
  Net_free(nullptr);
  double inputs[] = {1.0}, outputs[] = {42.0};
  NetExec(nullptr, inputs, outputs);
  EXPECT_EQ(outputs[0], 42.0);
  const double targets[] = {1.0};
  EXPECT_EQ(bits(NetTrain(nullptr, inputs, outputs, targets)), bits(0.0));
  EXPECT_EQ(outputs[0], 42.0);
  TestResources test;
  Net_release(nullptr, test.resources());
  Layer_free(nullptr, test.resources());
  EXPECT_EQ(test.releases + test.foreign_releases, 0);
}

// The biases and weights of a network, layer by layer.
std::vector<double> values_of(const Net* net) {
  std::vector<double> values;
  for (int l = 0; l < net->layer_count; ++l) {
    const Layer& layer = *net->layers[l];
    for (int i = 0; i < layer.neuron_count; ++i) values.push_back(layer.neurons[i].bias);
    for (int from = 0; from < layer.neuron_count; ++from) {
      for (int to = 0; to < layer.next_count; ++to) {
        values.push_back(layer.weights[weight_index(layer, from, to)]);
      }
    }
  }
  return values;
}

// The clock's seeds: seedings in a row never repeat the seed before, so
// networks made one after another differ, however quickly they follow.
TEST(ClockSeed, NetworksMadeInARowDiffer) {
  const Resources system = system_resources();
  std::uint32_t previous = system.seed(system.context);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t seed = system.seed(system.context);
    ASSERT_NE(seed, previous) << "seeding " << i;
    previous = seed;
  }
  const std::int32_t sizes[] = {2, 3, 1};
  const ActivationKind kinds[] = {ACT_SIGMOID, ACT_SIGMOID, ACT_SIGMOID};
  Net* before = Net_create(3, sizes, kinds, system);
  ASSERT_NE(before, nullptr);
  for (int i = 0; i < 1000; ++i) {
    Net* next = Net_create(3, sizes, kinds, system);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(values_of(next), values_of(before)) << "network " << i;
    Net_release(before, system);
    before = next;
  }
  Net_release(before, system);
}

TEST(ClockSeed, FoldsBothHalvesOfTheTicks) {
  EXPECT_EQ(seed_from_ticks(0), 0u);
  EXPECT_EQ(seed_from_ticks(0x0000000100000002u), 3u);
  EXPECT_EQ(seed_from_ticks(0xFFFFFFFF00000000u), 0xFFFFFFFFu);
  EXPECT_NE(seed_from_ticks(1765000000123456789u), seed_from_ticks(1765000000123456790u));
}

}  // namespace
