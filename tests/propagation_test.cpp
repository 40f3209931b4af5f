// The forward pass and the training step, on the reference loops and on each
// set of lane kernels the CPU runs: every test here runs once per set.
// Layers are wide enough, where it matters, to reach the lane kernels' tiles
// and their blocked and chunked paths (see the path tables of propagation/lanes/lane_*.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "propagation/dispatch.h"
#include "test_network.h"
#include "zembra.h"

namespace {

using namespace zembra;

double (*volatile library_pow)(double, double) = std::pow;

class ForwardPass : public ::testing::TestWithParam<std::int32_t> {};
class TrainingStep : public ::testing::TestWithParam<std::int32_t> {};
class Learning : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(ForwardPass, OneWeightOneBias) {
  TestNet f({1, 1}, ACT_SOFTSIGN, 1, GetParam());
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

// 2^53 + 1 + ... + 1 - 2^53 is 0 only when added one term at a time from
// the first: pairwise it is not, from the last it is 8. Ten sources span
// two blocks of rows of the blocked path, and 75 neurons reach every tile.
TEST_P(ForwardPass, SumsRunInAscendingSourceOrder) {
  TestNet f({10, 75}, ACT_SINE, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  for (int from = 0; from < 10; ++from) {
    const double weight = from == 0 ? 9007199254740992.0 : from == 9 ? -9007199254740992.0 : 1.0;
    for (int to = 0; to < 75; ++to) f.layer(0).weights[weight_index(f.layer(0), from, to)] = weight;
  }
  const std::vector<double> inputs(10, 1.0);
  NetExec(f.net, inputs.data(), nullptr);
  for (int to = 0; to < 75; ++to) EXPECT_EQ(f.neuron(1, to).net_input, f.neuron(1, to).bias) << to;
}

TEST_P(ForwardPass, NullInputsOnAFreshNetworkFireOnBiasesAlone) {
  TestNet f({3, 2, 2}, ACT_TANH, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  double outputs[2];
  NetExec(f.net, nullptr, outputs);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(f.neuron(1, i).net_input, f.neuron(1, i).bias);
}

TEST_P(ForwardPass, NullInputsAndNullOutputsReuseWhatTheNetworkHolds) {
  TestNet f({3, 4, 2}, ACT_SIGMOID, 5, GetParam());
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

TEST_P(ForwardPass, TouchesExactlyTheLayerSizesOfTheCallersArrays) {
  TestNet f({2, 3}, ACT_SIGMOID, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  const double inputs[] = {1.0, 2.0};
  double outputs[5] = {-7.0, -7.0, -7.0, -7.0, -7.0};
  NetExec(f.net, inputs, outputs);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outputs[i], f.neuron(1, i).output);
  EXPECT_EQ(outputs[3], -7.0);
  EXPECT_EQ(outputs[4], -7.0);
}

TEST_P(ForwardPass, InputsAndOutputsMayBeOneArray) {
  TestNet f({3, 2}, ACT_SIGMOID, 9, GetParam());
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

// The guards of the dispatch, each met on its own: the step does nothing.
TEST_P(ForwardPass, MissingPiecesAreSkipped) {
  TestNet f({2, 2}, ACT_SIGMOID, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  const KernelSet set = f.kernels();
  const std::vector<std::uint64_t> before = record_bits(*f.net);
  dispatch_forward(set, nullptr, &f.layer(0));
  dispatch_forward(set, &f.layer(1), nullptr);
  dispatch_forward(set, &f.layer(0), &f.layer(1));  // the output layer holds no weights
  dispatch_backward(set, nullptr, &f.layer(1));
  dispatch_backward(set, &f.layer(0), nullptr);
  dispatch_backward(set, &f.layer(1), &f.layer(0));
  dispatch_update(set, nullptr, &f.layer(0), 1.0, 1.0);
  dispatch_update(set, &f.layer(1), nullptr, 1.0, 1.0);
  dispatch_update(set, &f.layer(0), &f.layer(1), 1.0, 1.0);
  f.neuron(1, 0).delta = 1.0;
  Layer empty_previous = f.layer(0);
  empty_previous.neuron_count = 0;
  dispatch_update(set, &f.layer(1), &empty_previous, 1.0, 1.0);
  Layer no_neurons = f.layer(1);
  no_neurons.neurons = nullptr;
  dispatch_update(set, &no_neurons, &f.layer(0), 1.0, 1.0);
  f.neuron(1, 0).delta = 0.0;
  EXPECT_EQ(record_bits(*f.net), before);
}

// A layer behind one of no neurons sums no terms. 70 neurons reach the
// blocked path where the lane kernels have one.
TEST_P(ForwardPass, LayerBehindAnEmptyLayerFiresOnBiasesAlone) {
  TestNet f({2, 70}, ACT_TANH, 3, GetParam());
  ASSERT_NE(f.net, nullptr);
  Layer empty_previous = f.layer(0);
  empty_previous.neuron_count = 0;
  dispatch_forward(f.kernels(), &f.layer(1), &empty_previous);
  for (int to = 0; to < 70; ++to) {
    const Neuron& n = f.neuron(1, to);
    EXPECT_EQ(n.net_input, n.bias) << to;
    EXPECT_EQ(n.output, act_tanh(n.bias)) << to;
  }
}

// The input layer's biases and kinds take no part in any result.
TEST_P(ForwardPass, InputLayerBiasesAndKindsHaveNoEffect) {
  TestNet a({3, 4, 1}, {{1, 1, 1}, {1, 2, 3, 4}, {1}}, 3, GetParam());
  TestNet b({3, 4, 1}, {{0, 7, -2}, {1, 2, 3, 4}, {1}}, 3, GetParam());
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
    EXPECT_EQ(bits(NetTrain(a.net, inputs, &oa, targets)),
              bits(NetTrain(b.net, inputs, &ob, targets)));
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
TEST_P(ForwardPass, NeuronOfUnknownKindOutputsZero) {
  TestNet f({2, 2, 1}, {{1, 1}, {1, 0}, {99}}, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.5);
  const double inputs[] = {1.0, -1.0}, targets[] = {3.0};
  double output = -1.0;
  const double error = NetTrain(f.net, inputs, &output, targets);
  const Neuron& unknown = f.neuron(1, 1);
  EXPECT_EQ(unknown.net_input,
            (0.0 + f.layer(0).weights[1] * 1.0 + f.layer(0).weights[3] * -1.0) + unknown.bias);
  EXPECT_EQ(unknown.output, 0.0);
  EXPECT_EQ(unknown.delta, 0.0);
  EXPECT_EQ(output, 0.0);
  EXPECT_EQ(f.neuron(2, 0).delta, 0.0);
  EXPECT_EQ(error, 0.0);
}

TEST_P(TrainingStep, ErrorIsTheMeanOfSquaredDeltas) {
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
    TestNet f({1, static_cast<std::int32_t>(c.targets.size())}, ACT_SIGMOID, 1, GetParam());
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

TEST_P(TrainingStep, ErrorSquaresThroughPow) {
  TestNet f({1, 1}, ACT_SIGMOID, 1, GetParam());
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

TEST_P(TrainingStep, OutputsAliasingTargetsGiveZeroError) {
  TestNet f({2, 3}, ACT_TANH, 8, GetParam());
  ASSERT_NE(f.net, nullptr);
  const double inputs[] = {0.3, 0.9};
  double shared[] = {5.0, -5.0, 5.0};
  EXPECT_EQ(NetTrain(f.net, inputs, shared, shared), 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.neuron(1, i).delta, 0.0);
}

TEST_P(TrainingStep, ZeroRateAndMomentumMoveNothing) {
  TestNet f({2, 3, 2}, ACT_SIGMOID, 4, GetParam()), g({2, 3, 2}, ACT_SIGMOID, 4, GetParam());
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

// The bias update stands inside the loop over the previous layer's neurons:
// eleven sources move each bias eleven times. Nine neurons reach the lane
// kernels' chunked update, and eleven rows its blocks of 8, 2 and 1.
TEST_P(TrainingStep, BiasMovesOncePerPreviousNeuron) {
  TestNet f({11, 9}, ACT_SIGMOID, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  f.flatten(0.0, 0.0);
  NetSetRate(f.net, 0.5);
  std::vector<double> inputs(11);
  for (int k = 0; k < 11; ++k) inputs[k] = k - 5.0;
  const std::vector<double> targets(9, 1.5);  // delta (1.5 - 0.5) * 0.25
  NetTrain(f.net, inputs.data(), nullptr, targets.data());
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(f.neuron(1, j).delta, 0.25) << j;
    EXPECT_EQ(f.neuron(1, j).bias, 11 * 0.125) << j;
    EXPECT_EQ(f.neuron(1, j).bias_change, 0.125) << j;
    for (int k = 0; k < 11; ++k) {
      EXPECT_EQ(f.layer(0).weights[weight_index(f.layer(0), k, j)], 0.125 * inputs[k]) << k;
    }
  }
}

TEST_P(TrainingStep, BiasMomentumChainsWithinTheStep) {
  TestNet f({2, 9}, ACT_SIGMOID, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  f.flatten(0.0, 0.0);
  NetSetRate(f.net, 0.5);
  NetSetMomentum(f.net, 0.5);
  const double inputs[] = {1.0, 1.0};
  const std::vector<double> targets(9, 1.5);
  NetTrain(f.net, inputs, nullptr, targets.data());
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(f.neuron(1, j).bias, 0.3125) << j;  // 0.125, then 0.125 + 0.5 * 0.125
    EXPECT_EQ(f.neuron(1, j).bias_change, 0.1875) << j;
  }
}

TEST_P(TrainingStep, WeightMomentumCarriesTheLastChange) {
  TestNet f({1, 9}, ACT_SIGMOID, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  f.flatten(0.0, 0.0);
  f.neuron(0, 0).output = 0.5;
  for (int j = 0; j < 9; ++j) f.neuron(1, j).delta = 0.25;
  dispatch_update(f.kernels(), &f.layer(1), &f.layer(0), 0.5, 0.5);
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(f.layer(0).weights[j], 0.0625) << j;
    EXPECT_EQ(f.layer(0).weight_changes[j], 0.0625) << j;
  }
  dispatch_update(f.kernels(), &f.layer(1), &f.layer(0), 0.5, 0.5);
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(f.layer(0).weights[j], 0.0625 + 0.09375) << j;
    EXPECT_EQ(f.layer(0).weight_changes[j], 0.09375) << j;
  }
}

// Hidden deltas are formed from the weights as they stood before the step,
// each sum in ascending order of the following layer's neurons. Nine output
// neurons take the lane kernels' row tiles and a sweep of the update.
TEST_P(TrainingStep, HiddenDeltasUseTheWeightsBeforeTheStep) {
  TestNet f({2, 5, 9}, ACT_SIGMOID, 21, GetParam());
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.9);
  const double inputs[] = {0.5, -1.5};
  std::vector<double> targets(9);
  for (int k = 0; k < 9; ++k) targets[k] = k / 8.0;
  const std::vector<double> weights(f.layer(1).weights, f.layer(1).weights + 45);
  NetTrain(f.net, inputs, nullptr, targets.data());
  for (int i = 0; i < 5; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 9; ++k) sum = sum + weights[i * 9 + k] * f.neuron(2, k).delta;
    EXPECT_EQ(f.neuron(1, i).delta, act_sigmoid_derivative(f.neuron(1, i).net_input) * sum) << i;
  }
  EXPECT_NE(f.layer(1).weights[0], weights[0]);
}

// As the forward pass's sums: 2^53 + 1 + 1 + 1 - 2^53 is 0 only in ascending
// order, the order of the following layer's neurons. Nine rows reach the
// lane kernels' row tiles, five columns their pairs and the odd one.
TEST_P(TrainingStep, BackwardSumsRunInAscendingOrder) {
  TestNet f({1, 9, 5}, ACT_SOFTSIGN, 1, GetParam());
  ASSERT_NE(f.net, nullptr);
  const double row[] = {9007199254740992.0, 1.0, 1.0, 1.0, -9007199254740992.0};
  for (int i = 0; i < 9; ++i) {
    for (int k = 0; k < 5; ++k) f.layer(1).weights[i * 5 + k] = row[k];
    f.neuron(1, i).net_input = 1.0;
    f.neuron(1, i).output = act_softsign(1.0);
    f.neuron(1, i).delta = 5.0;
  }
  for (int k = 0; k < 5; ++k) f.neuron(2, k).delta = 1.0;
  dispatch_backward(f.kernels(), &f.layer(1), &f.layer(2));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f.neuron(1, i).delta, 0.0) << i;
}

TEST_P(TrainingStep, NullTargetsKeepTheLastDeltas) {
  TestNet f({2, 2, 1}, ACT_SIGMOID, 6, GetParam());
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.5);
  const double inputs[] = {1.0, 0.0}, target = 1.0;

  // Never trained with targets: the deltas and changes are 0.0 and nothing moves.
  const std::vector<std::uint64_t> fresh = record_bits(*f.net);
  EXPECT_EQ(NetTrain(f.net, nullptr, nullptr, nullptr), 0.0);
  NetExec(f.net, nullptr, nullptr);  // same pass as the call above made
  TestNet g({2, 2, 1}, ACT_SIGMOID, 6, GetParam());
  NetSetRate(g.net, 0.5);
  NetExec(g.net, nullptr, nullptr);
  EXPECT_EQ(record_bits(*f.net), record_bits(*g.net));
  EXPECT_NE(record_bits(*f.net), fresh);  // only by the pass's outputs and net inputs

  NetTrain(f.net, inputs, nullptr, &target);
  const double kept = f.neuron(2, 0).delta;
  ASSERT_NE(kept, 0.0);
  const double bias = f.neuron(2, 0).bias;
  EXPECT_EQ(NetTrain(f.net, inputs, nullptr, nullptr), 0.0);
  EXPECT_EQ(f.neuron(2, 0).delta, kept);
  const double once = (0.5 * kept) + (0.0 * f.neuron(2, 0).bias_change);
  EXPECT_EQ(f.neuron(2, 0).bias, once + (once + bias));
}

TEST_P(TrainingStep, NonFiniteValuesPassThrough) {
  TestNet f({2, 2, 1}, ACT_SIGMOID, 2, GetParam());
  ASSERT_NE(f.net, nullptr);
  NetSetRate(f.net, 0.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inputs[] = {nan, 1.0}, target = 1.0;
  double output = 0.0;
  EXPECT_TRUE(std::isnan(NetTrain(f.net, inputs, &output, &target)));
  EXPECT_TRUE(std::isnan(output));
  EXPECT_TRUE(std::isnan(f.layer(0).weights[0]));
}

TEST_P(TrainingStep, TypeChangesNoResult) {
  TestNet a({2, 3, 1}, ACT_TANH, 13, GetParam()), b({2, 3, 1}, ACT_TANH, 13, GetParam());
  ASSERT_NE(a.net, nullptr);
  ASSERT_NE(b.net, nullptr);
  NetSetType(b.net, 12345);
  for (Net* net : {a.net, b.net}) {
    NetSetRate(net, 0.2);
    NetSetMomentum(net, 0.7);
    const double inputs[] = {0.1, 0.9}, target = 0.3;
    for (int i = 0; i < 10; ++i) NetTrain(net, inputs, nullptr, &target);
  }
  NetSetType(b.net, 0);
  EXPECT_EQ(record_bits(*a.net), record_bits(*b.net));
}

// ½ Σ (target - output)² over the outputs of a run on inputs.
double half_squared_error(Net* net, const double* inputs, const std::vector<double>& targets) {
  std::vector<double> outputs(targets.size());
  NetExec(net, inputs, outputs.data());
  double sum = 0.0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    sum += 0.5 * (targets[i] - outputs[i]) * (targets[i] - outputs[i]);
  }
  return sum;
}

// At momentum 0 one step changes every weight by -rate times the gradient
// of ½ Σ (target - output)², here against a central difference. Biases are
// left out: they move once per previous neuron, not once per step.
TEST_P(TrainingStep, WeightChangesFollowTheErrorGradient) {
  TestNet f({3, 5, 4, 2}, {{1, 1, 1}, {1, 2, 3, 4, 5}, {2, 1, 5, 3}, {1, 4}}, 77, GetParam());
  ASSERT_NE(f.net, nullptr);
  const double rate = 0.5, h = 1e-6;
  NetSetRate(f.net, rate);
  const double inputs[] = {0.8, -0.6, 0.3};
  const std::vector<double> targets = {0.9, -0.4};
  std::vector<double> expected, before;
  for (int l = 0; l < f.last(); ++l) {
    Layer& layer = f.layer(l);
    for (int from = 0; from < layer.neuron_count; ++from) {
      for (int to = 0; to < layer.next_count; ++to) {
        double& w = layer.weights[weight_index(layer, from, to)];
        const double w0 = w;
        w = w0 + h;
        const double up = half_squared_error(f.net, inputs, targets);
        w = w0 - h;
        const double down = half_squared_error(f.net, inputs, targets);
        w = w0;
        expected.push_back(-rate * (up - down) / (2.0 * h));
        before.push_back(w0);
      }
    }
  }
  NetTrain(f.net, inputs, nullptr, targets.data());
  std::size_t n = 0;
  for (int l = 0; l < f.last(); ++l) {
    const Layer& layer = f.layer(l);
    for (int from = 0; from < layer.neuron_count; ++from) {
      for (int to = 0; to < layer.next_count; ++to, ++n) {
        const std::size_t x = weight_index(layer, from, to);
        const double change = layer.weight_changes[x];
        EXPECT_NEAR(change, expected[n], 1e-7 * std::fabs(expected[n]) + 1e-10)
            << "layer " << l << " weight " << from << "," << to;
        EXPECT_EQ(layer.weights[x], change + before[n]);
        EXPECT_NE(change, 0.0);
      }
    }
  }
  EXPECT_EQ(n, 3u * 5 + 5 * 4 + 4 * 2);
}

// Repeated steps make a small network learn XOR.
TEST_P(Learning, XorIsLearned) {
  TestNet f({2, 4, 1}, ACT_SIGMOID, 2026, GetParam());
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

INSTANTIATE_TEST_SUITE_P(Kernels, ForwardPass, ::testing::ValuesIn(kernel_sets()), KernelsName());
INSTANTIATE_TEST_SUITE_P(Kernels, TrainingStep, ::testing::ValuesIn(kernel_sets()), KernelsName());
INSTANTIATE_TEST_SUITE_P(Kernels, Learning, ::testing::ValuesIn(kernel_sets()), KernelsName());

}  // namespace
