// Creation and loading under memory exhaustion: whichever allocation fails,
// the creator or the loader returns null and gives back every block it
// obtained before the failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "network/bytes.h"
#include "network/network.h"
#include "network/seeded.h"
#include "propagation/kernel_choice.h"
#include "test_records.h"
#include "test_resources.h"

namespace {

struct Shape {
  const char* name;
  std::vector<std::int32_t> sizes;
  bool per_neuron;  // Net_create_ex rather than Net_create
};

// Kinds vary by layer and by neuron, unknown ones included, so that a
// network built after faults can be compared with one built without.
struct Kinds {
  std::vector<zembra::ActivationKind> per_layer;
  std::vector<std::vector<zembra::ActivationKind>> rows;
  std::vector<const zembra::ActivationKind*> row_pointers;

  explicit Kinds(const std::vector<std::int32_t>& sizes) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      per_layer.push_back(static_cast<zembra::ActivationKind>(1 + i % 7));
      std::vector<zembra::ActivationKind> row;
      for (std::int32_t j = 0; j < sizes[i]; ++j) {
        row.push_back(static_cast<zembra::ActivationKind>((i + static_cast<std::size_t>(j)) % 8));
      }
      rows.push_back(row);
    }
    for (const auto& row : rows) row_pointers.push_back(row.data());
  }
};

Net* create(const Shape& shape, const Kinds& kinds, const zembra::Resources& resources) {
  const auto count = static_cast<std::int32_t>(shape.sizes.size());
  return zembra::kernels_choose(
      shape.per_neuron
          ? zembra::Net_create_ex(count, shape.sizes.data(), kinds.row_pointers.data(), resources)
          : zembra::Net_create(count, shape.sizes.data(), kinds.per_layer.data(), resources));
}

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class AllocationFaults : public testing::TestWithParam<Shape> {};

// How the network under test is made again: created as the clean one was,
// created from a seed, or loaded from the clean one's bytes.
enum class Build { CREATE, SEEDED, LOAD };

// Fails allocation n = 1, 2, ... until the build no longer meets a failure:
// each attempt before must return null with nothing outstanding, and the
// first untouched attempt must give the network a fault-free build gives.
void run_every_fault(const Shape& shape, bool fail_all_after, Build how = Build::CREATE) {
  const Kinds kinds(shape.sizes);
  TestResources clean_test;
  clean_test.seed_value = 12345;
  const auto count = static_cast<std::int32_t>(shape.sizes.size());
  std::vector<unsigned char> bytes;
  const auto build = [&](Build kind, const zembra::Resources& resources) -> Net* {
    switch (kind) {
      case Build::CREATE: return create(shape, kinds, resources);
      case Build::SEEDED:
        return zembra::kernels_choose(
            shape.per_neuron
                ? zembra::Net_create_ex_seeded(count, shape.sizes.data(), kinds.row_pointers.data(),
                                               99, resources)
                : zembra::Net_create_seeded(count, shape.sizes.data(), kinds.per_layer.data(), 99,
                                            resources));
      case Build::LOAD:
        return zembra::kernels_choose(
            zembra::Net_read(bytes.data(), static_cast<std::int64_t>(bytes.size()), resources));
    }
    return nullptr;
  };
  // Loading is compared with the network it was saved from.
  Net* clean = build(how == Build::LOAD ? Build::CREATE : how, clean_test.resources());
  ASSERT_NE(clean, nullptr);
  bytes.resize(static_cast<std::size_t>(zembra::Net_write(clean, nullptr, 0)));
  zembra::Net_write(clean, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // The Net, its table, and per layer the record, the neurons and (but for
  // the last layer) two matrices.
  const long blocks = 4 * static_cast<long>(shape.sizes.size());
  EXPECT_EQ(clean_test.attempts, blocks);
  EXPECT_EQ(clean_test.outstanding(), blocks);

  bool built = false;
  for (long n = 1; n <= blocks + 1 && !built; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    TestResources test;
    test.seed_value = 12345;
    test.fail_at = n;
    test.fail_all_after = fail_all_after;
    Net* net = build(how, test.resources());
    EXPECT_EQ(test.foreign_releases, 0);
    if (n <= blocks) {
      EXPECT_EQ(net, nullptr);
      EXPECT_GE(test.attempts, n);
      EXPECT_EQ(test.outstanding(), 0) << test.outstanding() << " blocks kept";
      if (net != nullptr) zembra::Net_release(net, test.resources());
      continue;
    }
    ASSERT_NE(net, nullptr);
    built = true;
    EXPECT_EQ(test.attempts, blocks);
    // Same shape, same bits in every neuron and matrix, same functions.
    EXPECT_EQ(first_difference(*clean, *net), "");
    EXPECT_EQ(clean->kernels, net->kernels);
    zembra::Net_release(net, test.resources());
    EXPECT_EQ(test.outstanding(), 0);
    EXPECT_EQ(test.foreign_releases, 0);
  }
  EXPECT_TRUE(built);

  zembra::Net_release(clean, clean_test.resources());
  EXPECT_EQ(clean_test.outstanding(), 0);
  EXPECT_EQ(clean_test.foreign_releases, 0);
}

TEST_P(AllocationFaults, EachSingleFailureReleasesEverything) {
  run_every_fault(GetParam(), false);
}

TEST_P(AllocationFaults, RunningOutForGoodReleasesEverything) { run_every_fault(GetParam(), true); }

TEST_P(AllocationFaults, SeededCreationReleasesEverything) {
  run_every_fault(GetParam(), false, Build::SEEDED);
  run_every_fault(GetParam(), true, Build::SEEDED);
}

// Loading takes its blocks as creation does, and the bytes it was given were
// whole: only memory can fail it.
TEST_P(AllocationFaults, LoadingReleasesEverything) {
  run_every_fault(GetParam(), false, Build::LOAD);
  run_every_fault(GetParam(), true, Build::LOAD);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AllocationFaults,
                         testing::Values(Shape{"two_layers", {3, 2}, false},
                                         Shape{"two_layers_ex", {3, 2}, true},
                                         Shape{"three_layers", {2, 4, 1}, false},
                                         Shape{"three_layers_ex", {2, 4, 1}, true},
                                         Shape{"five_layers", {4, 3, 5, 128, 1}, false},
                                         Shape{"five_layers_ex", {4, 3, 5, 128, 1}, true}),
                         [](const testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
