// libFuzzer target: reads a byte string as one network's life, from creation
// through any sequence of setters, runs and training steps to release, and
// passes every argument a host could: bad shapes and kinds, null arrays and
// entries, aliased buffers, NaN, infinities, subnormals and huge values.
//
// Every array handed to the library is its own heap block of exactly the
// length the network's layer sizes give (aliased buffers: the longer of the
// lengths they serve), so AddressSanitizer catches any read or write past it.
// Besides the sanitizers the harness checks what a host can see: creation
// fails exactly for the shapes and allocation faults that must fail, calls on
// a null network touch nothing, a step without targets returns 0.0, a step
// hands back the outputs a plain run gives, a rerun on the held inputs repeats
// the outputs bit for bit, and release returns every block creation took.
//
// Byte format, read from the front; a string that runs out reads as zeros:
//   creator    0: Net_create through a counting seam, 1: Net_create_ex
//              through the seam, 2: Net_new, 3: Net_new_ex (the exports)
//   layers     -2 + byte % 11, so -2 to 8
//   flags      bit 0: sizes null; bit 1: kinds null; bit 2: fail an allocation
//   fault      with flag bit 2: the allocation to fail, 1 + byte
//   seed       the seam's seed
//   sizes      one byte per layer: -2 + byte % 43, so -2 to 40
//   kinds      Net_new: one byte per layer. Net_new_ex: per layer a byte whose
//              value 0 makes the entry null, then one byte per neuron.
//              Each kind byte gives -2 + byte % 12, so -2 to 9.
//   calls      the rest: an operation byte, then its arguments (see run_call).
// A double is a byte indexing the table of awkward values, or 0xFF and eight
// raw bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "network/network.h"
#include "zembra.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

void check(bool holds) {
  if (!holds) fail();
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;

  bool empty() const { return at >= size; }

  std::uint8_t byte() { return at < size ? data[at++] : 0; }

  std::int32_t in_range(std::int32_t low, std::int32_t high) {
    return low + static_cast<std::int32_t>(byte() % static_cast<std::uint32_t>(high - low + 1));
  }

  double real() {
    using limits = std::numeric_limits<double>;
    static const double awkward[] = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     0.5,
                                     -0.5,
                                     2.0,
                                     -3.0,
                                     10.0,
                                     -10.0,
                                     28.0,
                                     40.0,
                                     -40.0,
                                     709.78,
                                     710.0,
                                     -710.0,
                                     745.2,
                                     1e10,
                                     -1e10,
                                     1e300,
                                     -1e300,
                                     1e-300,
                                     limits::max(),
                                     -limits::max(),
                                     limits::min(),
                                     -limits::min(),
                                     limits::denorm_min(),
                                     -limits::denorm_min(),
                                     limits::infinity(),
                                     -limits::infinity(),
                                     limits::quiet_NaN(),
                                     -limits::quiet_NaN(),
                                     limits::signaling_NaN(),
                                     9007199254740992.0,
                                     0.1,
                                     -0.25};
    constexpr std::size_t count = sizeof(awkward) / sizeof(awkward[0]);
    const std::uint8_t tag = byte();
    if (tag != 0xFF) return awkward[tag % count];
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

// An exact-length heap block; length 0 still gives a distinct block, so that
// any access through it is an overrun.
struct Block {
  void* memory;

  explicit Block(std::size_t bytes) : memory(std::malloc(bytes)) {
    if (memory == nullptr) fail();
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(memory); }

  template <typename T>
  T* as() const {
    return static_cast<T*>(memory);
  }
};

// Counts every block creation takes and gives back, and can refuse one.
struct Seam {
  std::size_t allocations;
  std::size_t fail_at;  // 1-based; 0 fails none
  std::size_t outstanding;
  std::size_t seedings;
  std::uint32_t seed;
};

void* seam_allocate(void* context, std::size_t bytes) {
  auto& seam = *static_cast<Seam*>(context);
  if (++seam.allocations == seam.fail_at) return nullptr;
  void* block = std::malloc(bytes);
  if (block != nullptr) ++seam.outstanding;
  return block;
}

void seam_release(void* context, void* block) {
  auto& seam = *static_cast<Seam*>(context);
  check(block != nullptr && seam.outstanding > 0);
  --seam.outstanding;
  std::free(block);
}

std::uint32_t seam_seed(void* context) {
  auto& seam = *static_cast<Seam*>(context);
  ++seam.seedings;
  return seam.seed;
}

struct Shape {
  std::int32_t first;  // neurons of the first layer
  std::int32_t last;   // neurons of the last layer
};

void fill(Reader& in, double* values, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) values[i] = in.real();
}

