#include "eigen_net.h"

#include <Eigen/Dense>
#include <cstddef>

namespace {

struct Layer {
  // count x previous count, column k = the weights that leave source neuron
  // k: the layout of Zembra's rows, and the column order Eigen stores.
  Eigen::MatrixXd weights, changes;
  Eigen::VectorXd bias, bias_change, net_input, output, slope, delta, rate_delta;
};

void sigmoid_slope(Layer& layer) {
  layer.slope.array() = (1.0 + (-layer.net_input.array()).exp()).inverse();
  layer.slope.array() = (1.0 - layer.slope.array()) * layer.slope.array();
}

}  // namespace

struct EigenNet {
  std::vector<Layer> layers;  // layers[0] holds only the inputs, as outputs
  double rate, momentum;
};

EigenNet* eigen_net_new(const std::vector<std::int32_t>& sizes, const PlainNet* initial,
                        double rate, double momentum) {
  auto* net = new EigenNet{std::vector<Layer>(sizes.size()), rate, momentum};
  net->layers[0].output = Eigen::VectorXd::Zero(sizes[0]);
  for (std::size_t l = 1; l < sizes.size(); ++l) {
    Layer& layer = net->layers[l];
    const Eigen::Index n = sizes[l], p = sizes[l - 1];
    layer.weights = Eigen::MatrixXd::Zero(n, p);
    layer.changes = Eigen::MatrixXd::Zero(n, p);
    layer.bias = Eigen::VectorXd::Zero(n);
    if (initial != nullptr) {
      layer.weights =
          Eigen::Map<const Eigen::MatrixXd>(initial->layers[l - 1].weights.data(), n, p);
      layer.bias = Eigen::Map<const Eigen::VectorXd>(initial->layers[l].bias.data(), n);
    }
    layer.bias_change = Eigen::VectorXd::Zero(n);
    layer.net_input = layer.output = layer.slope = layer.delta = layer.rate_delta =
        Eigen::VectorXd::Zero(n);
  }
  return net;
}

void eigen_net_free(EigenNet* net) { delete net; }

namespace {

void forward(EigenNet& net, const double* inputs) {
  net.layers[0].output = Eigen::Map<const Eigen::VectorXd>(inputs, net.layers[0].output.size());
  for (std::size_t l = 1; l < net.layers.size(); ++l) {
    Layer& layer = net.layers[l];
    layer.net_input.noalias() = layer.weights * net.layers[l - 1].output;
    layer.net_input += layer.bias;
    layer.output.array() = (1.0 + (-layer.net_input.array()).exp()).inverse();
  }
}

void copy_outputs(const EigenNet& net, double* outputs) {
  Eigen::Map<Eigen::VectorXd>(outputs, net.layers.back().output.size()) = net.layers.back().output;
}

}  // namespace

void eigen_net_exec(EigenNet* net, const double* inputs, double* outputs) {
  forward(*net, inputs);
  copy_outputs(*net, outputs);
}

double eigen_net_train(EigenNet* net, const double* inputs, double* outputs,
                       const double* targets) {
  forward(*net, inputs);
  copy_outputs(*net, outputs);
  std::vector<Layer>& layers = net->layers;
  Layer& last = layers.back();
  // The slope from the net input, as Zembra's derivative computes it, rather
  // than from the stored output: the same work, one more exp per neuron.
  sigmoid_slope(last);
  last.delta.array() =
      (Eigen::Map<const Eigen::ArrayXd>(targets, last.output.size()) - last.output.array()) *
      last.slope.array();
  const double error = last.delta.squaredNorm() / static_cast<double>(last.delta.size());

  for (std::size_t l = layers.size() - 2; l >= 1; --l) {
    Layer& layer = layers[l];
    layer.delta.noalias() = layers[l + 1].weights.transpose() * layers[l + 1].delta;
    sigmoid_slope(layer);
    layer.delta.array() *= layer.slope.array();
  }

  const double rate = net->rate, momentum = net->momentum;
  for (std::size_t l = 1; l < layers.size(); ++l) {
    Layer& layer = layers[l];
    const Eigen::VectorXd& source = layers[l - 1].output;
    layer.rate_delta = rate * layer.delta;
    // Column by column, so that each column of weights and changes is read
    // and written once while it is in the cache. The biases move once for
    // every source neuron, each time with momentum, as Zembra's do.
    for (Eigen::Index from = 0; from < source.size(); ++from) {
      layer.bias_change = layer.rate_delta + momentum * layer.bias_change;
      layer.bias += layer.bias_change;
      layer.changes.col(from) =
          layer.rate_delta * source[from] + momentum * layer.changes.col(from);
      layer.weights.col(from) += layer.changes.col(from);
    }
  }
  return error;
}

const char* eigen_version() {
#define ZEMBRA_BENCH_STRING(x) #x
#define ZEMBRA_BENCH_VERSION(a, b, c) \
  ZEMBRA_BENCH_STRING(a) "." ZEMBRA_BENCH_STRING(b) "." ZEMBRA_BENCH_STRING(c)
  return ZEMBRA_BENCH_VERSION(EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION);
}
