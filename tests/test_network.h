// A network built through the test seam with a fixed seed, released (and
// checked for leaks) on scope exit, and the kernel sets that tests run it on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "network/layout.h"
#include "network/network.h"
#include "propagation/dispatch.h"
#include "propagation/kernel_choice.h"
#include "test_records.h"
#include "test_resources.h"

// The reference loops, every set of lane kernels this CPU runs and the tiny
// set: the behaviour tests hold for each.
inline std::vector<std::int32_t> kernel_sets() {
  std::vector<std::int32_t> sets;
  for (std::int32_t k : {zembra::KERNELS_REFERENCE, zembra::KERNELS_SSE2, zembra::KERNELS_AVX2,
                         zembra::KERNELS_AVX512, zembra::KERNELS_NEON, zembra::KERNELS_TINY}) {
    if (zembra::kernels_available(k)) sets.push_back(k);
  }
  return sets;
}

inline std::string kernels_name(std::int32_t kernels) {
  switch (kernels) {
    case zembra::KERNELS_REFERENCE: return "Reference";
    case zembra::KERNELS_SSE2: return "Sse2";
    case zembra::KERNELS_AVX2: return "Avx2";
    case zembra::KERNELS_TINY: return "Tiny";
    case zembra::KERNELS_AVX512: return "Avx512";
    case zembra::KERNELS_NEON: return "Neon";
    default: return "Kernels" + std::to_string(kernels);
  }
}

// For INSTANTIATE_TEST_SUITE_P over kernel_sets(): each test named by its set.
struct KernelsName {
  std::string operator()(const ::testing::TestParamInfo<std::int32_t>& info) const {
    return kernels_name(info.param);
  }
};

struct TestNet {
  TestResources test;
  Net* net = nullptr;

  // One kind for the whole network, one per layer, or one per neuron; the
  // kernels the exports' creators would choose, unless `kernels` names a set.
  TestNet(std::vector<std::int32_t> sizes, zembra::ActivationKind kind, std::uint32_t seed = 1,
          std::int32_t kernels = -1)
      : TestNet(sizes, std::vector<zembra::ActivationKind>(sizes.size(), kind), seed, kernels) {}
  TestNet(std::vector<std::int32_t> sizes, std::vector<zembra::ActivationKind> kinds,
          std::uint32_t seed = 1, std::int32_t kernels = -1) {
    test.seed_value = seed;
    net = zembra::Net_create(static_cast<std::int32_t>(sizes.size()), sizes.data(), kinds.data(),
                             test.resources());
    use(kernels);
  }
  TestNet(std::vector<std::int32_t> sizes, std::vector<std::vector<zembra::ActivationKind>> kinds,
          std::uint32_t seed = 1, std::int32_t kernels = -1) {
    test.seed_value = seed;
    std::vector<const zembra::ActivationKind*> per_neuron;
    for (const auto& layer : kinds) per_neuron.push_back(layer.data());
    net = zembra::Net_create_ex(static_cast<std::int32_t>(sizes.size()), sizes.data(),
                                per_neuron.data(), test.resources());
    use(kernels);
  }
  TestNet(const TestNet&) = delete;
  TestNet& operator=(const TestNet&) = delete;
  ~TestNet() {
    zembra::Net_release(net, test.resources());
    EXPECT_EQ(test.outstanding(), 0);
    EXPECT_EQ(test.foreign_releases, 0);
  }

  zembra::Layer& layer(int l) { return *net->layers[l]; }
  zembra::Neuron& neuron(int l, int i) { return net->layers[l]->neurons[i]; }
  int last() const { return net->layer_count - 1; }
  zembra::KernelSet kernels() const { return zembra::kernel_set(net->kernels); }

  // Every weight and bias set to one value, so that known net inputs follow.
  void flatten(double weight, double bias) {
    for (int l = 0; l < net->layer_count; ++l) {
      zembra::Layer& layer = *net->layers[l];
      for (int i = 0; i < layer.neuron_count; ++i) layer.neurons[i].bias = bias;
      for (int from = 0; from < layer.neuron_count; ++from) {
        for (int to = 0; to < layer.next_count; ++to) {
          layer.weights[zembra::weight_index(layer, from, to)] = weight;
        }
      }
    }
  }

 private:
  void use(std::int32_t kernels) {
    zembra::kernels_choose(net);
    if (net != nullptr && kernels >= 0) net->kernels = kernels;
  }
};
