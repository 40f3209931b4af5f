/* Zembra for C++: zembra::Net owns one network of the C interface and
 * remembers the layer sizes it was built with, so that every array it hands
 * to the library is checked against them first. The C functions never check
 * lengths and never throw; this wrapper throws, before calling them:
 *   std::invalid_argument  a wrong length, a null array, a bad shape
 *   std::length_error      a weight matrix of 2^31 entries or more
 *   std::bad_alloc         the library could not allocate the network
 *   std::logic_error       use of a moved-from Net
 * Header-only; C++17 or later. Where <span> exists (C++20), arrays are taken
 * as std::span; pointer and size overloads work everywhere. */
#ifndef ZEMBRA_HPP
#define ZEMBRA_HPP

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if defined(__has_include)
#if __has_include(<version>)
#include <version>
#endif
#endif
#if defined(__cpp_lib_span) && __cpp_lib_span >= 202002L
#include <span>
#define ZEMBRA_HPP_SPAN 1
#endif

#include "zembra.h"

namespace zembra {

/* What one training step gives: the outputs before the step's changes and
 * the error figure, the mean of the squared output deltas. */
struct TrainResult {
  std::vector<double> outputs;
  double error;
};

class Net {
 public:
  /* A network of sizes.size() layers (2 or more) of sizes[i] neurons (1 or
   * more), every neuron of layer i with the kind layer_kinds[i]
   * (ZEMBRA_ACT_SIGMOID and so on). */
  Net(std::vector<std::int32_t> sizes, const std::vector<std::int32_t>& layer_kinds)
      : sizes_(std::move(sizes)) {
    check_shape();
    if (layer_kinds.size() != sizes_.size()) {
      throw std::invalid_argument("zembra::Net: " + std::to_string(layer_kinds.size()) +
                                  " layer kinds for " + std::to_string(sizes_.size()) + " layers");
    }
    handle_ = ::Net_new(layer_count(), sizes_.data(), layer_kinds.data());
    if (handle_ == nullptr) throw std::bad_alloc();
  }

  /* As above, with one kind per neuron: neuron_kinds[i][n] for neuron n of
   * layer i. */
  Net(std::vector<std::int32_t> sizes, const std::vector<std::vector<std::int32_t>>& neuron_kinds)
      : sizes_(std::move(sizes)) {
    check_shape();
    if (neuron_kinds.size() != sizes_.size()) {
      throw std::invalid_argument("zembra::Net: neuron kinds for " +
                                  std::to_string(neuron_kinds.size()) + " layers, not " +
                                  std::to_string(sizes_.size()));
    }
    std::vector<const std::int32_t*> rows(sizes_.size());
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
      if (neuron_kinds[i].size() != static_cast<std::size_t>(sizes_[i])) {
        throw std::invalid_argument("zembra::Net: " + std::to_string(neuron_kinds[i].size()) +
                                    " neuron kinds for layer " + std::to_string(i) + " of " +
                                    std::to_string(sizes_[i]) + " neurons");
      }
      rows[i] = neuron_kinds[i].data();
    }
    handle_ = ::Net_new_ex(layer_count(), sizes_.data(), rows.data());
    if (handle_ == nullptr) throw std::bad_alloc();
  }

  ~Net() { ::Net_free(handle_); }

  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  /* The moved-from Net owns nothing; only destruction, assignment and the
   * observers below remain allowed on it. */
  Net(Net&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), sizes_(std::move(other.sizes_)) {
    other.sizes_.clear();
  }

