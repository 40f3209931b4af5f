// The second library's own calls: seeded creation, and a network's state as
// bytes and back.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "network/bytes.h"
#include "network/checksum.h"
#include "network/generator.h"
#include "network/seeded.h"
#include "propagation/dispatch.h"
#include "test_network.h"
#include "test_records.h"

namespace {

using namespace zembra;

std::vector<unsigned char> save(const Net& net) {
  const std::int64_t size = Net_write(&net, nullptr, 0);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  EXPECT_EQ(Net_write(&net, bytes.data(), size), size);
  return bytes;
}

// A network in the middle of its training: every field of every neuron and
// matrix holds a value of its own, unknown kinds included, and a few hold
// values that arithmetic would not keep (a NaN with a payload, -0.0, an
// infinity) so that any conversion on the way shows.
struct Trained : TestNet {
  explicit Trained(std::int32_t kernels = -1)
      : TestNet({3, 5, 4, 2},
                {{0, 9, ACT_SIGMOID},
                 {ACT_TANH, ACT_GAUSSIAN, ACT_SOFTSIGN, ACT_SINE, ACT_STEP},
                 {ACT_SIGMOID, 7, ACT_TANH, ACT_SINE},
                 {ACT_SIGMOID, ACT_SOFTSIGN}},
                31, kernels) {
    net->rate = 0.3;
    net->momentum = 0.6;
    net->type = -17;
    const double inputs[] = {0.5, -0.25, 1.0}, targets[] = {0.1, 0.9};
    for (int step = 0; step < 3; ++step) {
      dispatch_training_step(*net, inputs, nullptr, targets);
    }
  }
  void oddities() {
    neuron(0, 1).net_input = std::bit_cast<double>(std::uint64_t{0x7FF4000000000123});
    neuron(1, 2).delta = -0.0;
    neuron(2, 3).bias_change = -std::numeric_limits<double>::infinity();
  }
};

TEST(RoundTrip, EveryBitOfTheStateComesBack) {
  Trained original;
  original.oddities();
  const std::vector<unsigned char> bytes = save(*original.net);
  TestResources test;
  Net* loaded = Net_read(bytes.data(), static_cast<std::int64_t>(bytes.size()), test.resources());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(record_bits(*loaded), record_bits(*original.net))
      << first_difference(*loaded, *original.net);
  // The same network saves as the same bytes.
  EXPECT_EQ(save(*loaded), bytes);
  Net_release(loaded, test.resources());
  EXPECT_EQ(test.outstanding(), 0);
  EXPECT_EQ(test.foreign_releases, 0);
}

// Every later call on the loaded network gives what it gives on the
// original, on every kernel set: the pass on the inputs the network holds,
// a step on the deltas it holds, and steps on new examples.
class LoadedNetwork : public testing::TestWithParam<std::int32_t> {};

TEST_P(LoadedNetwork, GoesOnAsTheOriginal) {
  Trained original(GetParam());
  const std::vector<unsigned char> bytes = save(*original.net);
  TestResources test;
  Net* loaded = Net_read(bytes.data(), static_cast<std::int64_t>(bytes.size()), test.resources());
  ASSERT_NE(loaded, nullptr);
  loaded->kernels = GetParam();

  double a[2], b[2];
  dispatch_forward_pass(*original.net, nullptr, a);
  dispatch_forward_pass(*loaded, nullptr, b);
  EXPECT_EQ(bits(a[0]), bits(b[0]));
  EXPECT_EQ(bits(a[1]), bits(b[1]));
  EXPECT_EQ(record_bits(*loaded), record_bits(*original.net));

  EXPECT_EQ(bits(dispatch_training_step(*original.net, nullptr, a, nullptr)),
            bits(dispatch_training_step(*loaded, nullptr, b, nullptr)));
  EXPECT_EQ(record_bits(*loaded), record_bits(*original.net));

  const double inputs[] = {-0.75, 0.125, 0.5}, targets[] = {0.8, 0.2};
  for (int step = 0; step < 4; ++step) {
    EXPECT_EQ(bits(dispatch_training_step(*original.net, inputs, a, targets)),
              bits(dispatch_training_step(*loaded, inputs, b, targets)));
  }
  EXPECT_EQ(record_bits(*loaded), record_bits(*original.net))
      << first_difference(*loaded, *original.net);
  Net_release(loaded, test.resources());
  EXPECT_EQ(test.outstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryKernelSet, LoadedNetwork, testing::ValuesIn(kernel_sets()),
                         KernelsName());

// The published XXH64 values (seed 0), through every path of the hash: no
// stripe, stripes, and the 8-, 4- and 1-byte tails.
TEST(Checksum, IsXxh64) {
  const struct {
    std::string text;
    std::uint64_t hash;
  } cases[] = {
      {"", 0xEF46DB3751D8E999u},
      {"a", 0xD24EC4F1A98C6E5Bu},
      {"abc", 0x44BC2CF5AD770999u},
      {"Nobody inspects the spammish repetition", 0xFBCEA83C8A378BF1u},
      {"0123456789abcdef0123456789abcdef0123456789abcdef", 0xE35216444A3C253Bu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checksum(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()),
              c.hash)
        << '"' << c.text << '"';
  }
}

TEST(Seeded, OneSeedGivesOneNetworkAndEachSeedingItsOwnSequence) {
  const std::int32_t sizes[] = {4, 4, 4};
  const ActivationKind kinds[] = {ACT_SIGMOID, ACT_SIGMOID, ACT_SIGMOID};
  TestResources test;
  Net* a = Net_create_seeded(3, sizes, kinds, 2024, test.resources());
  Net* b = Net_create_seeded(3, sizes, kinds, 2024, test.resources());
  Net* c = Net_create_seeded(3, sizes, kinds, 2025, test.resources());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(record_bits(*a), record_bits(*b));
  EXPECT_NE(record_bits(*a), record_bits(*c));
  // The clock is never read: the test seam's own seed is not used.
  EXPECT_EQ(test.seedings, 0);
  // Seeding k of the creation (the neurons of layer 0, its weights, the
  // neurons of layer 1, ...) starts from seeding_seed(2024, k).
  Generator reference;
  std::uint32_t seeding = 0;
  for (int l = 0; l < 3; ++l) {
    const Layer& layer = *a->layers[l];
    generator_seed(reference, seeding_seed(2024, seeding++));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(layer.neurons[i].bias, random_weight(reference));
    if (layer.weights == nullptr) continue;
    generator_seed(reference, seeding_seed(2024, seeding++));
    for (int x = 0; x < 16; ++x) EXPECT_EQ(layer.weights[x], random_weight(reference));
  }
  // So no two layers start alike, as one seed for every seeding would make them.
  EXPECT_NE(a->layers[0]->neurons[0].bias, a->layers[1]->neurons[0].bias);
  EXPECT_NE(a->layers[1]->neurons[0].bias, a->layers[2]->neurons[0].bias);
  for (Net* net : {a, b, c}) Net_release(net, test.resources());
  EXPECT_EQ(test.outstanding(), 0);
}

}  // namespace
