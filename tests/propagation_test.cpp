// The forward pass and the training step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "propagation/dispatch.h"
#include "propagation/forward.h"
#include "propagation/train.h"
#include "test_network.h"
#include "zembra.h"

namespace {

using namespace zembra;

double (*volatile library_pow)(double, double) = std::pow;

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}


// Every value that running or training can leave in a network.
std::vector<std::uint64_t> state_of(const Net& net) {
  std::vector<std::uint64_t> out;
  for (int l = 0; l < net.layer_count; ++l) {
    const Layer& layer = *net.layers[l];
    for (int i = 0; i < layer.neuron_count; ++i) {
      const Neuron& n = layer.neurons[i];
      for (double v : {n.bias, n.bias_change, n.output, n.delta, n.net_input}) out.push_back(bits(v));
    }
    for (int x = 0; x < layer.neuron_count * layer.next_count; ++x) {
      out.push_back(bits(layer.weights[x]));
      out.push_back(bits(layer.weight_changes[x]));
    }
  }
  return out;
}

TEST(ForwardPass, OneWeightOneBias) {
  TestNet f({1, 1}, ACT_SOFTSIGN);
  ASSERT_NE(f.net, nullptr);
  f.layer(0).weights[0] = 0.75;
  f.neuron(1, 0).bias = -0.25;
  const double input = 2.0;
  double output = 0.0;
  NetExec(f.net, &input, &output);
  EXPECT_EQ(f.neuron(1, 0).net_input, (0.0 + 0.75 * 2.0) + -0.25);
  EXPECT_EQ(output, act_softsign(1.25));
  EXPECT_EQ(f.neuron(0, 0).output, 2.0);
}

// 2^53 + 1 + 1 - 2^53 is 0 only when added one term at a time from the
// first: pairwise it is 1, from the last 2.
TEST(ForwardPass, SumsRunInAscendingSourceOrder) {
  TestNet f({4, 3}, ACT_SINE);
  ASSERT_NE(f.net, nullptr);
  const double column[] = {9007199254740992.0, 1.0, 1.0, -9007199254740992.0};
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 3; ++to) f.layer(0).weights[from * 3 + to] = column[from];
  }
  const double inputs[] = {1.0, 1.0, 1.0, 1.0};
  NetExec(f.net, inputs, nullptr);
  for (int to = 0; to < 3; ++to) EXPECT_EQ(f.neuron(1, to).net_input, f.neuron(1, to).bias) << to;
}

TEST(ForwardPass, NullInputsOnAFreshNetworkFireOnBiasesAlone) {
  TestNet f({3, 2, 2}, ACT_TANH);
  ASSERT_NE(f.net, nullptr);
  double outputs[2];
  NetExec(f.net, nullptr, outputs);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(f.neuron(1, i).net_input, f.neuron(1, i).bias);
}

TEST(ForwardPass, NullInputsAndNullOutputsReuseWhatTheNetworkHolds) {
  TestNet f({3, 4, 2}, ACT_SIGMOID, 5);
  ASSERT_NE(f.net, nullptr);
  const double first[] = {0.5, -1.0, 2.0}, second[] = {-0.25, 0.75, 1.5};
  double a[2], b[2], c[2];
  NetExec(f.net, first, a);
  NetExec(f.net, nullptr, b);
  EXPECT_EQ(bits(a[0]), bits(b[0]));
  EXPECT_EQ(bits(a[1]), bits(b[1]));

  NetExec(f.net, second, nullptr);
  NetExec(f.net, nullptr, b);
  NetExec(f.net, second, c);
  EXPECT_EQ(bits(b[0]), bits(c[0]));
  EXPECT_EQ(bits(b[1]), bits(c[1]));
  EXPECT_NE(bits(a[0]), bits(c[0]));
}

TEST(ForwardPass, TouchesExactlyTheLayerSizesOfTheCallersArrays) {
  TestNet f({2, 3}, ACT_SIGMOID);
  ASSERT_NE(f.net, nullptr);
  const double inputs[] = {1.0, 2.0};
  double outputs[5] = {-7.0, -7.0, -7.0, -7.0, -7.0};
  NetExec(f.net, inputs, outputs);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outputs[i], f.neuron(1, i).output);
  EXPECT_EQ(outputs[3], -7.0);
  EXPECT_EQ(outputs[4], -7.0);
}

