/* Zembra for C++: zembra::Net owns one network of the C interface and
 * remembers the layer sizes and settings it was given, so that every array it
 * hands to the library is checked against them first. The C functions never
 * check lengths and never throw; this wrapper throws, before calling them:
 *   std::invalid_argument  a wrong length, a null array, a bad shape, outputs
 *                          that share memory with the targets
 *   std::length_error      a weight matrix of 2^31 entries or more
 *   std::bad_alloc         the library could not allocate the network
 *   std::logic_error       use of a moved-from Net
 * Header-only; C++17 or later.
 *
 * Seeded construction (zembra::Seed), save() and load() call the functions
 * of the second library, libzembra_ext (zembra_ext.h): a program that uses
 * them links it in place of libzembra. A program that does not use them may
 * link either. Never link both: each defines the eight functions.
 *
 * Arrays of doubles pass as views, which refer to the caller's memory and own
 * nothing; build them in the call that uses them:
 *   zembra::Values   inputs: a braced list, any contiguous container of double
 *                    (std::vector, std::array, a C array, std::span), or
 *                    zembra::Values(pointer, count)
 *   zembra::Targets  the same, named: train's targets
 *   zembra::Outputs  a writable container of double, or (pointer, count)
 * Targets and Outputs have explicit constructors only, so a call that passes
 * the targets where the inputs or the outputs belong does not compile. */
#ifndef ZEMBRA_HPP
#define ZEMBRA_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zembra.h"
#include "zembra_ext.h"

/* Lets Clang warn when a view outlives the braced list or temporary it was
 * made from. */
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define ZEMBRA_HPP_LIFETIMEBOUND [[clang::lifetimebound]]
#endif
#endif
#if !defined(ZEMBRA_HPP_LIFETIMEBOUND)
#define ZEMBRA_HPP_LIFETIMEBOUND
#endif

namespace zembra {

class Net;

namespace detail {

// A contiguous range whose elements are doubles as they are: std::data gives
// a pointer convertible to Pointer (no float or int ranges, no conversions).
template <class Range, class Pointer, class = void>
struct is_double_range : std::false_type {};
template <class Range, class Pointer>
struct is_double_range<Range, Pointer,
                       std::void_t<decltype(std::data(std::declval<Range&>())),
                                   decltype(std::size(std::declval<Range&>()))>>
    : std::is_convertible<decltype(std::data(std::declval<Range&>())), Pointer> {};

}  // namespace detail

/* A read-only view of doubles: the inputs of exec and train. */
class Values {
 public:
  constexpr Values(std::initializer_list<double> list ZEMBRA_HPP_LIFETIMEBOUND) noexcept
      : Values(list.begin(), list.size()) {}

  template <class Range,
            std::enable_if_t<detail::is_double_range<const Range, const double*>::value, int> = 0>
  constexpr Values(const Range& range ZEMBRA_HPP_LIFETIMEBOUND) noexcept
      : data_(std::data(range)), size_(std::size(range)) {}

  constexpr explicit Values(const double* data, std::size_t count) noexcept
      : data_(data), size_(count) {}

  constexpr const double* data() const noexcept { return data_; }
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const double* begin() const noexcept { return data_; }
  constexpr const double* end() const noexcept { return data_ + size_; }
  constexpr const double& operator[](std::size_t i) const noexcept { return data_[i]; }

 private:
  const double* data_;
  std::size_t size_;
};

/* The targets of one training step. Only Net reads them: a Targets is
 * neither a range nor convertible to Values, so it cannot stand in for the
 * inputs. */
class Targets {
 public:
  explicit Targets(std::initializer_list<double> list ZEMBRA_HPP_LIFETIMEBOUND) noexcept
      : values_(list) {}

  template <class Range,
            std::enable_if_t<detail::is_double_range<const Range, const double*>::value, int> = 0>
  explicit Targets(const Range& range ZEMBRA_HPP_LIFETIMEBOUND) noexcept : values_(range) {}

  explicit Targets(const double* data, std::size_t count) noexcept : values_(data, count) {}

 private:
  friend class Net;
  Values values_;
};

/* Where exec and train write the outputs: the caller's memory, so that
 * neither allocates. Only lvalue containers are taken, since results written
 * into a temporary would be lost. */
class Outputs {
 public:
  template <class Range, std::enable_if_t<detail::is_double_range<Range, double*>::value, int> = 0>
  explicit Outputs(Range& range) noexcept : data_(std::data(range)), size_(std::size(range)) {}

