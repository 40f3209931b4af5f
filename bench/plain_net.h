// The benchmark's network in plain loops: the initial values that Zembra
// draws from a known seed, and the forward pass and training step written
// out as the arithmetic is defined (sums one term at a time in ascending
// order, squares through pow, sigmoid everywhere). Zembra's results must
// equal these bit for bit; the peers start from the same initial values.
#pragma once

#include <cstdint>
#include <vector>

struct PlainLayer {
  std::int32_t count = 0;
  std::vector<double> bias, bias_change, net_input, output, delta;
  // count x (next layer's count), row = source neuron; empty in the last layer.
  std::vector<double> weights, changes;
};

struct PlainNet {
  std::vector<PlainLayer> layers;
};

// The network that Zembra creates from these sizes when its clock reads `seed`.
PlainNet plain_new(const std::vector<std::int32_t>& sizes, std::uint32_t seed);

void plain_exec(PlainNet& net, const double* inputs, double* outputs);

// Returns the error figure; `outputs` gets the outputs before the update.
double plain_train(PlainNet& net, const double* inputs, double* outputs, const double* targets,
                   double rate, double momentum);