bool same_bits(const double* a, const double* b, std::int32_t count) {
  return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(double)) == 0;
}

void run_exec(Reader& in, Net* net, const Shape& shape) {
  const std::uint8_t mode = in.byte();
  const std::size_t first = static_cast<std::size_t>(shape.first);
  const std::size_t last = static_cast<std::size_t>(shape.last);
  if (mode & 4) {
    // inputs and outputs one array: every input is read before any output lands.
    Block shared((first > last ? first : last) * sizeof(double));
    fill(in, shared.as<double>(), static_cast<std::int32_t>(first > last ? first : last));
    NetExec(net, shared.as<double>(), shared.as<double>());
    return;
  }
  Block inputs(first * sizeof(double));
  Block outputs(last * sizeof(double));
  fill(in, inputs.as<double>(), shape.first);
  NetExec(net, mode & 1 ? inputs.as<double>() : nullptr, mode & 2 ? outputs.as<double>() : nullptr);
}

void run_train(Reader& in, Net* net, const Shape& shape) {
  const std::uint8_t mode = in.byte();
  const std::size_t first = static_cast<std::size_t>(shape.first);
  const std::size_t last = static_cast<std::size_t>(shape.last);
  const std::size_t both = first > last ? first : last;
  Block inputs(first * sizeof(double));
  Block outputs(last * sizeof(double));
  Block targets(last * sizeof(double));
  Block shared(both * sizeof(double));
  fill(in, inputs.as<double>(), shape.first);
  fill(in, targets.as<double>(), shape.last);
  fill(in, shared.as<double>(), static_cast<std::int32_t>(both));
  double* in_p = mode & 1 ? inputs.as<double>() : nullptr;
  double* out_p = mode & 2 ? outputs.as<double>() : nullptr;
  double* target_p = mode & 4 ? targets.as<double>() : nullptr;
  switch ((mode >> 3) % 5) {
    case 1: in_p = out_p = shared.as<double>(); break;
    case 2: out_p = target_p = shared.as<double>(); break;
    case 3: in_p = target_p = shared.as<double>(); break;
    case 4: in_p = out_p = target_p = shared.as<double>(); break;
    default: break;
  }
  // The outputs a step hands back are the answer of a plain run before it.
  const bool compare = (mode & 0x80) && out_p == outputs.as<double>() && in_p != out_p;
  Block answer(last * sizeof(double));
  if (compare) NetExec(net, in_p, answer.as<double>());
  const double error = NetTrain(net, in_p, out_p, target_p);
  if (target_p == nullptr) check(error == 0.0 && !std::signbit(error));
  if (compare && net != nullptr) check(same_bits(answer.as<double>(), out_p, shape.last));
}

// A second run on the held inputs changes nothing the first did not.
void run_repeat(Net* net, const Shape& shape) {
  const std::size_t last = static_cast<std::size_t>(shape.last);
  Block once(last * sizeof(double));
  Block twice(last * sizeof(double));
  NetExec(net, nullptr, once.as<double>());
  NetExec(net, nullptr, twice.as<double>());
  check(same_bits(once.as<double>(), twice.as<double>(), shape.last));
}

// Calls on a null network return at once and touch no array.
void run_null(Reader& in, const Shape& shape) {
  const std::size_t last = static_cast<std::size_t>(shape.last);
  Block outputs(last * sizeof(double));
  Block before(last * sizeof(double));
  Block targets(last * sizeof(double));
  fill(in, outputs.as<double>(), shape.last);
  fill(in, targets.as<double>(), shape.last);
  std::memcpy(before.memory, outputs.memory, last * sizeof(double));
  NetSetRate(nullptr, 1.0);
  NetSetMomentum(nullptr, 1.0);
  NetSetType(nullptr, 1);
  NetExec(nullptr, targets.as<double>(), outputs.as<double>());
  const double error =
      NetTrain(nullptr, targets.as<double>(), outputs.as<double>(), targets.as<double>());
  check(error == 0.0 && !std::signbit(error));
  check(same_bits(before.as<double>(), outputs.as<double>(), shape.last));
  Net_free(nullptr);
}