  explicit Outputs(double* data, std::size_t count) noexcept : data_(data), size_(count) {}

 private:
  friend class Net;
  double* data_;
  std::size_t size_;
};

/* The seed of a network made without the clock: one seed and one shape give
 * one network on every platform. Named at the call, so that it cannot be
 * taken for a size or a kind:
 *   zembra::Net net({2, 4, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID},
 *                   zembra::Seed(42)); */
struct Seed {
  constexpr explicit Seed(std::uint32_t seed) noexcept : value(seed) {}
  std::uint32_t value;
};

class Net {
 public:
  /* A network of sizes.size() layers (2 or more) of sizes[i] neurons (1 or
   * more), every neuron of layer i with the kind layer_kinds[i]
   * (ZEMBRA_ACT_SIGMOID and so on):
   *   zembra::Net net({2, 4, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID}); */
  Net(std::vector<std::int32_t> sizes, const std::vector<std::int32_t>& layer_kinds)
      : sizes_(std::move(sizes)) {
    check_layer_kinds(layer_kinds);
    adopt(::Net_new(layer_count(), sizes_.data(), layer_kinds.data()));
  }

  /* The same, with biases and weights drawn from seed instead of the clock
   * (libzembra_ext). */
  Net(std::vector<std::int32_t> sizes, const std::vector<std::int32_t>& layer_kinds, Seed seed)
      : sizes_(std::move(sizes)) {
    check_layer_kinds(layer_kinds);
    adopt(::Net_new_seeded(layer_count(), sizes_.data(), layer_kinds.data(), seed.value));
  }

  /* One kind per neuron, neuron_kinds[i][n] for neuron n of layer i, one
   * braced row per layer:
   *   zembra::Net net({2, 3}, {{0, 0}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_STEP}});
   * A braced list of rows always means this form; it is preferred over the
   * one above even where every row holds a single kind. */
  Net(std::vector<std::int32_t> sizes,
      std::initializer_list<std::initializer_list<std::int32_t>> neuron_kinds)
      : sizes_(std::move(sizes)) {
    adopt(::Net_new_ex(layer_count(), sizes_.data(), neuron_rows(neuron_kinds).data()));
  }

  /* The same, from rows built at run time. */
  Net(std::vector<std::int32_t> sizes, const std::vector<std::vector<std::int32_t>>& neuron_kinds)
      : sizes_(std::move(sizes)) {
    adopt(::Net_new_ex(layer_count(), sizes_.data(), neuron_rows(neuron_kinds).data()));
  }

  /* Both, from a seed (libzembra_ext). */
  Net(std::vector<std::int32_t> sizes,
      std::initializer_list<std::initializer_list<std::int32_t>> neuron_kinds, Seed seed)
      : sizes_(std::move(sizes)) {
    adopt(::Net_new_ex_seeded(layer_count(), sizes_.data(), neuron_rows(neuron_kinds).data(),
                              seed.value));
  }
  Net(std::vector<std::int32_t> sizes, const std::vector<std::vector<std::int32_t>>& neuron_kinds,
      Seed seed)
      : sizes_(std::move(sizes)) {
    adopt(::Net_new_ex_seeded(layer_count(), sizes_.data(), neuron_rows(neuron_kinds).data(),
                              seed.value));
  }

