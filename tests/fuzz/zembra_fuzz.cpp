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
// A network built through the seam also gets a twin, built alike, that runs
// the reference loops whatever kernels the first one runs: both get every call,
// and every array, error figure and record value must agree.
//
// Byte format, read from the front; a string that runs out reads as zeros:
//   creator    0: Net_create through a counting seam, 1: Net_create_ex
//              through the seam, 2: Net_new, 3: Net_new_ex (the exports)
//   layers     -2 + byte % 11, so -2 to 8
//   flags      bit 0: sizes null; bit 1: kinds null; bit 2: fail an allocation
//   fault      with flag bit 2: the allocation to fail, 1 + byte
//   seed       the seam's seed
//   kernels    byte % 4: the kernel set to run where the CPU has it, the tiny
//              set (3) on networks of any width
//   sizes      one byte per layer: below 245, -2 + byte % 43, so -2 to 40;
//              above, one of a few widths that matter to the lane kernels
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

#include "../test_records.h"
#include "../test_resources.h"
#include "fuzz_input.h"
#include "network/network.h"
#include "propagation/kernel_choice.h"
#include "zembra.h"

namespace {

struct Shape {
  std::int32_t first;  // neurons of the first layer
  std::int32_t last;   // neurons of the last layer
};

void fill(Reader& in, double* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) values[i] = in.real();
}