TEST(ForwardPass, InputsAndOutputsMayBeOneArray) {
  TestNet f({3, 2}, ACT_SIGMOID, 9);
  ASSERT_NE(f.net, nullptr);
  const double inputs[] = {0.25, -0.5, 1.0};
  double expected[2];
  NetExec(f.net, inputs, expected);
  double shared[] = {0.25, -0.5, 1.0};
  NetExec(f.net, shared, shared);
  EXPECT_EQ(bits(shared[0]), bits(expected[0]));
  EXPECT_EQ(bits(shared[1]), bits(expected[1]));
  EXPECT_EQ(shared[2], 1.0);
}

TEST(ForwardPass, NullNetDoesNothing) {
  double inputs[] = {1.0}, outputs[] = {42.0};
  NetExec(nullptr, inputs, outputs);
  EXPECT_EQ(outputs[0], 42.0);
  const double targets[] = {1.0};
  EXPECT_EQ(NetTrain(nullptr, inputs, outputs, targets), 0.0);
  EXPECT_EQ(outputs[0], 42.0);
}

TEST(ForwardPass, MissingPiecesAreSkipped) {
  TestNet f({2, 2}, ACT_SIGMOID);
  ASSERT_NE(f.net, nullptr);
  const KernelSet set = kernel_set(f.net->kernels);
  const std::vector<std::uint64_t> before = state_of(*f.net);
  dispatch_forward(set, nullptr, &f.layer(0));
  dispatch_forward(set, &f.layer(1), nullptr);
  dispatch_forward(set, &f.layer(0), &f.layer(1));  // the output layer holds no weights
  dispatch_backward(set, nullptr, &f.layer(1));
  dispatch_backward(set, &f.layer(1), &f.layer(0));
  dispatch_update(set, &f.layer(1), nullptr, 1.0, 1.0);
  dispatch_update(set, &f.layer(0), &f.layer(1), 1.0, 1.0);
  Layer empty_previous = f.layer(0);
  empty_previous.neuron_count = 0;
  f.neuron(1, 0).delta = 1.0;
  dispatch_update(set, &f.layer(1), &empty_previous, 1.0, 1.0);
  f.neuron(1, 0).delta = 0.0;
  EXPECT_EQ(state_of(*f.net), before);
}

// The input layer's biases and kinds take no part in any result.
TEST(ForwardPass, InputLayerBiasesAndKindsHaveNoEffect) {
  TestNet a({3, 4, 1}, {{1, 1, 1}, {1, 2, 3, 4}, {1}}, 3);
  TestNet b({3, 4, 1}, {{0, 7, -2}, {1, 2, 3, 4}, {1}}, 3);
  ASSERT_NE(a.net, nullptr);
  ASSERT_NE(b.net, nullptr);
  for (int i = 0; i < 3; ++i) b.neuron(0, i).bias = 100.0 + i;
  NetSetRate(a.net, 0.3);
  NetSetRate(b.net, 0.3);
  NetSetMomentum(a.net, 0.6);
  NetSetMomentum(b.net, 0.6);
  const double inputs[] = {0.5, -0.5, 0.25}, targets[] = {0.75};
  for (int step = 0; step < 20; ++step) {
    double oa, ob;
    EXPECT_EQ(bits(NetTrain(a.net, inputs, &oa, targets)), bits(NetTrain(b.net, inputs, &ob, targets)));
    EXPECT_EQ(bits(oa), bits(ob));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.neuron(0, i).bias, 100.0 + i);  // never trained
    EXPECT_EQ(b.neuron(0, i).delta, 0.0);
    EXPECT_EQ(b.neuron(0, i).bias_change, 0.0);
    EXPECT_EQ(b.neuron(0, i).net_input, 0.0);
  }
}