  /* The network that save() gave these bytes of, in this build or any other
   * (libzembra_ext); its shape and settings are read from them. Throws
   * std::invalid_argument for bytes that are not a whole saved network, and
   * when the library cannot allocate it. The bytes stay the caller's. */
  [[nodiscard]] static Net load(const void* bytes, std::size_t size) {
    // Shorter than a header and two sizes, or longer than a count can say:
    // refused without asking the library.
    constexpr std::size_t smallest = 48 + 2 * 4 + 8;
    const std::uint64_t count = size;  // wider than a 32-bit size_t, as wide as a 64-bit one
    ::Net* handle = size < smallest || count > static_cast<std::uint64_t>(INT64_MAX)
                        ? nullptr
                        : ::Net_load(bytes, static_cast<std::int64_t>(size));
    if (handle == nullptr) {
      throw std::invalid_argument(
          "zembra::Net::load: the bytes are not a whole saved network (or memory ran out)");
    }
    Net net;
    net.handle_ = handle;
    // The library checked every field; the header's layout is docs/format.md's.
    // The bytes are read again here, so the table of sizes is held to the
    // given size once more: bytes changed meanwhile are refused, never read
    // past their end.
    const auto* in = static_cast<const unsigned char*>(bytes);
    const std::uint32_t layers = load_u32(in + 12);
    if (layers < 2 || layers > (size - 48 - 8) / 4) {
      throw std::invalid_argument("zembra::Net::load: the bytes changed while they loaded");
    }
    net.sizes_.resize(layers);
    for (std::uint32_t l = 0; l < layers; ++l) {
      net.sizes_[l] = static_cast<std::int32_t>(load_u32(in + 48 + 4 * std::size_t{l}));
    }
    const std::uint64_t rate = load_u32(in + 24) | std::uint64_t{load_u32(in + 28)} << 32;
    const std::uint64_t momentum = load_u32(in + 32) | std::uint64_t{load_u32(in + 36)} << 32;
    std::memcpy(&net.rate_, &rate, sizeof rate);
    std::memcpy(&net.momentum_, &momentum, sizeof momentum);
    net.type_ = static_cast<std::int32_t>(load_u32(in + 40));
    return net;
  }

  /* From a contiguous container of bytes: std::vector<unsigned char>,
   * std::string, std::array, std::span of std::byte (C++20) and the like. */
  template <class Range,
            std::enable_if_t<sizeof(*std::data(std::declval<const Range&>())) == 1, int> = 0>
  [[nodiscard]] static Net load(const Range& bytes) {
    return load(static_cast<const void*>(std::data(bytes)), std::size(bytes));
  }

  ~Net() { ::Net_free(handle_); }

  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  /* The moved-from Net owns nothing; only destruction, assignment and the
   * observers below remain allowed on it, which report an empty shape and
   * the settings of a new network. */
  Net(Net&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)),
        sizes_(std::exchange(other.sizes_, {})),
        rate_(std::exchange(other.rate_, 0.0)),
        momentum_(std::exchange(other.momentum_, 0.0)),
        type_(std::exchange(other.type_, 0)) {}

