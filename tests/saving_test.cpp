// The second library's own calls: seeded creation, and a network's state as
// bytes and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "network/bytes.h"
#include "network/checksum.h"
#include "network/format.h"
#include "network/generator.h"
#include "network/seeded.h"
#include "test_network.h"
#include "test_records.h"
#include "zembra.h"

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
      NetTrain(net, inputs, nullptr, targets);
    }
  }
  void oddities() {
    neuron(0, 1).net_input = std::bit_cast<double>(std::uint64_t{0x7FF4000000000123});
    neuron(1, 2).delta = -0.0;
    neuron(2, 3).bias_change = -std::numeric_limits<double>::infinity();
  }
};

// Loading builds what creation builds: the same blocks, the same row
// padding (rows of 128 get it), matrices on cache lines and the work rows
// where creation puts them.
void expect_layout_of_creation(const TestNet& created, const Net& loaded,
                               const TestResources& loading) {
  EXPECT_EQ(loading.attempts, created.test.attempts);
  EXPECT_EQ(loading.bytes, created.test.bytes);
  for (std::int32_t l = 0; l + 1 < loaded.layer_count; ++l) {
    const Layer& a = *created.net->layers[l];
    const Layer& b = *loaded.layers[l];
    EXPECT_EQ(b.row_padding, a.row_padding) << l;
    EXPECT_EQ(b.work - b.weights, a.work - a.weights) << l;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.weights) % 64, 0u) << l;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.weight_changes) % 64, 0u) << l;
  }
}

TEST(RoundTrip, EveryBitOfTheStateComesBack) {
  Trained original;
  original.oddities();
  TestNet padded({3, 128, 2}, ACT_TANH, 5);
  ASSERT_EQ(padded.layer(0).row_padding, ROW_PADDING);
  for (TestNet* net : {static_cast<TestNet*>(&original), &padded}) {
    const std::vector<unsigned char> bytes = save(*net->net);
    TestResources test;
    Net* loaded = Net_read(bytes.data(), static_cast<std::int64_t>(bytes.size()), test.resources());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(record_bits(*loaded), record_bits(*net->net)) << first_difference(*loaded, *net->net);
    expect_layout_of_creation(*net, *loaded, test);
    // The same network saves as the same bytes.
    EXPECT_EQ(save(*loaded), bytes);
    Net_release(loaded, test.resources());
    EXPECT_EQ(test.outstanding(), 0);
    EXPECT_EQ(test.foreign_releases, 0);
  }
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
  NetExec(original.net, nullptr, a);
  NetExec(loaded, nullptr, b);
  EXPECT_EQ(bits(a[0]), bits(b[0]));
  EXPECT_EQ(bits(a[1]), bits(b[1]));
  EXPECT_EQ(record_bits(*loaded), record_bits(*original.net));

  EXPECT_EQ(bits(NetTrain(original.net, nullptr, a, nullptr)),
            bits(NetTrain(loaded, nullptr, b, nullptr)));
  EXPECT_EQ(record_bits(*loaded), record_bits(*original.net));

  const double inputs[] = {-0.75, 0.125, 0.5}, targets[] = {0.8, 0.2};
  for (int step = 0; step < 4; ++step) {
    EXPECT_EQ(bits(NetTrain(original.net, inputs, a, targets)),
              bits(NetTrain(loaded, inputs, b, targets)));
  }
  EXPECT_EQ(record_bits(*loaded), record_bits(*original.net))
      << first_difference(*loaded, *original.net);
  Net_release(loaded, test.resources());
  EXPECT_EQ(test.outstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryKernelSet, LoadedNetwork, testing::ValuesIn(kernel_sets()),
                         KernelsName());

// Bytes that are not one whole, unchanged network give null, having
// allocated nothing. Each case runs on a heap block of exactly its length, so
// that a read past it shows under AddressSanitizer.
void expect_refused(const std::vector<unsigned char>& bytes, const std::string& what) {
  SCOPED_TRACE(what);
  TestResources test;
  const std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  EXPECT_EQ(Net_read(exact.get(), static_cast<std::int64_t>(bytes.size()), test.resources()),
            nullptr);
  EXPECT_EQ(test.attempts, 0);
}

// A forger's change: the field rewritten and the checksum made to match, so
// that only the checks of the structure stand in the way.
std::vector<unsigned char> forged(std::vector<unsigned char> bytes, std::size_t at,
                                  std::uint32_t value) {
  format::store_u32(bytes.data() + at, value);
  const std::size_t checked = bytes.size() - format::CHECKSUM_BYTES;
  format::store_u64(bytes.data() + checked, checksum(bytes.data(), checked));
  return bytes;
}

// A header and table of sizes that a forger wrote, whole and sealed, then
// `body` zero bytes in place of everything else.
std::vector<unsigned char> sealed(std::uint32_t layer_count,
                                  const std::vector<std::uint32_t>& sizes, std::size_t body) {
  std::vector<unsigned char> bytes(format::HEADER_BYTES + 4 * sizes.size() + body +
                                   format::CHECKSUM_BYTES);
  std::memcpy(bytes.data(), format::MAGIC, sizeof format::MAGIC);
  format::store_u32(bytes.data() + format::AT_VERSION, format::VERSION);
  format::store_u32(bytes.data() + format::AT_LAYER_COUNT, layer_count);
  format::store_u64(bytes.data() + format::AT_SIZE, bytes.size());
  for (std::size_t l = 0; l < sizes.size(); ++l) {
    format::store_u32(bytes.data() + format::HEADER_BYTES + 4 * l, sizes[l]);
  }
  return forged(bytes, format::AT_RESERVED, 0);
}

std::vector<unsigned char> small_network() {
  Trained net;
  return save(*net.net);
}

TEST(Refused, EveryTruncationAndEveryFlippedBit) {
  const std::vector<unsigned char> whole = small_network();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    expect_refused({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)},
                   "the first " + std::to_string(size) + " bytes");
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<unsigned char> bytes = whole;
      bytes[at] ^= static_cast<unsigned char>(1 << bit);
      expect_refused(bytes, "byte " + std::to_string(at) + " bit " + std::to_string(bit));
    }
  }
}