// A kind that names no function: the neuron stores its net input, outputs
// 0.0 and passes no error back.
TEST(ForwardPass, NeuronOfUnknownKindOutputsZero) {
  TestNet f({2, 2, 1}, {{1, 1}, {1, 0}, {99}});
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.5);
  const double inputs[] = {1.0, -1.0}, targets[] = {3.0};
  double output = -1.0;
  const double error = NetTrain(f.net, inputs, &output, targets);
  const Neuron& unknown = f.neuron(1, 1);
  EXPECT_EQ(unknown.net_input, (0.0 + f.layer(0).weights[1] * 1.0 + f.layer(0).weights[3] * -1.0) +
                                   unknown.bias);
  EXPECT_EQ(unknown.output, 0.0);
  EXPECT_EQ(unknown.delta, 0.0);
  EXPECT_EQ(output, 0.0);
  EXPECT_EQ(f.neuron(2, 0).delta, 0.0);
  EXPECT_EQ(error, 0.0);
}

TEST(TrainingStep, ErrorIsTheMeanOfSquaredDeltas) {
  struct Case {
    const char* name;
    std::vector<double> targets;
    std::vector<double> deltas;
    double error;
  };
  // Zero weights and biases: every output is 0.5 with derivative 0.25.
  const Case cases[] = {
      {"one neuron", {1.0}, {0.125}, 0.015625},
      {"two neurons", {2.5, -0.5}, {0.5, -0.25}, 0.15625},
      {"on target", {0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, 0.0},
  };
  for (const Case& c : cases) {
    TestNet f({1, static_cast<std::int32_t>(c.targets.size())}, ACT_SIGMOID);
    ASSERT_NE(f.net, nullptr);
    f.flatten(0.0, 0.0);
    const double input = 0.7;
    std::vector<double> outputs(c.targets.size());
    EXPECT_EQ(NetTrain(f.net, &input, outputs.data(), c.targets.data()), c.error) << c.name;
    for (std::size_t i = 0; i < c.targets.size(); ++i) {
      EXPECT_EQ(outputs[i], 0.5) << c.name;
      EXPECT_EQ(f.neuron(1, static_cast<int>(i)).delta, c.deltas[i]) << c.name;
    }
  }
}

TEST(TrainingStep, ErrorSquaresThroughPow) {
  TestNet f({1, 1}, ACT_SIGMOID);
  ASSERT_NE(f.net, nullptr);
  f.flatten(0.0, 0.0);
  int differing = 0;
  for (int i = 1; i < 5000; ++i) {
    const double input = 0.0, target = 1.0 + i * 0.001237;
    const double error = NetTrain(f.net, &input, nullptr, &target);
    const volatile double d = f.neuron(1, 0).delta;
    ASSERT_EQ(bits(error), bits(library_pow(d, 2.0))) << target;
    if (library_pow(d, 2.0) != d * d) ++differing;
  }
  EXPECT_GT(differing, 0);  // else the check could not tell pow from a product
}

TEST(TrainingStep, OutputsAliasingTargetsGiveZeroError) {
  TestNet f({2, 3}, ACT_TANH, 8);
  ASSERT_NE(f.net, nullptr);
  const double inputs[] = {0.3, 0.9};
  double shared[] = {5.0, -5.0, 5.0};
  EXPECT_EQ(NetTrain(f.net, inputs, shared, shared), 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.neuron(1, i).delta, 0.0);
}

TEST(TrainingStep, ZeroRateAndMomentumMoveNothing) {
  TestNet f({2, 3, 2}, ACT_SIGMOID, 4), g({2, 3, 2}, ACT_SIGMOID, 4);
  ASSERT_NE(f.net, nullptr);
  ASSERT_NE(g.net, nullptr);
  const double inputs[] = {1.0, -2.0}, targets[] = {1.0, 0.0};
  double outputs[2], expected[2];
  const double error = NetTrain(f.net, inputs, outputs, targets);
  NetExec(g.net, inputs, expected);
  EXPECT_GT(error, 0.0);
  EXPECT_EQ(outputs[0], expected[0]);
  EXPECT_EQ(outputs[1], expected[1]);
  EXPECT_NE(f.neuron(2, 0).delta, 0.0);
  EXPECT_NE(f.neuron(1, 0).delta, 0.0);
  for (int l = 0; l < 3; ++l) {
    for (int i = 0; i < f.layer(l).neuron_count; ++i) {
      EXPECT_EQ(f.neuron(l, i).bias, g.neuron(l, i).bias);
      EXPECT_EQ(f.neuron(l, i).bias_change, 0.0);
    }
    for (int x = 0; x < f.layer(l).neuron_count * f.layer(l).next_count; ++x) {
      EXPECT_EQ(f.layer(l).weights[x], g.layer(l).weights[x]);
      EXPECT_EQ(f.layer(l).weight_changes[x], 0.0);
    }
  }
}

// The bias update stands inside the loop over the previous layer's neurons.
TEST(TrainingStep, BiasMovesOncePerPreviousNeuron) {
  TestNet f({3, 1}, ACT_SIGMOID);
  ASSERT_NE(f.net, nullptr);
  f.flatten(0.0, 0.0);
  NetSetRate(f.net, 0.5);
  const double inputs[] = {1.0, 2.0, -1.0}, target = 1.5;  // delta (1.5 - 0.5) * 0.25
  NetTrain(f.net, inputs, nullptr, &target);
  EXPECT_EQ(f.neuron(1, 0).delta, 0.25);
  EXPECT_EQ(f.neuron(1, 0).bias, 0.375);
  EXPECT_EQ(f.neuron(1, 0).bias_change, 0.125);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f.layer(0).weights[k], 0.125 * inputs[k]) << k;
}

