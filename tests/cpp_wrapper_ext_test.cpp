// The C++ wrapper's seeded construction, save() and load(), over
// libzembra_ext as a host links it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "zembra.hpp"

namespace {

// Seeded construction, saving and loading are checked through the wrapper's public calls, with the
// bytes from save() as the main measure of whether two networks are the same. Fixed seeds make
// those bytes repeatable. The tests build equal networks by different routes, train a loaded copy
// beside its original, then feed load() damaged input and save() a moved-from network.
constexpr std::int32_t S = ZEMBRA_ACT_SIGMOID;
constexpr std::int32_t T = ZEMBRA_ACT_TANH;

// Comparing bit patterns is stricter than ==: 0.0 and -0.0 differ, while a NaN equals an identical
// NaN.
std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(CppSeeded, OneSeedOneNetworkInEveryForm) {
  const zembra::Net a({2, 4, 1}, {S, T, S}, zembra::Seed(7));
  const zembra::Net b({2, 4, 1}, {S, T, S}, zembra::Seed(7));
  const zembra::Net c({2, 4, 1}, {S, T, S}, zembra::Seed(8));
  EXPECT_EQ(a.save(), b.save());
  EXPECT_NE(a.save(), c.save());
  // Per neuron, braced and built at run time: the same draws, other kinds.
  const zembra::Net d({2, 4, 1}, {{S, S}, {T, T, T, T}, {S}}, zembra::Seed(7));
  const std::vector<std::vector<std::int32_t>> rows = {{S, S}, {T, T, T, T}, {S}};
  const zembra::Net e({2, 4, 1}, rows, zembra::Seed(7));
  EXPECT_EQ(d.save(), e.save());
  // These rows spell out a's per-layer kinds neuron by neuron, so the whole saves can be compared.
  EXPECT_EQ(d.save(), a.save());
  // Shapes are checked as without a seed.
  EXPECT_THROW(zembra::Net({2}, std::vector<std::int32_t>{S}, zembra::Seed(1)),
               std::invalid_argument);
  EXPECT_THROW(zembra::Net({2, 0}, {S, S}, zembra::Seed(1)), std::invalid_argument);
  // The second layer has one neuron but its row gives two kinds.
  EXPECT_THROW(zembra::Net({2, 1}, {{S, S}, {S, S}}, zembra::Seed(1)), std::invalid_argument);
}

TEST(CppSaved, LoadsWithItsShapeAndSettingsAndGoesOnAlike) {
  zembra::Net net({2, 3, 2}, {S, T, S}, zembra::Seed(3));
  net.set_rate(0.5);
  net.set_momentum(0.25);
  net.set_type(-9);
  // Training first moves the network away from what its seed alone would give, so the save must
  // carry learned state.
  for (int step = 0; step < 20; ++step) {
    net.train({step % 2 * 1.0, 0.5}, zembra::Targets{0.25, 0.75});
  }
  const std::vector<unsigned char> bytes = net.save();
  zembra::Net loaded = zembra::Net::load(bytes);
  EXPECT_EQ(loaded.sizes(), net.sizes());
  EXPECT_EQ(bits(loaded.rate()), bits(0.5));
  EXPECT_EQ(bits(loaded.momentum()), bits(0.25));
  EXPECT_EQ(loaded.type(), -9);
  EXPECT_EQ(loaded.save(), bytes);
  for (int step = 0; step < 20; ++step) {
    // The first input stays at 0.5 and the second cycles through 0, 0.5 and 1. Repeated steps let
    // any state lost in loading show up in the returned figures.
    const double original = net.train({0.5, step % 3 * 0.5}, zembra::Targets{0.9, 0.1});
    const double again = loaded.train({0.5, step % 3 * 0.5}, zembra::Targets{0.9, 0.1});
    EXPECT_EQ(bits(original), bits(again));
  }
  EXPECT_EQ(loaded.save(), net.save());
  // Any contiguous bytes will do.
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(zembra::Net::load(text).save(), bytes);
  EXPECT_EQ(zembra::Net::load(bytes.data(), bytes.size()).save(), bytes);
}

TEST(CppSaved, RefusesBadBytesAndMovedFromNets) {
  std::vector<unsigned char> bytes = zembra::Net({2, 1}, {S, S}, zembra::Seed(1)).save();
  // Flipping one bit keeps the length right, so only a check of the contents can refuse these
  // bytes.
  bytes[bytes.size() / 2] ^= 1;
  EXPECT_THROW((void)zembra::Net::load(bytes), std::invalid_argument);
  EXPECT_THROW((void)zembra::Net::load(std::string("not a network")), std::invalid_argument);
  EXPECT_THROW((void)zembra::Net::load(nullptr, 0), std::invalid_argument);
  zembra::Net net({2, 1}, {S, S}, zembra::Seed(1));
  zembra::Net taken = std::move(net);
  EXPECT_THROW((void)net.save(), std::logic_error);
  // The move must leave the network usable in its new owner.
  EXPECT_FALSE(taken.save().empty());
}

}  // namespace
