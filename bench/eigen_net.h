// The benchmark's network as a user would write it with Eigen 3: one matrix
// per layer, matrix-vector products for the forward pass and the deltas, and
// the same incremental step with momentum. Built with -O3 -march=native and
// contraction into fused multiply-adds, and Eigen's products and exp reorder
// sums and approximate, so its results are close to Zembra's, not equal.
#pragma once

#include <cstdint>
#include <vector>

#include "plain_net.h"

struct EigenNet;

// Starts from the biases and weights of `initial`, or zeros without one.
EigenNet* eigen_net_new(const std::vector<std::int32_t>& sizes, const PlainNet* initial,
                        double rate, double momentum);
void eigen_net_free(EigenNet* net);
void eigen_net_exec(EigenNet* net, const double* inputs, double* outputs);
double eigen_net_train(EigenNet* net, const double* inputs, double* outputs, const double* targets);
// Eigen's version, for the machine line.
const char* eigen_version();