TEST(TrainingStep, BiasMomentumChainsWithinTheStep) {
  TestNet f({2, 1}, ACT_SIGMOID);
  ASSERT_NE(f.net, nullptr);
  f.flatten(0.0, 0.0);
  NetSetRate(f.net, 0.5);
  NetSetMomentum(f.net, 0.5);
  const double inputs[] = {1.0, 1.0}, target = 1.5;
  NetTrain(f.net, inputs, nullptr, &target);
  EXPECT_EQ(f.neuron(1, 0).bias, 0.3125);  // 0.125, then 0.125 + 0.5 * 0.125
  EXPECT_EQ(f.neuron(1, 0).bias_change, 0.1875);
}

TEST(TrainingStep, WeightMomentumCarriesTheLastChange) {
  TestNet f({1, 1}, ACT_SIGMOID);
  ASSERT_NE(f.net, nullptr);
  f.layer(0).weights[0] = 0.0;
  f.neuron(0, 0).output = 0.5;
  f.neuron(1, 0).delta = 0.25;
  Layer_update(f.layer(1), f.layer(0), 0.5, 0.5);
  EXPECT_EQ(f.layer(0).weights[0], 0.0625);
  EXPECT_EQ(f.layer(0).weight_changes[0], 0.0625);
  Layer_update(f.layer(1), f.layer(0), 0.5, 0.5);
  EXPECT_EQ(f.layer(0).weights[0], 0.0625 + 0.09375);
  EXPECT_EQ(f.layer(0).weight_changes[0], 0.09375);
}

// Hidden deltas are formed from the weights as they stood before the step,
// each sum in ascending order of the following layer's neurons.
TEST(TrainingStep, HiddenDeltasUseTheWeightsBeforeTheStep) {
  TestNet f({2, 2, 3}, ACT_SIGMOID, 21);
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.9);
  const double inputs[] = {0.5, -1.5}, targets[] = {1.0, 0.0, 0.5};
  const std::vector<double> weights(f.layer(1).weights, f.layer(1).weights + 6);
  NetTrain(f.net, inputs, nullptr, targets);
  for (int i = 0; i < 2; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum = sum + weights[i * 3 + k] * f.neuron(2, k).delta;
    EXPECT_EQ(f.neuron(1, i).delta, act_sigmoid_derivative(f.neuron(1, i).net_input) * sum) << i;
  }
  EXPECT_NE(f.layer(1).weights[0], weights[0]);
}

