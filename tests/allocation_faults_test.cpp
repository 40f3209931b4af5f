// Creation under memory exhaustion: whichever allocation fails, the creator
// returns null and gives back every block it obtained before the failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "network/network.h"

namespace {

// Real blocks from malloc, so the leak checker sees whatever is not returned;
// the ledger sees it at once.
struct Ledger {
  std::size_t allocations = 0;
  std::size_t fail_from = 0;    // 1-based; 0 fails nothing
  bool fail_all_after = false;  // once out of memory, stay out
  std::vector<void*> outstanding;
  std::size_t foreign_releases = 0;  // blocks released that the ledger never gave
};

void* ledger_allocate(void* context, std::size_t bytes) {
  auto& ledger = *static_cast<Ledger*>(context);
  const std::size_t n = ++ledger.allocations;
  if (ledger.fail_from != 0 &&
      (n == ledger.fail_from || (ledger.fail_all_after && n > ledger.fail_from))) {
    return nullptr;
  }
  void* block = std::malloc(bytes);
  if (block != nullptr) ledger.outstanding.push_back(block);
  return block;
}

void ledger_release(void* context, void* block) {
  auto& ledger = *static_cast<Ledger*>(context);
  const auto found = std::find(ledger.outstanding.begin(), ledger.outstanding.end(), block);
  if (found == ledger.outstanding.end()) {
    ++ledger.foreign_releases;
    return;
  }
  ledger.outstanding.erase(found);
  std::free(block);
}

std::uint32_t fixed_seed(void*) { return 12345u; }

zembra::Resources resources_of(Ledger& ledger) {
  return {ledger_allocate, ledger_release, fixed_seed, &ledger};
}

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
  return shape.per_neuron
             ? zembra::Net_create_ex(count, shape.sizes.data(), kinds.row_pointers.data(),
                                     resources)
             : zembra::Net_create(count, shape.sizes.data(), kinds.per_layer.data(), resources);
}

// Same shape, same bits in every neuron and matrix, same function pointers.
void expect_same_network(const Net& a, const Net& b) {
  ASSERT_EQ(a.layer_count, b.layer_count);
  EXPECT_EQ(a.rate, b.rate);
  EXPECT_EQ(a.momentum, b.momentum);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.kernels, b.kernels);
  for (std::int32_t l = 0; l < a.layer_count; ++l) {
    const zembra::Layer& x = *a.layers[l];
    const zembra::Layer& y = *b.layers[l];
    ASSERT_EQ(x.neuron_count, y.neuron_count) << "layer " << l;
    ASSERT_EQ(x.next_count, y.next_count) << "layer " << l;
    EXPECT_EQ(std::memcmp(x.neurons, y.neurons, sizeof(zembra::Neuron) * x.neuron_count), 0)
        << "neurons of layer " << l;
    ASSERT_EQ(x.row_padding, y.row_padding) << "layer " << l;
    const std::size_t entries =
        static_cast<std::size_t>(x.neuron_count) * (x.next_count + x.row_padding);
    ASSERT_EQ(x.weights == nullptr, y.weights == nullptr) << "layer " << l;
    if (x.weights != nullptr) {
      EXPECT_EQ(std::memcmp(x.weights, y.weights, sizeof(double) * entries), 0) << "layer " << l;
      EXPECT_EQ(std::memcmp(x.weight_changes, y.weight_changes, sizeof(double) * entries), 0)
          << "layer " << l;
    }
  }
}

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class AllocationFaults : public testing::TestWithParam<Shape> {};

// Fails allocation n = 1, 2, ... until creation no longer meets a failure:
// each attempt before must return null with nothing outstanding, and the
// first untouched attempt must give the network a fault-free build gives.
void run_every_fault(const Shape& shape, bool fail_all_after) {
  const Kinds kinds(shape.sizes);
  Ledger clean_ledger;
  Net* clean = create(shape, kinds, resources_of(clean_ledger));
  ASSERT_NE(clean, nullptr);
  // The Net, its table, and per layer the record, the neurons and (but for
  // the last layer) two matrices.
  const std::size_t blocks = 4 * shape.sizes.size();
  EXPECT_EQ(clean_ledger.allocations, blocks);
  EXPECT_EQ(clean_ledger.outstanding.size(), blocks);

  bool built = false;
  for (std::size_t n = 1; n <= blocks + 1 && !built; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    Ledger ledger;
    ledger.fail_from = n;
    ledger.fail_all_after = fail_all_after;
    Net* net = create(shape, kinds, resources_of(ledger));
    EXPECT_EQ(ledger.foreign_releases, 0u);
    if (n <= blocks) {
      EXPECT_EQ(net, nullptr);
      EXPECT_GE(ledger.allocations, n);
      EXPECT_TRUE(ledger.outstanding.empty()) << ledger.outstanding.size() << " blocks kept";
      if (net != nullptr) zembra::Net_release(net, resources_of(ledger));
      continue;
    }
    ASSERT_NE(net, nullptr);
    built = true;
    EXPECT_EQ(ledger.allocations, blocks);
    expect_same_network(*clean, *net);
    zembra::Net_release(net, resources_of(ledger));
    EXPECT_TRUE(ledger.outstanding.empty());
    EXPECT_EQ(ledger.foreign_releases, 0u);
  }
  EXPECT_TRUE(built);

  zembra::Net_release(clean, resources_of(clean_ledger));
  EXPECT_TRUE(clean_ledger.outstanding.empty());
  EXPECT_EQ(clean_ledger.foreign_releases, 0u);
}

TEST_P(AllocationFaults, EachSingleFailureReleasesEverything) {
  run_every_fault(GetParam(), false);
}

TEST_P(AllocationFaults, RunningOutForGoodReleasesEverything) { run_every_fault(GetParam(), true); }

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
