// The update's two moves, scalar, as the reference loops and every kernel
// make them: each change formed in full, then added to the old value, which
// it replaces as the last change. The lane kernels' vector forms
// (chain_move, weights_move in lanes/lane_chains.h) are these lane by
// lane.
#pragma once

namespace zembra {

// One move of a bias: rate × delta, plus momentum times its last change.
inline void bias_move(double rate_delta, double momentum, double& bias, double& bias_change) {
  const double bias_step = rate_delta + (momentum * bias_change);
  bias = bias_step + bias;
  bias_change = bias_step;
}

// One move of a weight: rate × delta times the source's output, plus
// momentum times its last change.
inline void weight_move(double& weight, double& change, double rate_delta, double source,
                        double momentum) {
  const double weight_step = (rate_delta * source) + (momentum * change);
  weight = weight_step + weight;
  change = weight_step;
}

}  // namespace zembra