TEST(TrainingStep, BackwardSumsRunInAscendingOrder) {
  TestNet f({1, 1, 4}, ACT_SOFTSIGN);
  ASSERT_NE(f.net, nullptr);
  const double row[] = {9007199254740992.0, 1.0, 1.0, -9007199254740992.0};
  for (int k = 0; k < 4; ++k) {
    f.layer(1).weights[k] = row[k];
    f.neuron(2, k).delta = 1.0;
  }
  f.neuron(1, 0).net_input = 1.0;
  f.neuron(1, 0).delta = 5.0;
  Layer_backward(f.layer(1), f.layer(2));
  EXPECT_EQ(f.neuron(1, 0).delta, 0.0);
}

TEST(TrainingStep, NullTargetsKeepTheLastDeltas) {
  TestNet f({2, 2, 1}, ACT_SIGMOID, 6);
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.5);
  const double inputs[] = {1.0, 0.0}, target = 1.0;

  // Never trained with targets: the deltas and changes are 0.0 and nothing moves.
  const std::vector<std::uint64_t> fresh = state_of(*f.net);
  EXPECT_EQ(NetTrain(f.net, nullptr, nullptr, nullptr), 0.0);
  NetExec(f.net, nullptr, nullptr);  // same pass as the call above made
  TestNet g({2, 2, 1}, ACT_SIGMOID, 6);
  NetExec(g.net, nullptr, nullptr);
  EXPECT_EQ(state_of(*f.net), state_of(*g.net));
  EXPECT_NE(state_of(*f.net), fresh);  // only by the pass's outputs and net inputs

  NetTrain(f.net, inputs, nullptr, &target);
  const double kept = f.neuron(2, 0).delta;
  ASSERT_NE(kept, 0.0);
  const double bias = f.neuron(2, 0).bias;
  EXPECT_EQ(NetTrain(f.net, inputs, nullptr, nullptr), 0.0);
  EXPECT_EQ(f.neuron(2, 0).delta, kept);
  const double once = (0.5 * kept) + (0.0 * f.neuron(2, 0).bias_change);
  EXPECT_EQ(f.neuron(2, 0).bias, once + (once + bias));
}

TEST(TrainingStep, NonFiniteValuesPassThrough) {
  TestNet f({2, 2, 1}, ACT_SIGMOID, 2);
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inputs[] = {nan, 1.0}, target = 1.0;
  double output = 0.0;
  EXPECT_TRUE(std::isnan(NetTrain(f.net, inputs, &output, &target)));
  EXPECT_TRUE(std::isnan(output));
  EXPECT_TRUE(std::isnan(f.layer(0).weights[0]));
}

TEST(TrainingStep, TypeChangesNoResult) {
  TestNet a({2, 3, 1}, ACT_TANH, 13), b({2, 3, 1}, ACT_TANH, 13);
  ASSERT_NE(a.net, nullptr);
  ASSERT_NE(b.net, nullptr);
  NetSetType(b.net, 12345);
  for (Net* net : {a.net, b.net}) {
    NetSetRate(net, 0.2);
    NetSetMomentum(net, 0.7);
    const double inputs[] = {0.1, 0.9}, target = 0.3;
    for (int i = 0; i < 10; ++i) NetTrain(net, inputs, nullptr, &target);
  }
  EXPECT_EQ(state_of(*a.net), state_of(*b.net));
}

// Repeated steps make a small network learn XOR.
TEST(Learning, XorIsLearned) {
  TestNet f({2, 4, 1}, ACT_SIGMOID, 2026);
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.5);
  NetSetMomentum(f.net, 0.5);
  const double inputs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const double targets[4] = {0, 1, 1, 0};
  auto epoch_error = [&] {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += NetTrain(f.net, inputs[i], nullptr, &targets[i]);
    return sum / 4.0;
  };
  const double first = epoch_error();
  double last = first;
  for (int epoch = 0; epoch < 5000; ++epoch) last = epoch_error();
  EXPECT_LT(last, first / 100.0);
  for (int i = 0; i < 4; ++i) {
    double output;
    NetExec(f.net, inputs[i], &output);
    EXPECT_NEAR(output, targets[i], 0.1) << i;
  }
}

}  // namespace