TEST(Refused, ForgedHeadersAndCounts) {
  const std::vector<unsigned char> whole = small_network();
  const std::size_t sizes = format::HEADER_BYTES;
  const struct {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } cases[] = {
      {"a later version", format::AT_VERSION, format::VERSION + 1},
      {"version 0", format::AT_VERSION, 0},
      {"one layer", format::AT_LAYER_COUNT, 1},
      {"no layers", format::AT_LAYER_COUNT, 0},
      {"a negative layer count", format::AT_LAYER_COUNT, 0x80000000u},
      {"more layers than bytes", format::AT_LAYER_COUNT, 0x7FFFFFFFu},
      {"one layer more", format::AT_LAYER_COUNT, 5},
      {"one layer fewer", format::AT_LAYER_COUNT, 3},
      {"a size that disagrees", format::AT_SIZE, static_cast<std::uint32_t>(whole.size() + 8)},
      {"the size's high half", format::AT_SIZE + 4, 1},
      {"the reserved word", format::AT_RESERVED, 1},
      {"a layer of no neurons", sizes + 4, 0},
      {"a negative neuron count", sizes + 4, 0xFFFFFFFFu},
      {"a neuron more", sizes + 4, 6},
      {"a neuron fewer", sizes + 4, 4},
  };
  for (const auto& c : cases) expect_refused(forged(whole, c.at, c.value), c.what);
  std::vector<unsigned char> magic = whole;
  magic[1] = 'X';
  expect_refused(forged(magic, format::AT_VERSION, format::VERSION), "another magic");
  // Two layers and five kinds take 28 bytes after the header: padding follows.
  TestNet odd({2, 3}, ACT_SIGMOID);
  expect_refused(forged(save(*odd.net), format::HEADER_BYTES + 28, 1), "padding that is not zero");
  std::vector<unsigned char> longer = whole;
  longer.insert(longer.end() - format::CHECKSUM_BYTES, 8, 0);
  expect_refused(forged(longer, format::AT_SIZE, static_cast<std::uint32_t>(longer.size())),
                 "eight bytes more, the size agreeing");
  expect_refused({}, "nothing");
}