  Net& operator=(Net&& other) noexcept {
    if (this != &other) {
      ::Net_free(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
      sizes_ = std::exchange(other.sizes_, {});
      rate_ = std::exchange(other.rate_, 0.0);
      momentum_ = std::exchange(other.momentum_, 0.0);
      type_ = std::exchange(other.type_, 0);
    }
    return *this;
  }

  explicit operator bool() const noexcept { return handle_ != nullptr; }

  /* The C handle, for calls the wrapper does not offer; still owned here.
   * Settings changed through it are not seen by rate(), momentum() and
   * type(). */
  ::Net* handle() const noexcept { return handle_; }

  const std::vector<std::int32_t>& sizes() const noexcept { return sizes_; }
  std::size_t input_size() const noexcept { return sizes_.empty() ? 0 : layer_size(0); }
  std::size_t output_size() const noexcept {
    return sizes_.empty() ? 0 : layer_size(sizes_.size() - 1);
  }

  /* The settings as last set here (0.0, 0.0 and 0 on a new network). The
   * library stores any value as given, and so does the wrapper. */
  void set_rate(double rate) {
    ::NetSetRate(live("set_rate"), rate);
    rate_ = rate;
  }
  void set_momentum(double momentum) {
    ::NetSetMomentum(live("set_momentum"), momentum);
    momentum_ = momentum;
  }
  void set_type(std::int32_t type) {
    ::NetSetType(live("set_type"), type);
    type_ = type;
  }
  double rate() const noexcept { return rate_; }
  double momentum() const noexcept { return momentum_; }
  std::int32_t type() const noexcept { return type_; }

  /* Runs the network on input_size() inputs and returns its output_size()
   * outputs. */
  [[nodiscard]] std::vector<double> exec(Values inputs) {
    std::vector<double> outputs(output_size());
    exec(inputs, Outputs(outputs));
    return outputs;
  }

  /* The same into the caller's outputs, allocating nothing. The two may be
   * the same memory. */
  void exec(Values inputs, Outputs outputs) {
    ::Net* net = live("exec");
    check_array("exec", "inputs", inputs.data(), inputs.size(), input_size());
    check_array("exec", "outputs", outputs.data_, outputs.size_, output_size());
    ::NetExec(net, inputs.data(), outputs.data_);
  }

  /* The network's whole state as bytes (libzembra_ext): its shape, kinds,
   * settings and every value, so that load() gives a network whose every
   * later call gives the same bits as this one's would. The format is one
   * for every platform and build (docs/format.md). */
  [[nodiscard]] std::vector<unsigned char> save() const {
    ::Net* net = live("save");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(::NetSave(net, nullptr, 0)));
    ::NetSave(net, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
  }

  /* One training step towards the targets with the rate and momentum set;
   * returns the error figure, the mean of the squared output deltas.
   * Allocates nothing. The arguments come in the order of NetTrain, and
   * Targets and Outputs must be named at the call, so that a swap fails to
   * compile rather than train on the wrong arrays:
   *   net.train(inputs, zembra::Targets{1.0});
   *   net.train(inputs, zembra::Outputs(answer), zembra::Targets(targets)); */
  double train(Values inputs, Targets targets) { return step(inputs, nullptr, targets); }

  /* The same, and the outputs get the network's answer from before the step.
   * They must not share memory with the targets, which the library would
   * overwrite before reading them. */
  double train(Values inputs, Outputs outputs, Targets targets) {
    return step(inputs, &outputs, targets);
  }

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

  Net() = default;

  static std::uint32_t load_u32(const unsigned char* at) noexcept {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
  }

  void check_layer_kinds(const std::vector<std::int32_t>& layer_kinds) const {
    check_shape();
    if (layer_kinds.size() != sizes_.size()) {
      throw std::invalid_argument("zembra::Net: " + std::to_string(layer_kinds.size()) +
                                  " layer kinds for " + std::to_string(sizes_.size()) + " layers");
    }
  }

  // Each creator is called in the constructor that uses it, so that a
  // program using none of libzembra_ext's refers to none of its functions.
  void adopt(::Net* handle) {
    if (handle == nullptr) throw std::bad_alloc();
    handle_ = handle;
  }

  // The rows' pointers, after checking the shape and each row's length.
  template <class Rows>
  std::vector<const std::int32_t*> neuron_rows(const Rows& neuron_kinds) const {
    check_shape();
    if (neuron_kinds.size() != sizes_.size()) {
      throw std::invalid_argument("zembra::Net: neuron kinds for " +
                                  std::to_string(neuron_kinds.size()) + " layers, not " +
                                  std::to_string(sizes_.size()));
    }
    std::vector<const std::int32_t*> rows;
    rows.reserve(sizes_.size());
    for (const auto& row : neuron_kinds) {
      const std::size_t i = rows.size();
      if (row.size() != layer_size(i)) {
        throw std::invalid_argument("zembra::Net: " + std::to_string(row.size()) +
                                    " neuron kinds for layer " + std::to_string(i) + " of " +
                                    std::to_string(sizes_[i]) + " neurons");
      }
      rows.push_back(std::data(row));
    }
    return rows;
  }

  // Without outputs the library leaves its answer in the network.
  double step(Values inputs, const Outputs* outputs, Targets targets) {
    ::Net* net = live("train");
    const Values goal = targets.values_;
    check_array("train", "inputs", inputs.data(), inputs.size(), input_size());
    check_array("train", "targets", goal.data(), goal.size(), output_size());
    if (outputs == nullptr) return ::NetTrain(net, inputs.data(), nullptr, goal.data());
    check_array("train", "outputs", outputs->data_, outputs->size_, output_size());
    if (overlap(outputs->data_, outputs->size_, goal.data(), goal.size())) {
      throw std::invalid_argument("zembra::Net::train: outputs share memory with the targets");
    }
    return ::NetTrain(net, inputs.data(), outputs->data_, goal.data());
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

  // std::less gives a total order even on pointers into different arrays.
  static bool overlap(const double* a, std::size_t a_count, const double* b, std::size_t b_count) {
    const std::less<const double*> before;
    return before(a, b + b_count) && before(b, a + a_count);
  }

  ::Net* handle_ = nullptr;
  std::vector<std::int32_t> sizes_;
  double rate_ = 0.0;
  double momentum_ = 0.0;
  std::int32_t type_ = 0;
};

}  // namespace zembra

#undef ZEMBRA_HPP_LIFETIMEBOUND

#endif /* ZEMBRA_HPP */