  Net& operator=(Net&& other) noexcept {
    if (this != &other) {
      ::Net_free(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
      sizes_ = std::move(other.sizes_);
      other.sizes_.clear();
    }
    return *this;
  }

  explicit operator bool() const noexcept { return handle_ != nullptr; }

  /* The C handle, for calls the wrapper does not offer; still owned here. */
  ::Net* handle() const noexcept { return handle_; }

  const std::vector<std::int32_t>& sizes() const noexcept { return sizes_; }
  std::size_t input_size() const noexcept { return sizes_.empty() ? 0 : layer_size(0); }
  std::size_t output_size() const noexcept {
    return sizes_.empty() ? 0 : layer_size(sizes_.size() - 1);
  }

  void set_rate(double rate) { ::NetSetRate(live("set_rate"), rate); }
  void set_momentum(double momentum) { ::NetSetMomentum(live("set_momentum"), momentum); }
  void set_type(std::int32_t type) { ::NetSetType(live("set_type"), type); }

  /* Runs the network: input_size() inputs in, output_size() outputs out. */
  void exec(const double* inputs, std::size_t input_count, double* outputs,
            std::size_t output_count) {
    ::Net* net = live("exec");
    check_array("exec", "inputs", inputs, input_count, input_size());
    check_array("exec", "outputs", outputs, output_count, output_size());
    ::NetExec(net, inputs, outputs);
  }

  std::vector<double> exec(const double* inputs, std::size_t input_count) {
    std::vector<double> outputs(output_size());
    exec(inputs, input_count, outputs.data(), outputs.size());
    return outputs;
  }

  /* One training step towards targets (output_size() of them) with the rate
   * and momentum set; outputs get the answer from before the step. Returns
   * the error figure. targets must not share memory with outputs. */
  double train(const double* inputs, std::size_t input_count, const double* targets,
               std::size_t target_count, double* outputs, std::size_t output_count) {
    ::Net* net = live("train");
    check_array("train", "inputs", inputs, input_count, input_size());
    check_array("train", "targets", targets, target_count, output_size());
    check_array("train", "outputs", outputs, output_count, output_size());
    return ::NetTrain(net, inputs, outputs, targets);
  }

  TrainResult train(const double* inputs, std::size_t input_count, const double* targets,
                    std::size_t target_count) {
    TrainResult result{std::vector<double>(output_size()), 0.0};
    result.error = train(inputs, input_count, targets, target_count, result.outputs.data(),
                         result.outputs.size());
    return result;
  }

#if defined(ZEMBRA_HPP_SPAN)
  void exec(std::span<const double> inputs, std::span<double> outputs) {
    exec(inputs.data(), inputs.size(), outputs.data(), outputs.size());
  }

  std::vector<double> exec(std::span<const double> inputs) {
    return exec(inputs.data(), inputs.size());
  }

  double train(std::span<const double> inputs, std::span<const double> targets,
               std::span<double> outputs) {
    return train(inputs.data(), inputs.size(), targets.data(), targets.size(), outputs.data(),
                 outputs.size());
  }

  TrainResult train(std::span<const double> inputs, std::span<const double> targets) {
    return train(inputs.data(), inputs.size(), targets.data(), targets.size());
  }
#endif

 private:
  // A matrix must stay indexable with the library's 32-bit counts.
  static constexpr std::int64_t matrix_limit = std::int64_t{1} << 31;

  std::int32_t layer_count() const noexcept { return static_cast<std::int32_t>(sizes_.size()); }
  std::size_t layer_size(std::size_t layer) const noexcept {
    return static_cast<std::size_t>(sizes_[layer]);
  }

  void check_shape() const {
    if (sizes_.size() < 2 || sizes_.size() > static_cast<std::size_t>(INT32_MAX)) {
      throw std::invalid_argument("zembra::Net: " + std::to_string(sizes_.size()) +
                                  " layers; a network needs 2 or more");
    }
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
      if (sizes_[i] < 1) {
        throw std::invalid_argument("zembra::Net: layer " + std::to_string(i) + " has " +
                                    std::to_string(sizes_[i]) + " neurons; 1 or more needed");
      }
      if (i + 1 < sizes_.size() && std::int64_t{sizes_[i]} * sizes_[i + 1] >= matrix_limit) {
        throw std::length_error("zembra::Net: the weights between layers " + std::to_string(i) +
                                " and " + std::to_string(i + 1) +
                                " would need 2^31 entries or more");
      }
    }
  }

  ::Net* live(const char* operation) const {
    if (handle_ == nullptr) {
      throw std::logic_error(std::string("zembra::Net::") + operation +
                             ": the network was moved from");
    }
    return handle_;
  }

  static void check_array(const char* operation, const char* name, const void* data,
                          std::size_t count, std::size_t expected) {
    if (count != expected) {
      throw std::invalid_argument(std::string("zembra::Net::") + operation + ": " +
                                  std::to_string(count) + " " + name + " given, " +
                                  std::to_string(expected) + " expected");
    }
    if (data == nullptr) {
      throw std::invalid_argument(std::string("zembra::Net::") + operation + ": " + name +
                                  " is null");
    }
  }

  ::Net* handle_ = nullptr;
  std::vector<std::int32_t> sizes_;
};

}  // namespace zembra

#endif /* ZEMBRA_HPP */
