// Differential libFuzzer target: builds one network from the bytes, once for
// the reference loops and once for every other kernel set this CPU runs (the
// lane kernels it has, and the tiny set whatever the width), all from the
// same seed, and drives every copy through the same calls. Every output,
// every error figure and every value in the records must be the same bytes
// as the reference loops give, after every call; any two NaNs match, since
// which operand's NaN an operation passes on is left open.
//
// Byte format, read from the front; a string that runs out reads as zeros:
//   layers     2 + byte % 4, so 2 to 5
//   sizes      per layer a byte: below 192, 1 + byte % 40; below 224, with
//              the next byte, one of the widths at the edges that tuning.h
//              sets, and from 208 the layer before resized so that their
//              matrix is the last short one (even) or the first too long to
//              be short (odd), unless the matrix before it would then grow
//              past four short ones; else with the next byte, 1 + a 13-bit
//              number % 320, so up to 320 neurons
//   kinds      a byte: even, one kind per layer (Net_create), one byte each;
//              odd, one kind per neuron (Net_create_ex), one byte each. Each
//              kind byte gives -1 + byte % 9: unknown kinds, 0 and 7 included
//   seed       the seam's seed
//   rate       a double; momentum a double
//   calls      the rest: an operation byte (see run_call), then the values
//              of the call's arrays, each a double.
// A double is a byte indexing a table of awkward values (NaN, infinities,
// subnormals, -0.0, huge and tiny values), or 0xFF and eight raw bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../test_records.h"
#include "../test_resources.h"
#include "fuzz_input.h"
#include "network/layout.h"
#include "network/network.h"
#include "propagation/kernel_choice.h"
#include "propagation/tuning.h"
#include "zembra.h"

namespace {

namespace tuning = zembra::tuning;

// One copy of the network with its own arrays: inputs, outputs, targets and
// one array as long as the longest of them, for calls that alias them.
struct Copy {
  TestResources seam;
  Net* net = nullptr;
  std::size_t first = 0, last = 0, both = 0;
  std::unique_ptr<Block> inputs, outputs, targets, shared;

  Copy() = default;
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;
  ~Copy() {
    zembra::Net_release(net, seam.resources());
    check(seam.outstanding() == 0 && seam.foreign_releases == 0);
  }