bool same_values(const double* a, const double* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

// The arrays of one call: each exactly as long as its role needs, and one
// shared array, as long as the longest role it stands in for, for aliasing.
struct Arrays {
  std::size_t first, last, both;
  Block inputs, outputs, targets, shared;

  explicit Arrays(const Shape& shape)
      : first(static_cast<std::size_t>(shape.first)),
        last(static_cast<std::size_t>(shape.last)),
        both(first > last ? first : last),
        inputs(first * sizeof(double)),
        outputs(last * sizeof(double)),
        targets(last * sizeof(double)),
        shared(both * sizeof(double)) {}

  void copy_from(const Arrays& other) {
    std::memcpy(inputs.memory, other.inputs.memory, first * sizeof(double));
    std::memcpy(outputs.memory, other.outputs.memory, last * sizeof(double));
    std::memcpy(targets.memory, other.targets.memory, last * sizeof(double));
    std::memcpy(shared.memory, other.shared.memory, both * sizeof(double));
  }

  bool same_as(const Arrays& other) const {
    return same_values(inputs.as<double>(), other.inputs.as<double>(), first) &&
           same_values(outputs.as<double>(), other.outputs.as<double>(), last) &&
           same_values(targets.as<double>(), other.targets.as<double>(), last) &&
           same_values(shared.as<double>(), other.shared.as<double>(), both);
  }
};

enum Role : std::uint8_t { ROLE_NULL, ROLE_OWN, ROLE_SHARED };

double* array_for(Arrays& arrays, Role role, Block& own) {
  if (role == ROLE_NULL) return nullptr;
  return role == ROLE_SHARED ? arrays.shared.as<double>() : own.as<double>();
}

// One NetExec or NetTrain, with null, own or shared arrays in each role.
struct Call {
  bool train;
  Role inputs, outputs, targets;
};

double perform(Net* net, const Call& call, Arrays& arrays) {
  double* inputs = array_for(arrays, call.inputs, arrays.inputs);
  double* outputs = array_for(arrays, call.outputs, arrays.outputs);
  double* targets = array_for(arrays, call.targets, arrays.targets);
  if (!call.train) {
    NetExec(net, inputs, outputs);
    return 0.0;
  }
  return NetTrain(net, inputs, outputs, targets);
}

// The network under test and, for networks built through the seam, a twin
// built alike that runs the reference loops: every call goes to both, and what
// each hands back must agree.
struct Pair {
  Net* net;
  Net* twin;
  Shape shape;
};

void run_perform(Reader& in, const Pair& pair, bool train) {
  const std::uint8_t mode = in.byte();
  Call call{train, ROLE_NULL, ROLE_NULL, ROLE_NULL};
  if (mode & 1) call.inputs = ROLE_OWN;
  if (mode & 2) call.outputs = ROLE_OWN;
  if (train && (mode & 4)) call.targets = ROLE_OWN;
  switch ((mode >> 3) % 5) {
    case 1: call.inputs = call.outputs = ROLE_SHARED; break;
    case 2: call.outputs = call.targets = train ? ROLE_SHARED : ROLE_NULL; break;
    case 3: call.inputs = call.targets = train ? ROLE_SHARED : ROLE_OWN; break;
    case 4: call.inputs = call.outputs = call.targets = ROLE_SHARED; break;
    default: break;
  }
  if (!train) call.targets = ROLE_NULL;

  Arrays arrays(pair.shape);
  fill(in, arrays.inputs.as<double>(), arrays.first);
  fill(in, arrays.targets.as<double>(), arrays.last);
  fill(in, arrays.shared.as<double>(), arrays.both);
  Arrays twin_arrays(pair.shape);
  twin_arrays.copy_from(arrays);

  // The outputs a step hands back are the answer of a plain run before it.
  const bool compare = train && (mode & 0x80) && call.outputs == ROLE_OWN &&
                       call.inputs != ROLE_SHARED && pair.net != nullptr;
  Block answer(arrays.last * sizeof(double));
  if (compare) {
    NetExec(pair.net, call.inputs == ROLE_OWN ? arrays.inputs.as<double>() : nullptr,
            answer.as<double>());
  }
  const double error = perform(pair.net, call, arrays);
  if (call.targets == ROLE_NULL) check(error == 0.0 && !std::signbit(error));
  if (compare) {
    check(std::memcmp(answer.memory, arrays.outputs.memory, arrays.last * sizeof(double)) == 0);
  }
  if (pair.twin != nullptr) {
    if (compare)
      NetExec(pair.twin, call.inputs == ROLE_OWN ? twin_arrays.inputs.as<double>() : nullptr,
              answer.as<double>());
    check(same_bits(perform(pair.twin, call, twin_arrays), error));
    check(arrays.same_as(twin_arrays));
  }
}

// A second run on the held inputs changes nothing the first did not.
void run_repeat(const Pair& pair) {
  const std::size_t last = static_cast<std::size_t>(pair.shape.last);
  Block once(last * sizeof(double));
  Block twice(last * sizeof(double));
  NetExec(pair.net, nullptr, once.as<double>());
  NetExec(pair.net, nullptr, twice.as<double>());
  check(std::memcmp(once.memory, twice.memory, last * sizeof(double)) == 0);
  if (pair.twin != nullptr) {
    NetExec(pair.twin, nullptr, twice.as<double>());
    check(same_values(once.as<double>(), twice.as<double>(), last));
  }
}

// Calls on a null network return at once and touch no array.
void run_null(Reader& in, const Shape& shape) {
  const std::size_t last = static_cast<std::size_t>(shape.last);
  Block outputs(last * sizeof(double));
  Block before(last * sizeof(double));
  Block targets(last * sizeof(double));
  fill(in, outputs.as<double>(), last);
  fill(in, targets.as<double>(), last);
  std::memcpy(before.memory, outputs.memory, last * sizeof(double));
  NetSetRate(nullptr, 1.0);
  NetSetMomentum(nullptr, 1.0);
  NetSetType(nullptr, 1);
  NetExec(nullptr, targets.as<double>(), outputs.as<double>());
  const double error =
      NetTrain(nullptr, targets.as<double>(), outputs.as<double>(), targets.as<double>());
  check(error == 0.0 && !std::signbit(error));
  check(std::memcmp(before.memory, outputs.memory, last * sizeof(double)) == 0);
  Net_free(nullptr);
}

void run_call(Reader& in, const Pair& pair) {
  switch (in.byte() % 10) {
    case 0: {
      const double rate = in.real();
      NetSetRate(pair.net, rate);
      NetSetRate(pair.twin, rate);
      break;
    }
    case 1: {
      const double momentum = in.real();
      NetSetMomentum(pair.net, momentum);
      NetSetMomentum(pair.twin, momentum);
      break;
    }
    case 2: {
      std::uint32_t type = 0;
      for (int i = 0; i < 4; ++i) type = (type << 8) | in.byte();
      NetSetType(pair.net, static_cast<std::int32_t>(type));
      NetSetType(pair.twin, static_cast<std::int32_t>(type));
      break;
    }
    case 3:
    case 4: run_perform(in, pair, false); break;
    case 5: run_repeat(pair); break;
    case 6: run_null(in, pair.shape); break;
    default: run_perform(in, pair, true); break;
  }
}

// Sizes from -2 to 40, and now and then one of the widths where the lane
// kernels change their ways: the widest tiles, padded rows, stack chunks.
std::int32_t read_size(Reader& in) {
  static const std::int32_t wide[] = {63, 64, 65, 128, 129, 256, 513};
  const std::uint8_t b = in.byte();
  if (b < 245) return -2 + b % 43;
  return wide[(b - 245) % (sizeof(wide) / sizeof(wide[0]))];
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
  const std::uint8_t seed = in.byte();
  const std::int32_t kernels = in.byte() % 4;
  TestResources seam;
  seam.seed_value = seed;
  seam.fail_at = exported ? 0 : static_cast<long>(fail_at);
  const zembra::Resources resources = seam.resources();

  const std::size_t layers = layer_count > 0 ? static_cast<std::size_t>(layer_count) : 0;
  Block sizes(layers * sizeof(std::int32_t));
  bool valid = layer_count >= 2 && !(flags & 1) && !(flags & 2);
  std::size_t weights = 0;
  for (std::size_t i = 0; i < layers; ++i) {
    sizes.as<std::int32_t>()[i] = read_size(in);
    if (sizes.as<std::int32_t>()[i] < 1) valid = false;
    if (i > 0 && valid) {
      weights += static_cast<std::size_t>(sizes.as<std::int32_t>()[i - 1]) *
                 static_cast<std::size_t>(sizes.as<std::int32_t>()[i]);
    }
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
  auto create = [&](const zembra::Resources& with) {
    return per_neuron ? zembra::Net_create_ex(layer_count, sizes_p, neuron_kinds_p, with)
                      : zembra::Net_create(layer_count, sizes_p, layer_kinds_p, with);
  };
  Net* net = nullptr;
  switch (creator) {
    case 2: net = Net_new(layer_count, sizes_p, layer_kinds_p); break;
    case 3: net = Net_new_ex(layer_count, sizes_p, neuron_kinds_p); break;
    default: net = create(resources); break;
  }

  // A network takes four blocks per layer: the Net and its table, and per
  // layer its record and neurons, plus two matrices in all but the last.
  const bool faulted = !exported && fail_at != 0 && fail_at <= 4 * layers;
  check((net != nullptr) == (valid && !faulted));
  const long blocks = static_cast<long>(4 * layers);
  if (!exported) check(net != nullptr ? seam.outstanding() == blocks : seam.outstanding() == 0);
  if (!valid) check(seam.attempts == 0 && seam.seedings == 0);

  TestResources twin_seam;
  twin_seam.seed_value = seed;
  const zembra::Resources twin_resources = twin_seam.resources();
  Pair pair{net, nullptr, Shape{0, 0}};
  if (net != nullptr) {
    pair.shape = Shape{sizes.as<std::int32_t>()[0], sizes.as<std::int32_t>()[layers - 1]};
    // Each of the CPU's kernel sets and the tiny set get their turn,
    // whichever creation chose.
    if (zembra::kernels_available(kernels)) net->kernels = kernels;
    if (!exported) {
      pair.twin = create(twin_resources);
      check(pair.twin != nullptr);
      pair.twin->kernels = zembra::KERNELS_REFERENCE;
      check(first_difference(*net, *pair.twin).empty());
    }
    // Wide networks get fewer calls, so that one input stays quick.
    const std::size_t budget = 500000 / (weights + 1);
    const int calls = budget < 2 ? 2 : budget > 256 ? 256 : static_cast<int>(budget);
    for (int call = 0; call < calls && !in.empty(); ++call) run_call(in, pair);
    if (pair.twin != nullptr) check(first_difference(*net, *pair.twin).empty());
  } else {
    // Whatever the harness would have called on a network, on none.
    for (int call = 0; call < 16 && !in.empty(); ++call) run_call(in, pair);
  }

  if (exported) {
    Net_free(net);
  } else {
    zembra::Net_release(net, resources);
    check(seam.outstanding() == 0 && seam.foreign_releases == 0);
    zembra::Net_release(pair.twin, twin_resources);
    check(twin_seam.outstanding() == 0 && twin_seam.foreign_releases == 0);
  }
  return 0;
}
