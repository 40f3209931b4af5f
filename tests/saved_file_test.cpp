// The files that this version of the library wrote, kept under tests/saved/:
// every later version must load them bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "saved/version_one.h"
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

const VersionOneCalls CALLS = {Net_new_ex_seeded, NetSetRate, NetSetMomentum,
                               NetSetType,        NetTrain,   NetExec};

std::vector<unsigned char> bytes_of(Net* net) {
  EXPECT_NE(net, nullptr);
  std::vector<unsigned char> bytes = saved(net);
  Net_free(net);
  return bytes;
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

const std::string SAVED = ZEMBRA_SAVED_DIR;

// The format holds every value of the state, so a network that saves as the
// same bytes holds the same bits.
TEST(SavedFile, OfVersionOneLoadBitForBit) {
  for (const char* name : {"network-1.bin", "seeded-1.bin"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> file = read_file(SAVED + "/" + name);
    Net* net = Net_load(file.data(), static_cast<std::int64_t>(file.size()));
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(saved(net), file);
    Net_free(net);
  }
}

// One seed and shape, one network, on every platform: seeded-1.bin is made
// again to the same bytes. ZEMBRA_WRITE_SAVED=<folder> writes this build's
// files there (a version that changes the format writes files of its own
// beside these, and the test above goes on loading these).
TEST(SavedFile, SeededNetworkIsMadeAgainEverywhere) {
  const std::vector<unsigned char> seeded = bytes_of(version_one_seeded(&CALLS));
  if (const char* folder = std::getenv("ZEMBRA_WRITE_SAVED")) {
    write_file(std::string(folder) + "/seeded-1.bin", seeded);
    write_file(std::string(folder) + "/network-1.bin", bytes_of(version_one_network(&CALLS)));
  }
  EXPECT_EQ(seeded, read_file(SAVED + "/seeded-1.bin"));
}

}  // namespace