// Counts that a forger chose to overflow the arithmetic of a careless
// reader, sealed so that the checksum agrees: each is refused before any
// allocation, whatever the bytes that follow.
TEST(Refused, HostileCounts) {
  const struct {
    const char* what;
    std::uint32_t layer_count;
    std::vector<std::uint32_t> sizes;
  } cases[] = {
      {"a header alone", 2, {}},
      {"a size missing", 2, {1}},
      {"2^31 - 1 layers", 0x7FFFFFFFu, {1, 1}},
      // 44 bytes for each of 2^31 neurons wrap in 32 bits.
      {"2^31 neurons", 2, {1, 0x7FFFFFFFu}},
      {"2^31 neurons in 2^31 - 1 bytes' worth", 3, {0x7FFFFFFFu, 1, 0x7FFFFFFFu}},
      // One past the matrix limit, and past a signed 32-bit product.
      {"a matrix of 2^31 entries", 2, {65536, 32768}},
      {"a matrix of 46341^2 entries", 2, {46341, 46341}},
      {"a matrix of 2^62 entries", 2, {0x7FFFFFFFu, 0x7FFFFFFFu}},
  };
  for (const auto& c : cases) {
    // Body lengths around what a wrapped reckoning could come to.
    for (std::size_t body : {0u, 8u, 64u, 4096u}) {
      expect_refused(sealed(c.layer_count, c.sizes, body),
                     std::string(c.what) + ", body " + std::to_string(body));
    }
  }
}

TEST(Refused, NullAndNegativeSizes) {
  const std::vector<unsigned char> whole = small_network();
  TestResources test;
  EXPECT_EQ(Net_read(nullptr, static_cast<std::int64_t>(whole.size()), test.resources()), nullptr);
  EXPECT_EQ(Net_read(whole.data(), -1, test.resources()), nullptr);
  EXPECT_EQ(Net_read(whole.data(), INT64_MIN, test.resources()), nullptr);
  EXPECT_EQ(test.attempts, 0);
}

// The bytes are the host's, and a host may change them while they load
// (its fault, but not one that may make the library read past them): a size
// grown after the checks, at the first allocation, is refused, and one
// shrunk reads less.
TEST(Refused, SizesChangedWhileLoading) {
  for (const std::uint32_t changed : {0x7FFFFFFFu, 6u, 4u}) {
    SCOPED_TRACE(changed);
    std::vector<unsigned char> bytes = small_network();
    struct Changer {
      TestResources test;
      unsigned char* size_of_layer_1;
      std::uint32_t to;
      bool done = false;
    } changer{{}, bytes.data() + format::HEADER_BYTES + 4, changed};
    zembra::Resources resources = changer.test.resources();
    resources.context = &changer;
    resources.allocate = [](void* context, std::size_t size) {
      auto& c = *static_cast<Changer*>(context);
      if (!c.done) format::store_u32(c.size_of_layer_1, c.to);
      c.done = true;
      const zembra::Resources inner = c.test.resources();
      return inner.allocate(inner.context, size);
    };
    resources.release = [](void* context, void* block) {
      auto& c = *static_cast<Changer*>(context);
      const zembra::Resources inner = c.test.resources();
      inner.release(inner.context, block);
    };
    Net* net = Net_read(bytes.data(), static_cast<std::int64_t>(bytes.size()), resources);
    if (changed > 5) {
      EXPECT_EQ(net, nullptr);
    }
    if (net != nullptr) {
      EXPECT_EQ(net->layers[1]->neuron_count, static_cast<std::int32_t>(changed));
      Net_release(net, resources);
    }
    EXPECT_EQ(changer.test.outstanding(), 0);
  }
}

TEST(Saving, SizeQueryAndShortBuffers) {
  Trained net;
  const std::int64_t size = Net_write(net.net, nullptr, 0);
  EXPECT_EQ(Net_write(net.net, nullptr, size), size);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size) + 1, 0xA5);
  // Too small by one: the count, and not a byte written.
  EXPECT_EQ(Net_write(net.net, bytes.data(), size - 1), size);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xA5), size + 1);
  EXPECT_EQ(Net_write(net.net, bytes.data(), -1), size);
  // Room to spare: the count, and the byte after it untouched.
  EXPECT_EQ(Net_write(net.net, bytes.data(), size + 1), size);
  EXPECT_EQ(bytes.back(), 0xA5);
  EXPECT_EQ(Net_write(nullptr, bytes.data(), size), 0);
}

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
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.text.data());
    EXPECT_EQ(checksum(bytes, c.text.size()), c.hash) << '"' << c.text << '"';
    // In two pieces, cut at every place, and in pieces of one byte: as
    // saving hashes what it writes.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      Checksum sum;
      sum.add(bytes, cut);
      sum.add(bytes + cut, c.text.size() - cut);
      EXPECT_EQ(sum.value(), c.hash) << '"' << c.text << "\" cut at " << cut;
    }
    Checksum bytewise;
    for (std::size_t i = 0; i < c.text.size(); ++i) bytewise.add(bytes + i, 1);
    EXPECT_EQ(bytewise.value(), c.hash) << '"' << c.text << "\" byte by byte";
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
