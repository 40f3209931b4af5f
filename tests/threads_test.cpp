// Different networks on different threads at once share nothing: each one
// ends with the same bits as when it is built and trained alone. Under
// ThreadSanitizer the same runs prove that no call touches shared state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "network/network.h"
#include "propagation/kernel_choice.h"
#include "test_records.h"
#include "test_resources.h"
#include "zembra.h"
#include "zembra_ext.h"

namespace {

struct Job {
  std::vector<std::int32_t> sizes;
  std::vector<std::int32_t> kinds;  // per layer
  bool per_neuron;                  // build with Net_create_ex, kinds varying within a layer
  std::uint32_t seed;
  double rate;
  double momentum;
};

void append(std::vector<std::uint64_t>& out, const std::vector<std::uint64_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Everything a job leaves: the records of each build, every error figure and
// output of training, then the records of the trained network. Each job has
// a seam of its own.
std::vector<std::uint64_t> run(const Job& job, std::latch* start) {
  TestResources test;
  test.seed_value = job.seed;
  const zembra::Resources resources = test.resources();
  const auto layer_count = static_cast<std::int32_t>(job.sizes.size());
  std::vector<std::vector<std::int32_t>> rows;
  std::vector<const std::int32_t*> row_pointers;
  for (std::int32_t l = 0; l < layer_count; ++l) {
    std::vector<std::int32_t> row;
    for (std::int32_t j = 0; j < job.sizes[l]; ++j) row.push_back(1 + (job.kinds[l] + j) % 6);
    rows.push_back(row);
  }
  for (const auto& row : rows) row_pointers.push_back(row.data());

  if (start != nullptr) start->arrive_and_wait();
  // Creation is part of what runs at once, many times over, so that the
  // threads' creations overlap.
  std::vector<std::uint64_t> values;
  Net* net = nullptr;
  for (int build = 0; build < 40; ++build) {
    zembra::Net_release(net, resources);
    net = zembra::kernels_choose(
        job.per_neuron
            ? zembra::Net_create_ex(layer_count, job.sizes.data(), row_pointers.data(), resources)
            : zembra::Net_create(layer_count, job.sizes.data(), job.kinds.data(), resources));
    if (net == nullptr) return {};
    append(values, record_bits(*net));
  }
  NetSetRate(net, job.rate);
  NetSetMomentum(net, job.momentum);

  const std::int32_t inputs_count = job.sizes.front();
  const std::int32_t outputs_count = job.sizes.back();
  std::vector<double> inputs(static_cast<std::size_t>(inputs_count));
  std::vector<double> outputs(static_cast<std::size_t>(outputs_count));
  std::vector<double> targets(static_cast<std::size_t>(outputs_count));
  for (int step = 0; step < 400; ++step) {
    for (std::int32_t i = 0; i < inputs_count; ++i) inputs[i] = std::sin(0.37 * step + i);
    for (std::int32_t i = 0; i < outputs_count; ++i)
      targets[i] = 0.5 + 0.4 * std::cos(0.21 * step + i);
    values.push_back(bits(NetTrain(net, inputs.data(), outputs.data(), targets.data())));
    for (double value : outputs) values.push_back(bits(value));
    if (step % 50 == 0) {
      NetExec(net, nullptr, outputs.data());
      for (double value : outputs) values.push_back(bits(value));
    }
  }
  append(values, record_bits(*net));
  zembra::Net_release(net, resources);
  if (test.outstanding() != 0 || test.foreign_releases != 0) return {};
  return values;
}

std::vector<Job> jobs() {
  // Two pairs of twins (same network, trained at the same time on two
  // threads) among networks that differ in shape, kinds, seed and settings.
  return {
      {{2, 4, 1}, {1, 1, 1}, false, 1, 0.5, 0.9},
      {{2, 4, 1}, {1, 1, 1}, false, 1, 0.5, 0.9},
      {{3, 5, 5, 2}, {2, 2, 4, 1}, true, 7, 0.1, 0.5},
      {{3, 5, 5, 2}, {2, 2, 4, 1}, true, 7, 0.1, 0.5},
      {{4, 8, 3}, {1, 3, 5}, false, 42, 0.25, 0.0},
      {{1, 6, 6, 6, 1}, {1, 2, 2, 2, 1}, true, 99, 0.05, 0.8},
      {{5, 2}, {1, 6}, false, 2026, 1.0, 0.1},
      {{6, 10, 4}, {4, 4, 1}, true, 31337, 0.3, 0.3},
      // Wide enough for the widest kernel tiles and padded rows.
      {{8, 128, 64, 2}, {1, 1, 2, 1}, false, 5, 0.01, 0.5},
  };
}

TEST(Threads, NetworksTrainedAtOnceMatchEachTrainedAlone) {
  const std::vector<Job> all = jobs();
  std::vector<std::vector<std::uint64_t>> alone;
  for (const Job& job : all) {
    alone.push_back(run(job, nullptr));
    ASSERT_FALSE(alone.back().empty());
  }
  ASSERT_TRUE(alone[0] == alone[1]);
  ASSERT_TRUE(alone[2] == alone[3]);

  std::vector<std::vector<std::uint64_t>> together(all.size());
  std::latch start(static_cast<std::ptrdiff_t>(all.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < all.size(); ++i) {
    threads.emplace_back([&, i] { together[i] = run(all[i], &start); });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(together[i].size(), alone[i].size()) << "network " << i;
    const auto differ = std::mismatch(alone[i].begin(), alone[i].end(), together[i].begin());
    EXPECT_TRUE(differ.first == alone[i].end())
        << "network " << i << " differs first at value " << (differ.first - alone[i].begin());
  }
}

// The exports seed from the clock; building, using and releasing networks
// through them on many threads at once must touch nothing shared either.
TEST(Threads, ExportsOnManyThreadsAtOnce) {
  constexpr int thread_count = 8;
  std::latch start(thread_count);
  std::vector<std::thread> threads;
  std::vector<int> built(thread_count, 0);
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      const std::int32_t sizes[] = {2, 3 + t, 2};
      const std::int32_t kinds[] = {1, 1 + t % 6, 2};
      std::vector<std::int32_t> row(static_cast<std::size_t>(3 + t), 1 + t % 6);
      const std::int32_t* rows[] = {kinds, row.data(), kinds};
      start.arrive_and_wait();
      for (int round = 0; round < 20; ++round) {
        Net* net = round % 2 == 0 ? Net_new(3, sizes, kinds) : Net_new_ex(3, sizes, rows);
        if (net == nullptr) continue;
        ++built[t];
        NetSetRate(net, 0.5);
        NetSetMomentum(net, 0.5);
        NetSetType(net, t);
        double inputs[] = {0.25 * t, -0.5};
        double outputs[2];
        const double targets[] = {0.0, 1.0};
        for (int step = 0; step < 20; ++step) NetTrain(net, inputs, outputs, targets);
        NetExec(net, inputs, outputs);
        Net_free(net);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < thread_count; ++t) EXPECT_EQ(built[t], 20) << "thread " << t;
}

// The second library's calls share nothing either: a network made from a
// seed, trained, saved, loaded and trained on, on many threads at once,
// ends in the bytes it ends in alone.
std::vector<unsigned char> seeded_life(int t, std::latch* start) {
  const std::int32_t sizes[] = {3, 6 + t % 3, 2};
  const std::int32_t kinds[] = {1, 2, 1};
  const double inputs[] = {0.5, -0.25 * t, 1.0};
  const double targets[] = {0.2, 0.8};
  if (start != nullptr) start->arrive_and_wait();
  Net* net = Net_new_seeded(3, sizes, kinds, 100u + static_cast<std::uint32_t>(t % 4));
  if (net == nullptr) return {};
  NetSetRate(net, 0.5);
  NetSetMomentum(net, 0.25);
  for (int step = 0; step < 30; ++step) NetTrain(net, inputs, nullptr, targets);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(NetSave(net, nullptr, 0)));
  NetSave(net, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  Net_free(net);
  Net* loaded = Net_load(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (loaded == nullptr) return {};
  for (int step = 0; step < 30; ++step) NetTrain(loaded, inputs, nullptr, targets);
  NetSave(loaded, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  Net_free(loaded);
  return bytes;
}

TEST(Threads, SeededSavedAndLoadedAtOnceAsAlone) {
  constexpr int thread_count = 8;
  std::vector<std::vector<unsigned char>> alone, together(thread_count);
  for (int t = 0; t < thread_count; ++t) {
    alone.push_back(seeded_life(t, nullptr));
    ASSERT_FALSE(alone.back().empty());
  }
  std::latch start(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] { together[t] = seeded_life(t, &start); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < thread_count; ++t) EXPECT_TRUE(together[t] == alone[t]) << "thread " << t;
}

}  // namespace
