// A file that this version of the library wrote, kept under tests/saved/:
// every later version must load it bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zembra_ext.h"

namespace {

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> saved(const Net* net) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(NetSave(net, nullptr, 0)));
  NetSave(net, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// What network-1.bin holds: a seeded network trained a few steps and run
// once more. Softsign and step are exact IEEE arithmetic but for
// pow(x, 2.0), which every maths library rounds alike, so every platform
// makes the same bytes; unknown kinds, a negative type and non-zero values
// in every field make each of them count.
std::vector<unsigned char> version_one_network() {
  const std::int32_t sizes[] = {3, 4, 2};
  const std::int32_t input[] = {0, 9, ZEMBRA_ACT_SOFTSIGN};
  const std::int32_t hidden[] = {ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_STEP, 12, ZEMBRA_ACT_SOFTSIGN};
  const std::int32_t output[] = {ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SOFTSIGN};
  const std::int32_t* kinds[] = {input, hidden, output};
  Net* net = Net_new_ex_seeded(3, sizes, kinds, 20270104);
  EXPECT_NE(net, nullptr);
  NetSetRate(net, 0.25);
  NetSetMomentum(net, 0.5);
  NetSetType(net, -3);
  double outputs[2];
  for (int step = 0; step < 5; ++step) {
    const double inputs[] = {step / 4.0 - 0.5, 0.75 - step / 8.0, step % 2 == 0 ? 1.0 : -1.0};
    const double targets[] = {0.5, step / 8.0 - 0.25};
    NetTrain(net, inputs, outputs, targets);
  }
  const double last[] = {0.125, -0.375, 0.625};
  NetExec(net, last, outputs);
  std::vector<unsigned char> bytes = saved(net);
  Net_free(net);
  return bytes;
}

const std::string VERSION_ONE = std::string(ZEMBRA_SAVED_DIR) + "/network-1.bin";

TEST(SavedFile, OfVersionOneLoadsBitForBit) {
  const std::vector<unsigned char> file = read_file(VERSION_ONE);
  Net* net = Net_load(file.data(), static_cast<std::int64_t>(file.size()));
  ASSERT_NE(net, nullptr);
  // The format holds every value of the state, so a network that saves as
  // the same bytes holds the same bits.
  EXPECT_EQ(saved(net), file);
  Net_free(net);
}

// A version that changes what creation or training computes writes a file
// of its own beside this one, and the test above keeps loading the old one.
// ZEMBRA_WRITE_SAVED=<file> writes this version's bytes there.
TEST(SavedFile, IsWhatThisVersionWrites) {
  const std::vector<unsigned char> bytes = version_one_network();
  if (const char* out = std::getenv("ZEMBRA_WRITE_SAVED")) {
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(bytes, read_file(VERSION_ONE));
}

}  // namespace