void run_call(Reader& in, Net* net, const Shape& shape) {
  switch (in.byte() % 10) {
    case 0: NetSetRate(net, in.real()); break;
    case 1: NetSetMomentum(net, in.real()); break;
    case 2: {
      std::uint32_t type = 0;
      for (int i = 0; i < 4; ++i) type = (type << 8) | in.byte();
      NetSetType(net, static_cast<std::int32_t>(type));
      break;
    }
    case 3:
    case 4: run_exec(in, net, shape); break;
    case 5: run_repeat(net, shape); break;
    case 6: run_null(in, shape); break;
    default: run_train(in, net, shape); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size, 0};
  const std::uint8_t creator = in.byte() % 4;
  const bool exported = creator >= 2;
  const bool per_neuron = creator % 2 == 1;
  const std::int32_t layer_count = in.in_range(-2, 8);
  const std::uint8_t flags = in.byte();
  const std::size_t fail_at = flags & 4 ? 1 + std::size_t{in.byte()} : 0;
  Seam seam{0, exported ? 0 : fail_at, 0, 0, in.byte()};
  const zembra::Resources resources{seam_allocate, seam_release, seam_seed, &seam};

  const std::size_t layers = layer_count > 0 ? static_cast<std::size_t>(layer_count) : 0;
  Block sizes(layers * sizeof(std::int32_t));
  bool valid = layer_count >= 2 && !(flags & 1) && !(flags & 2);
  for (std::size_t i = 0; i < layers; ++i) {
    sizes.as<std::int32_t>()[i] = in.in_range(-2, 40);
    if (sizes.as<std::int32_t>()[i] < 1) valid = false;
  }

  Block layer_kinds(layers * sizeof(std::int32_t));
  Block neuron_kinds(layers * sizeof(const std::int32_t*));
  std::vector<std::unique_ptr<Block>> kind_rows;
  if (per_neuron) {
    for (std::size_t i = 0; i < layers; ++i) {
      const bool null_entry = in.byte() == 0;
      if (null_entry) valid = false;
      const std::int32_t size = sizes.as<std::int32_t>()[i];
      const std::size_t count = size > 0 ? static_cast<std::size_t>(size) : 0;
      auto row = std::make_unique<Block>(count * sizeof(std::int32_t));
      for (std::size_t j = 0; j < count; ++j) row->as<std::int32_t>()[j] = in.in_range(-2, 9);
      neuron_kinds.as<const std::int32_t*>()[i] = null_entry ? nullptr : row->as<std::int32_t>();
      kind_rows.push_back(std::move(row));
    }
  } else {
    for (std::size_t i = 0; i < layers; ++i) layer_kinds.as<std::int32_t>()[i] = in.in_range(-2, 9);
  }

  const std::int32_t* sizes_p = flags & 1 ? nullptr : sizes.as<std::int32_t>();
  const std::int32_t* layer_kinds_p = flags & 2 ? nullptr : layer_kinds.as<std::int32_t>();
  const std::int32_t* const* neuron_kinds_p =
      flags & 2 ? nullptr : neuron_kinds.as<const std::int32_t*>();
  Net* net = nullptr;
  switch (creator) {
    case 0: net = zembra::Net_create(layer_count, sizes_p, layer_kinds_p, resources); break;
    case 1: net = zembra::Net_create_ex(layer_count, sizes_p, neuron_kinds_p, resources); break;
    case 2: net = Net_new(layer_count, sizes_p, layer_kinds_p); break;
    default: net = Net_new_ex(layer_count, sizes_p, neuron_kinds_p); break;
  }

  // A network takes four blocks per layer: the Net and its table, and per
  // layer its record and neurons, plus two matrices in all but the last.
  const bool faulted = !exported && fail_at != 0 && fail_at <= 4 * layers;
  check((net != nullptr) == (valid && !faulted));
  if (!exported) check(net != nullptr ? seam.outstanding == 4 * layers : seam.outstanding == 0);
  if (!valid) check(seam.allocations == 0 && seam.seedings == 0);

  Shape shape{0, 0};
  if (net != nullptr) {
    shape = Shape{sizes.as<std::int32_t>()[0], sizes.as<std::int32_t>()[layers - 1]};
    for (int calls = 0; calls < 256 && !in.empty(); ++calls) run_call(in, net, shape);
  } else {
    // Whatever the harness would have called on a network, on none.
    for (int calls = 0; calls < 16 && !in.empty(); ++calls) run_call(in, nullptr, shape);
  }

  if (exported) {
    Net_free(net);
  } else {
    zembra::Net_release(net, resources);
    check(seam.outstanding == 0);
  }
  return 0;
}
