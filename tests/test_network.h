// A network built through the allocation and seed seam with a fixed seed,
// released (and checked for leaks) on scope exit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_resources.h"

struct TestNet {
  TestResources test;
  Net* net = nullptr;

  // One kind for the whole network, one per layer, or one per neuron.
  TestNet(std::vector<std::int32_t> sizes, zembra::ActivationKind kind, std::uint32_t seed = 1)
      : TestNet(sizes, std::vector<zembra::ActivationKind>(sizes.size(), kind), seed) {}
  TestNet(std::vector<std::int32_t> sizes, std::vector<zembra::ActivationKind> kinds,
          std::uint32_t seed = 1) {
    test.seed_value = seed;
    net = zembra::Net_create(static_cast<std::int32_t>(sizes.size()), sizes.data(), kinds.data(),
                             test.resources());
  }
  TestNet(std::vector<std::int32_t> sizes, std::vector<std::vector<zembra::ActivationKind>> kinds,
          std::uint32_t seed = 1) {
    test.seed_value = seed;
    std::vector<const zembra::ActivationKind*> per_neuron;
    for (const auto& layer : kinds) per_neuron.push_back(layer.data());
    net = zembra::Net_create_ex(static_cast<std::int32_t>(sizes.size()), sizes.data(),
                                per_neuron.data(), test.resources());
  }
  ~TestNet() {
    zembra::Net_release(net, test.resources());
    EXPECT_EQ(test.outstanding(), 0);
  }

  zembra::Layer& layer(int l) { return *net->layers[l]; }
  zembra::Neuron& neuron(int l, int i) { return net->layers[l]->neurons[i]; }
  int last() const { return net->layer_count - 1; }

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
};
