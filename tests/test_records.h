// Reading a network's records in tests: the bits of a double, and one walk
// over everything a network holds, for comparing two networks or a network
// with itself later. Needs no test framework.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "network/layout.h"
#include "network/records.h"

inline std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The same bits, except that any two NaNs match: IEEE 754 leaves open which
// operand's NaN an operation passes on, and compilers swap the operands of
// additions and multiplications at will, in the reference loops too.
inline bool same_bits(double a, double b) {
  return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

// One entry of a network's records: where it sits and what it holds. Doubles
// keep their bits; counts, kinds and function pointers their values.
struct RecordEntry {
  std::int32_t layer;
  std::int32_t index;  // neuron, or -1 for the layer itself
  std::int32_t to;     // the other end of a weight, else -1
  const char* field;
  bool is_double;
  std::uint64_t word;
};

inline std::string describe(const RecordEntry& e) {
  std::ostringstream where;
  if (e.layer < 0) return std::string("net ") + e.field;
  where << "layer " << e.layer;
  if (e.to >= 0) {
    where << " weight " << e.index << "," << e.to;
  } else if (e.index >= 0) {
    where << " neuron " << e.index;
  }
  where << " " << e.field;
  return where.str();
}

// Everything the records of net hold: the settings, then in layer order each
// layer's shape, each neuron's values, functions and kind, and every entry of
// both matrices, the padding after each row included.
inline std::vector<RecordEntry> record_entries(const Net& net) {
  std::vector<RecordEntry> out;
  auto number = [&](std::int32_t l, std::int32_t i, const char* field, std::uint64_t value) {
    out.push_back({l, i, -1, field, false, value});
  };
  auto real = [&](std::int32_t l, std::int32_t i, std::int32_t to, const char* field, double v) {
    out.push_back({l, i, to, field, true, bits(v)});
  };
  auto address = [](zembra::ActivationFn fn) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(fn));
  };
  // The settings, but not the kernels: twins on different kernel sets must
  // hold the same values.
  real(-1, -1, -1, "rate", net.rate);
  real(-1, -1, -1, "momentum", net.momentum);
  number(-1, -1, "type", static_cast<std::uint64_t>(static_cast<std::uint32_t>(net.type)));
  number(-1, -1, "layer_count", static_cast<std::uint64_t>(net.layer_count));
  for (std::int32_t l = 0; l < net.layer_count; ++l) {
    const zembra::Layer* layer = net.layers[l];
    number(l, -1, "present", layer != nullptr);
    if (layer == nullptr) continue;
    number(l, -1, "neuron_count", static_cast<std::uint64_t>(layer->neuron_count));
    number(l, -1, "next_count", static_cast<std::uint64_t>(layer->next_count));
    number(l, -1, "row_padding", static_cast<std::uint64_t>(layer->row_padding));
    for (std::int32_t i = 0; i < layer->neuron_count; ++i) {
      const zembra::Neuron& n = layer->neurons[i];
      real(l, i, -1, "bias", n.bias);
      real(l, i, -1, "bias_change", n.bias_change);
      real(l, i, -1, "output", n.output);
      real(l, i, -1, "delta", n.delta);
      real(l, i, -1, "net_input", n.net_input);
      number(l, i, "activate", address(n.activate));
      number(l, i, "derivative", address(n.derivative));
      number(l, i, "kind", static_cast<std::uint64_t>(n.kind));
    }
    number(l, -1, "matrices", layer->weights != nullptr);
    if (layer->weights == nullptr) continue;
    const auto row = static_cast<std::int32_t>(zembra::row_stride(*layer, layer->next_count));
    for (std::int32_t from = 0; from < layer->neuron_count; ++from) {
      for (std::int32_t to = 0; to < row; ++to) {
        const std::size_t x = static_cast<std::size_t>(from) * row + to;
        real(l, from, to, "weight", layer->weights[x]);
        real(l, from, to, "weight_change", layer->weight_changes[x]);
      }
    }
  }
  return out;
}

// The bits of every entry, for comparing a network with itself or a twin.
inline std::vector<std::uint64_t> record_bits(const Net& net) {
  std::vector<std::uint64_t> out;
  for (const RecordEntry& e : record_entries(net)) out.push_back(e.word);
  return out;
}

// Where the records of a and b first differ (NaNs matching NaNs), or "".
inline std::string first_difference(const Net& a, const Net& b) {
  const std::vector<RecordEntry> x = record_entries(a), y = record_entries(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const bool differ = x[i].layer != y[i].layer || x[i].index != y[i].index ||
                        x[i].to != y[i].to || std::strcmp(x[i].field, y[i].field) != 0 ||
                        (x[i].is_double ? !same_bits(std::bit_cast<double>(x[i].word),
                                                     std::bit_cast<double>(y[i].word))
                                        : x[i].word != y[i].word);
    if (differ) return describe(x[i]);
  }
  if (x.size() != y.size()) return "the number of entries";
  return "";
}

// The same values in every neuron and matrix entry, compared as bytes:
// cheaper than a walk over every entry on the widest shapes, for runs that
// make no NaNs.
inline bool same_values(const Net& a, const Net& b) {
  for (std::int32_t l = 0; l < a.layer_count; ++l) {
    const zembra::Layer& x = *a.layers[l];
    const zembra::Layer& y = *b.layers[l];
    for (std::int32_t i = 0; i < x.neuron_count; ++i) {
      const zembra::Neuron& n = x.neurons[i];
      const zembra::Neuron& m = y.neurons[i];
      const double first[] = {n.bias, n.bias_change, n.output, n.delta, n.net_input};
      const double second[] = {m.bias, m.bias_change, m.output, m.delta, m.net_input};
      if (std::memcmp(first, second, sizeof first) != 0) return false;
    }
    if (x.weights == nullptr) continue;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(x.neuron_count) *
                              zembra::row_stride(x, x.next_count);
    if (std::memcmp(x.weights, y.weights, bytes) != 0) return false;
    if (std::memcmp(x.weight_changes, y.weight_changes, bytes) != 0) return false;
  }
  return true;
}