  double* in() { return inputs->as<double>(); }
  double* out() { return outputs->as<double>(); }
  double* goal() { return targets->as<double>(); }
  double* one() { return shared->as<double>(); }
};

bool same_doubles(const double* a, const double* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

// Every value a step or a pass writes, in every neuron and matrix entry
// (padding included), the same bits in both. The rest of the records (counts,
// kinds, functions) no call changes, and first_difference compares them once,
// after creation.
bool same_records(const Net& a, const Net& b) {
  for (std::int32_t l = 0; l < a.layer_count; ++l) {
    const zembra::Layer& x = *a.layers[l];
    const zembra::Layer& y = *b.layers[l];
    for (std::int32_t i = 0; i < x.neuron_count; ++i) {
      const zembra::Neuron& n = x.neurons[i];
      const zembra::Neuron& m = y.neurons[i];
      if (!same_bits(n.bias, m.bias) || !same_bits(n.bias_change, m.bias_change) ||
          !same_bits(n.output, m.output) || !same_bits(n.delta, m.delta) ||
          !same_bits(n.net_input, m.net_input)) {
        return false;
      }
    }
    if (x.weights == nullptr) continue;
    const std::size_t count =
        static_cast<std::size_t>(x.neuron_count) * zembra::row_stride(x, x.next_count);
    if (!same_doubles(x.weights, y.weights, count) ||
        !same_doubles(x.weight_changes, y.weight_changes, count)) {
      return false;
    }
  }
  return true;
}

// One call on a copy, the operation's arrays filled beforehand alike in
// every copy. Returns the error figure, or 0.0 for a run.
double perform(Copy& c, std::uint8_t operation) {
  switch (operation % 8) {
    case 0: NetExec(c.net, c.in(), c.out()); return 0.0;
    case 1: NetExec(c.net, nullptr, c.out()); return 0.0;
    case 2: NetExec(c.net, c.one(), c.one()); return 0.0;  // inputs are the outputs
    case 3: return NetTrain(c.net, c.in(), c.out(), c.goal());
    case 4: return NetTrain(c.net, c.in(), nullptr, nullptr);  // kept deltas
    case 5: return NetTrain(c.net, c.in(), c.one(), c.one());  // outputs are the targets
    case 6: return NetTrain(c.net, c.one(), c.one(), c.one());
    default: return NetTrain(c.net, nullptr, c.out(), c.goal());
  }
}

void run_call(Reader& in, std::vector<std::unique_ptr<Copy>>& copies) {
  const std::uint8_t operation = in.byte();
  Copy& reference = *copies.front();
  for (std::size_t i = 0; i < reference.first; ++i) reference.in()[i] = in.real();
  for (std::size_t i = 0; i < reference.last; ++i) reference.goal()[i] = in.real();
  for (std::size_t i = 0; i < reference.both; ++i) reference.one()[i] = in.real();
  for (std::size_t k = 1; k < copies.size(); ++k) {
    Copy& c = *copies[k];
    std::memcpy(c.in(), reference.in(), c.first * sizeof(double));
    std::memcpy(c.goal(), reference.goal(), c.last * sizeof(double));
    std::memcpy(c.one(), reference.one(), c.both * sizeof(double));
  }
  const double error = perform(reference, operation);
  for (std::size_t k = 1; k < copies.size(); ++k) {
    Copy& c = *copies[k];
    check(same_bits(perform(c, operation), error));
    check(same_doubles(c.out(), reference.out(), c.last));
    check(same_doubles(c.one(), reference.one(), c.both));
    check(same_records(*c.net, *reference.net));
  }
}

// The widths at which the lane kernels change their ways, one below, at and
// one above each edge that tuning.h sets, for every lane count, and the
// width from which the AVX-512 set keeps a layer's passes.
std::vector<std::int32_t> edge_widths() {
  std::vector<std::int32_t> edges;
  for (const int lanes : {tuning::SSE2_LANES, tuning::AVX2_LANES, tuning::AVX512_LANES}) {
    for (const std::int32_t edge :
         {tuning::wide_forward(lanes), tuning::FORWARD_TILE * lanes, tuning::COLUMN_UPDATE,
          tuning::backward_tile(lanes) * lanes, tuning::COLUMN_BLOCK * lanes, tuning::PANEL * lanes,
          2 * tuning::PANEL * lanes, 3 * tuning::PANEL * lanes}) {
      for (std::int32_t w = edge - 1; w <= edge + 1; ++w) edges.push_back(w);
    }
  }
  for (std::int32_t w = tuning::AVX512_NARROW - 1; w <= tuning::AVX512_NARROW + 1; ++w) {
    edges.push_back(w);
  }
  for (std::int32_t w = zembra::ROW_PADDING_PERIOD - 1; w <= zembra::ROW_PADDING_PERIOD + 1; ++w) {
    edges.push_back(w);
  }
  return edges;
}

// The next layer's width onto sizes: mostly narrow, now and then wide, or
// an edge width, alone or with the layer before it resized so that their
// matrix is the last short one or the first too long to be short.
void read_size(Reader& in, std::vector<std::int32_t>& sizes) {
  static const std::vector<std::int32_t> edges = edge_widths();
  const std::uint8_t b = in.byte();
  if (b < 192) return sizes.push_back(1 + b % 40);
  if (b < 224) {
    const std::int32_t width = edges[in.byte() % edges.size()];
    const auto rows = static_cast<std::int32_t>(tuning::SHORT_MATRIX / width) + b % 2;
    // Not where the matrix before would grow past a few short ones, so that
    // one input stays quick.
    const std::size_t count = sizes.size();
    if (b >= 208 && count > 0 &&
        (count == 1 || std::int64_t{sizes[count - 2]} * rows <= 4 * tuning::SHORT_MATRIX)) {
      sizes.back() = rows;
    }
    return sizes.push_back(width);
  }
  const std::uint32_t wide = (std::uint32_t{b} - 224) << 8 | in.byte();
  sizes.push_back(1 + static_cast<std::int32_t>(wide % 320));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size, 0};
  const std::int32_t layer_count = in.in_range(2, 5);
  std::vector<std::int32_t> sizes;
  std::size_t weights = 0;
  for (std::int32_t l = 0; l < layer_count; ++l) read_size(in, sizes);
  for (std::int32_t l = 1; l < layer_count; ++l) {
    weights += static_cast<std::size_t>(sizes[l - 1]) * static_cast<std::size_t>(sizes[l]);
  }
  const bool per_neuron = in.byte() % 2 == 1;
  std::vector<std::vector<std::int32_t>> kinds;
  for (const std::int32_t count : sizes) {
    kinds.emplace_back(per_neuron ? count : 1);
    for (std::int32_t& kind : kinds.back()) kind = in.in_range(-1, 7);
  }
  std::vector<const std::int32_t*> rows;
  std::vector<std::int32_t> per_layer;
  for (const auto& row : kinds) {
    rows.push_back(row.data());
    per_layer.push_back(row.front());
  }
  const std::uint8_t seed = in.byte();
  const double rate = in.real();
  const double momentum = in.real();

  // The reference loops first, then every other set this CPU runs.
  std::vector<std::unique_ptr<Copy>> copies;
  for (const std::int32_t kernels :
       {zembra::KERNELS_REFERENCE, zembra::KERNELS_SSE2, zembra::KERNELS_AVX2,
        zembra::KERNELS_AVX512, zembra::KERNELS_NEON, zembra::KERNELS_TINY}) {
    if (!zembra::kernels_available(kernels)) continue;
    auto c = std::make_unique<Copy>();
    c->seam.seed_value = seed;
    c->net =
        per_neuron
            ? zembra::Net_create_ex(layer_count, sizes.data(), rows.data(), c->seam.resources())
            : zembra::Net_create(layer_count, sizes.data(), per_layer.data(), c->seam.resources());
    check(c->net != nullptr);
    c->net->kernels = kernels;
    NetSetRate(c->net, rate);
    NetSetMomentum(c->net, momentum);
    c->first = static_cast<std::size_t>(sizes.front());
    c->last = static_cast<std::size_t>(sizes.back());
    c->both = c->first > c->last ? c->first : c->last;
    c->inputs = std::make_unique<Block>(c->first * sizeof(double));
    c->outputs = std::make_unique<Block>(c->last * sizeof(double));
    c->targets = std::make_unique<Block>(c->last * sizeof(double));
    c->shared = std::make_unique<Block>(c->both * sizeof(double));
    // Compared after every call, the calls that write none included.
    std::memset(c->out(), 0, c->last * sizeof(double));
    copies.push_back(std::move(c));
  }
  for (std::size_t k = 1; k < copies.size(); ++k) {
    check(first_difference(*copies[k]->net, *copies.front()->net).empty());
  }
  // Wide networks get fewer calls, so that one input stays quick.
  const std::size_t budget = 400000 / (weights + 1);
  const int calls = budget < 2 ? 2 : budget > 64 ? 64 : static_cast<int>(budget);
  for (int call = 0; call < calls && !in.empty(); ++call) run_call(in, copies);
  return 0;
}
