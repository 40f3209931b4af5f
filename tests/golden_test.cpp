// The exact bits of a small network trained for a few hundred steps from a
// fixed seed. Every build must give them: a change of compiler, flags or
// kernels that moves any bit of any result fails here.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_network.h"
#include "zembra.h"

namespace {

using namespace zembra;

// FNV-1a over the bits of each value, in order, lowest byte first: the value
// is hashed, not its bytes in memory, so a big-endian machine gets the same.
struct Digest {
  std::uint64_t hash = 14695981039346656037u;
  void add(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    for (int byte = 0; byte < 8; ++byte)
      hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211u;
  }
};

struct Golden {
  std::uint64_t training;  // every error figure and output, in order
  std::uint64_t records;   // every value the records hold at the end
  double last_error;
  double outputs[2];
};

// Every kind but the sine in the hidden layers, an unknown one among them:
// glibc picks sin and cos by the CPU from three builds, where exp and pow
// have two (see below). Inputs and targets are exact binary fractions, so
// that only the library's arithmetic and exp and pow decide the bits.
Golden train(std::int32_t kernels) {
  TestNet f({3, 6, 4, 2}, {{1, 1, 1}, {1, 2, 3, 4, 6, 2}, {2, 1, 0, 4}, {1, 2}}, 20260101, kernels);
  EXPECT_NE(f.net, nullptr);
  Golden golden{};
  if (f.net == nullptr) return golden;
  NetSetRate(f.net, 0.25);
  NetSetMomentum(f.net, 0.5);
  Digest training;
  double outputs[2] = {0.0, 0.0};
  for (int step = 0; step < 300; ++step) {
    const double inputs[3] = {(step % 7) / 4.0 - 0.75, (step % 5) / 2.0 - 1.0,
                              ((step * 3) % 11) / 8.0 - 0.5};
    const double targets[2] = {(step % 3) / 2.0, ((step + 1) % 4) / 4.0};
    golden.last_error = NetTrain(f.net, inputs, outputs, targets);
    training.add(golden.last_error);
    for (double y : outputs) training.add(y);
    if (step % 50 == 49) {
      NetExec(f.net, nullptr, outputs);
      for (double y : outputs) training.add(y);
    }
  }
  NetExec(f.net, nullptr, golden.outputs);
  Digest records;
  for (const RecordEntry& e : record_entries(*f.net)) {
    if (e.is_double) records.add(std::bit_cast<double>(e.word));
  }
  golden.training = training.hash;
  golden.records = records.hash;
  return golden;
}

// glibc on x86-64 builds exp and pow twice, with fused multiply-adds and
// without, and picks one by the CPU when it loads. The two round about one
// argument in 1400 differently, so the bits come in two sets, one for each;
// exp of this argument tells which one runs.
constexpr double PROBE = -0x1.9c43cc8466420p-2;
double (*volatile library_exp)(double) = std::exp;

struct Expected {
  const char* maths;
  double probe;  // exp(PROBE) there
  Golden golden;
};

const Expected EXPECTED[] = {
    {"exp and pow with FMA",
     0x1.564fd72d020fbp-1,
     {0x50fa43bc39dcb9e9u,
      0x0c18a913b969cdafu,
      0x1.88decd95febf2p-5,
      {0x1.1b6c0543e6f5cp-1, 0x1.2b337f23a4ed1p-1}}},
    {"exp and pow without FMA",
     0x1.564fd72d020fap-1,
     {0xf8bd5adf477366a8u,
      0x0c18a913b969cdafu,
      0x1.88decd95febf2p-5,
      {0x1.1b6c0543e6f5cp-1, 0x1.2b337f23a4ed1p-1}}},
};

class GoldenBits : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(GoldenBits, OfASmallNetworkAfterThreeHundredSteps) {
  const double probe = library_exp(PROBE);
  const Expected* expected = nullptr;
  for (const Expected& e : EXPECTED) {
    if (e.probe == probe) expected = &e;
  }
  ASSERT_NE(expected, nullptr) << "a maths library whose exp gives " << std::hexfloat << probe
                               << " at " << PROBE << "; these bits are glibc's on x86-64";
  SCOPED_TRACE(expected->maths);
  const Golden& want = expected->golden;
  const Golden g = train(GetParam());
  EXPECT_EQ(g.training, want.training) << std::hex << g.training;
  EXPECT_EQ(g.records, want.records) << std::hex << g.records;
  EXPECT_EQ(g.last_error, want.last_error) << std::hexfloat << g.last_error;
  EXPECT_EQ(g.outputs[0], want.outputs[0]) << std::hexfloat << g.outputs[0];
  EXPECT_EQ(g.outputs[1], want.outputs[1]) << std::hexfloat << g.outputs[1];
}

INSTANTIATE_TEST_SUITE_P(Kernels, GoldenBits, ::testing::ValuesIn(kernel_sets()), KernelsName());

}  // namespace
