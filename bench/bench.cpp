// Zembra against FANN (double precision) and the same network written with
// Eigen, on the same shapes, data and initial values, in one process. Every
// round runs each library's training steps and forward passes, and the two
// memory floors, in turn; each ratio is taken within a round (peer time over
// Zembra time) and the table shows the medians over the rounds. Before the
// rounds of a shape, Zembra's results are checked bit for bit against the
// network in plain loops, and the peers' against it within rounding; after
// them every library's outputs must still be finite. A failed check ends the
// run without a row.
#include <dlfcn.h>
#include <doublefann.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "caches.h"
#include "eigen_net.h"
#include "fann_settings.h"
#include "floors.h"
#include "plain_net.h"
#include "zembra.h"

namespace {
bool clock_frozen_reading(timespec* now);
}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
  using Reader = int (*)(clockid_t, timespec*);
  static const auto library = reinterpret_cast<Reader>(dlsym(RTLD_NEXT, "clock_gettime"));
  if (clock == CLOCK_REALTIME && clock_frozen_reading(now)) return 0;
  return library(clock, now);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr double RATE = 0.1, MOMENTUM = 0.9;

struct Shape {
  const char* name;
  std::vector<std::int32_t> sizes;
};

// A fixed set of examples, inputs in [-1, 1] and targets in [0, 1], that every
// library cycles through.
struct Data {
  int count;
  std::int32_t in_size, out_size;
  std::vector<double> inputs, targets;
  const double* input(int e) const {
    return &inputs[static_cast<std::size_t>(e % count) * in_size];
  }
  const double* target(int e) const {
    return &targets[static_cast<std::size_t>(e % count) * out_size];
  }
};

Data make_data(const Shape& shape, int count) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> input(-1.0, 1.0), target(0.0, 1.0);
  Data data{count, shape.sizes.front(), shape.sizes.back(), {}, {}};
  data.inputs.resize(static_cast<std::size_t>(count) * data.in_size);
  data.targets.resize(static_cast<std::size_t>(count) * data.out_size);
  for (double& x : data.inputs) x = input(random);
  for (double& y : data.targets) y = target(random);
  return data;
}

std::int64_t weight_count(const Shape& shape) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i + 1 < shape.sizes.size(); ++i) {
    total += std::int64_t{shape.sizes[i]} * shape.sizes[i + 1];
  }
  return total;
}

Net* zembra_new(const Shape& shape) {
  std::vector<std::int32_t> kinds(shape.sizes.size(), ZEMBRA_ACT_SIGMOID);
  Net* net =
      Net_new(static_cast<std::int32_t>(shape.sizes.size()), shape.sizes.data(), kinds.data());
  NetSetRate(net, RATE);
  NetSetMomentum(net, MOMENTUM);
  return net;
}

// Zembra seeds its generator from the calendar clock in nanoseconds; while
// clock_frozen is set, this program's clock_gettime (the library's too, as
// this one comes first) reads one fixed instant, so the seed is known.
bool clock_frozen = false;
constexpr std::uint64_t FROZEN_NS = 1700000000123456789u;

Net* zembra_new_seeded(const Shape& shape, std::uint32_t& seed) {
  clock_frozen = true;
  Net* net = zembra_new(shape);
  clock_frozen = false;
  seed = static_cast<std::uint32_t>(FROZEN_NS) ^ static_cast<std::uint32_t>(FROZEN_NS >> 32);
  return net;
}

bool clock_frozen_reading(timespec* now) {
  if (!clock_frozen) return false;
  now->tv_sec = static_cast<std::time_t>(FROZEN_NS / 1000000000u);
  now->tv_nsec = static_cast<long>(FROZEN_NS % 1000000000u);
  return true;
}

// Each FANN layer ends in a bias neuron whose weights are the biases of the
// following layer. Written through FANN's records, since its own setter
// searches the connections for every weight it sets.
void fann_load(fann* ann, const PlainNet& initial) {
  const fann_layer* layer = ann->first_layer + 1;
  for (std::size_t l = 1; l < initial.layers.size(); ++l, ++layer) {
    const PlainLayer& source = initial.layers[l - 1];
    const fann_neuron* source_first = (layer - 1)->first_neuron;
    const std::size_t n = static_cast<std::size_t>(initial.layers[l].count);
    for (std::size_t to = 0; to < n; ++to) {
      const fann_neuron& neuron = layer->first_neuron[to];
      for (unsigned int c = neuron.first_con; c < neuron.last_con; ++c) {
        const std::size_t from = static_cast<std::size_t>(ann->connections[c] - source_first);
        ann->weights[c] = from == static_cast<std::size_t>(source.count)
                              ? initial.layers[l].bias[to]
                              : source.weights[from * n + to];
      }
    }
  }
}

// The three networks of one shape, all made from the same initial values.
struct Nets {
  Net* zembra = nullptr;
  fann* ann = nullptr;
  EigenNet* eigen = nullptr;
  std::uint32_t seed = 0;
};

bool all_finite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool near(double value, double reference) {
  return std::fabs(value - reference) <= 1e-9 + 1e-7 * std::fabs(reference);
}

bool all_close(const std::vector<double>& values, const std::vector<double>& reference) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!near(values[i], reference[i])) return false;
  }
  return true;
}

bool same_bits(const std::vector<double>& values, const std::vector<double>& reference) {
  return std::memcmp(values.data(), reference.data(), values.size() * sizeof(double)) == 0;
}

bool same_bits(double value, double reference) {
  return std::memcmp(&value, &reference, sizeof value) == 0;
}

bool fail(const Shape& shape, const char* what) {
  std::fprintf(stderr, "%s: %s\n", shape.name, what);
  return false;
}

// A forward pass, then a few training steps (enough for the momentum terms to
// count) and a forward pass again: Zembra's outputs and error figures must be
// the plain loops' bits, Eigen's close to them, FANN's forward pass close to
// them and its training finite (it moves each bias once a step, so it takes
// another path from the first step on).
bool check_start(const Shape& shape, const Data& data, Nets& nets, PlainNet& plain) {
  const std::size_t outs = static_cast<std::size_t>(data.out_size);
  std::vector<double> z(outs), e(outs), p(outs), f(outs);
  NetExec(nets.zembra, data.input(0), z.data());
  eigen_net_exec(nets.eigen, data.input(0), e.data());
  const double* fann_out = fann_run(nets.ann, const_cast<double*>(data.input(0)));
  f.assign(fann_out, fann_out + outs);
  plain_exec(plain, data.input(0), p.data());
  if (!same_bits(z, p)) return fail(shape, "Zembra's forward pass differs from the plain loops");
  if (!all_close(e, p)) return fail(shape, "Eigen's forward pass is not the same network");
  if (!all_close(f, p)) return fail(shape, "FANN's forward pass is not the same network");
  for (int step = 1; step <= 3; ++step) {
    const double ze = NetTrain(nets.zembra, data.input(step), z.data(), data.target(step));
    const double ee = eigen_net_train(nets.eigen, data.input(step), e.data(), data.target(step));
    const double pe =
        plain_train(plain, data.input(step), p.data(), data.target(step), RATE, MOMENTUM);
    fann_train(nets.ann, const_cast<double*>(data.input(step)),
               const_cast<double*>(data.target(step)));
    if (!same_bits(z, p) || !same_bits(ze, pe)) {
      return fail(shape, "Zembra's training step differs from the plain loops");
    }
    if (!all_close(e, p) || !near(ee, pe)) {
      return fail(shape, "Eigen's training step is not the same step");
    }
    if (!std::isfinite(fann_get_MSE(nets.ann))) return fail(shape, "FANN's error is not finite");
  }
  NetExec(nets.zembra, data.input(4), z.data());
  eigen_net_exec(nets.eigen, data.input(4), e.data());
  plain_exec(plain, data.input(4), p.data());
  fann_out = fann_run(nets.ann, const_cast<double*>(data.input(4)));
  f.assign(fann_out, fann_out + outs);
  if (!same_bits(z, p)) return fail(shape, "Zembra's trained network differs from the plain loops");
  if (!all_close(e, p)) return fail(shape, "Eigen's trained network is not the same network");
  if (!all_finite(f)) return fail(shape, "FANN's outputs are not finite");
  return true;
}

bool check_end(const Shape& shape, const Data& data, Nets& nets) {
  const std::size_t outs = static_cast<std::size_t>(data.out_size);
  std::vector<double> z(outs), e(outs);
  const double error = NetTrain(nets.zembra, data.input(0), z.data(), data.target(0));
  eigen_net_exec(nets.eigen, data.input(0), e.data());
  const double* f = fann_run(nets.ann, const_cast<double*>(data.input(0)));
  if (!all_finite(z) || !std::isfinite(error))
    return fail(shape, "Zembra's outputs are not finite");
  if (!all_finite(e)) return fail(shape, "Eigen's outputs are not finite");
  if (!all_finite(std::vector<double>(f, f + outs))) {
    return fail(shape, "FANN's outputs are not finite");
  }
  return true;
}

// What the rounds time, in this order within a round (rotated from round to
// round): each library's training steps, then forward passes, then the floors.
enum Measure { Z_TRAIN, F_TRAIN, E_TRAIN, Z_EXEC, F_EXEC, E_EXEC, READ, UPDATE, STEP, MEASURES };

template <typename F>
double seconds_of(F&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Repetitions for a batch of about `target` seconds, from trial runs.
int calibrate(const std::function<void(int)>& run, double target) {
  run(1);
  for (int reps = 1;; reps *= 4) {
    const double t = seconds_of([&] { run(reps); });
    if (t > target / 8 || reps > (1 << 26)) {
      return std::max(1, static_cast<int>(reps * target / std::max(t, 1e-9)));
    }
  }
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

double median(const std::vector<double>& values) { return quantile(values, 0.5); }

// Seconds per repetition of every measure, one entry per round.
using Times = std::vector<std::vector<double>>;

Times measure(const Shape& shape, const Data& data, Nets& nets, int rounds, double batch_seconds) {
  const std::size_t weights = static_cast<std::size_t>(weight_count(shape));
  std::vector<double> outputs(static_cast<std::size_t>(data.out_size));
  double sink = 0.0;
  const bool floors = floor_passes_available();
  double* floor_weights = floor_array(weights, 1e-3);
  double* floor_changes = floor_array(weights, 0.0);

  std::function<void(int)> runs[MEASURES];
  int next[MEASURES] = {};  // the next example of each run, so batches continue the cycle
  runs[Z_TRAIN] = [&](int steps) {
    for (int s = 0; s < steps; ++s, ++next[Z_TRAIN]) {
      sink += NetTrain(nets.zembra, data.input(next[Z_TRAIN]), outputs.data(),
                       data.target(next[Z_TRAIN]));
    }
  };
  runs[F_TRAIN] = [&](int steps) {
    for (int s = 0; s < steps; ++s, ++next[F_TRAIN]) {
      fann_train(nets.ann, const_cast<double*>(data.input(next[F_TRAIN])),
                 const_cast<double*>(data.target(next[F_TRAIN])));
    }
    sink += fann_get_MSE(nets.ann);
  };
  runs[E_TRAIN] = [&](int steps) {
    for (int s = 0; s < steps; ++s, ++next[E_TRAIN]) {
      sink += eigen_net_train(nets.eigen, data.input(next[E_TRAIN]), outputs.data(),
                              data.target(next[E_TRAIN]));
    }
  };
  runs[Z_EXEC] = [&](int steps) {
    for (int s = 0; s < steps; ++s, ++next[Z_EXEC]) {
      NetExec(nets.zembra, data.input(next[Z_EXEC]), outputs.data());
      sink += outputs[0];
    }
  };
  runs[F_EXEC] = [&](int steps) {
    for (int s = 0; s < steps; ++s, ++next[F_EXEC]) {
      sink += fann_run(nets.ann, const_cast<double*>(data.input(next[F_EXEC])))[0];
    }
  };
  runs[E_EXEC] = [&](int steps) {
    for (int s = 0; s < steps; ++s, ++next[E_EXEC]) {
      eigen_net_exec(nets.eigen, data.input(next[E_EXEC]), outputs.data());
      sink += outputs[0];
    }
  };
  // One pass per repetition: the passes are out of line, and the barrier
  // tells the compiler that memory may have changed between two of them.
  runs[READ] = [&](int passes) {
    for (int r = 0; r < passes; ++r) {
      sink += read_pass(floor_weights, weights);
      asm volatile("" ::: "memory");
    }
  };
  runs[UPDATE] = [&](int passes) {
    for (int r = 0; r < passes; ++r) {
      update_pass(floor_weights, floor_changes, weights);
      asm volatile("" ::: "memory");
    }
  };
  // The two in turn, as a step meets them: each pass finds in the caches what
  // the other left there, not what a second pass of its own would.
  runs[STEP] = [&](int passes) {
    for (int r = 0; r < passes; ++r) {
      sink += read_pass(floor_weights, weights);
      asm volatile("" ::: "memory");
      update_pass(floor_weights, floor_changes, weights);
      asm volatile("" ::: "memory");
    }
  };

  int reps[MEASURES];
  for (int m = 0; m < MEASURES; ++m) {
    reps[m] =
        (m == READ || m == UPDATE || m == STEP) && !floors ? 0 : calibrate(runs[m], batch_seconds);
  }
  Times times(MEASURES);
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < MEASURES; ++i) {
      const int m = (i + round) % MEASURES;
      if (reps[m] == 0) continue;
      // One untimed repetition first, so that each batch starts with its own
      // data in the caches rather than what the previous batch left there.
      runs[m](1);
      times[m].push_back(seconds_of([&] { runs[m](reps[m]); }) / reps[m]);
    }
  }
  floor_free(floor_weights);
  floor_free(floor_changes);
  if (sink == 12345.678) std::puts("");
  return times;
}

std::vector<double> ratios(const std::vector<double>& peer, const std::vector<double>& zembra) {
  std::vector<double> r(zembra.size());
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = peer[i] / zembra[i];
  return r;
}

int current_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) return cpu;
    }
  }
  return 0;
}

int allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string bytes_text(double bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024 * 1024));
  }
  return text;
}

// The model name, family and model of the CPU, from /proc/cpuinfo.
std::string cpu_model() {
  std::string name = "unknown CPU", family, model;
  if (FILE* info = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, info) != nullptr && std::strcmp(line, "\n") != 0) {
      const char* colon = std::strchr(line, ':');
      if (colon == nullptr || colon[1] == '\0') continue;
      std::string value = colon + 2;
      while (!value.empty() && value.back() == '\n') value.pop_back();
      if (std::strncmp(line, "model name", 10) == 0) name = value;
      if (std::strncmp(line, "cpu family", 10) == 0) family = value;
      if (std::strncmp(line, "model\t", 6) == 0) model = value;
    }
    std::fclose(info);
  }
  return name + " (family " + family + ", model " + model + ")";
}

// The file the dynamic loader took Zembra from, as a host loads it; relative
// to the working directory when it lies below it.
std::string zembra_library() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&NetTrain), &info) == 0 || info.dli_fname == nullptr) {
    return "unknown";
  }
  std::string path = info.dli_fname;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    const std::string prefix = std::string(cwd) + "/";
    if (path.compare(0, prefix.size(), prefix) == 0) path = path.substr(prefix.size());
  }
  return path;
}

// A field of /proc/self/status in KiB, or -1.
long status_kib(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) kib = std::strtol(line + length, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// Peak resident memory that `create` adds, measured in a child process: its
// peak is reset to what it holds at the start (writing 5 to clear_refs), so
// nothing else the benchmark did is counted.
template <typename F>
long creation_peak_kib(F&& create) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);
      std::fclose(clear);
    }
    const long before = status_kib("VmRSS:");
    create();
    const long grown = status_kib("VmHWM:") - before;
    if (write(pipe_ends[1], &grown, sizeof grown) != sizeof grown) _exit(1);
    _exit(0);
  }
  long grown = -1;
  if (read(pipe_ends[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  waitpid(child, nullptr, 0);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  return grown;
}

void print_peaks(const Shape& shape) {
  const Data one = make_data(shape, 1);
  std::vector<double> out(static_cast<std::size_t>(shape.sizes.back()));
  const long z = creation_peak_kib([&] { zembra_new(shape); });
  const long f = creation_peak_kib([&] { fann_new_like_zembra(shape.sizes); });
  const long e = creation_peak_kib([&] { eigen_net_new(shape.sizes, nullptr, RATE, MOMENTUM); });
  const long z1 = creation_peak_kib(
      [&] { NetTrain(zembra_new(shape), one.input(0), out.data(), one.target(0)); });
  const long f1 = creation_peak_kib([&] {
    fann_train(fann_new_like_zembra(shape.sizes), const_cast<double*>(one.input(0)),
               const_cast<double*>(one.target(0)));
  });
  const long e1 = creation_peak_kib([&] {
    eigen_net_train(eigen_net_new(shape.sizes, nullptr, RATE, MOMENTUM), one.input(0), out.data(),
                    one.target(0));
  });
  std::printf(
      "Peak memory of %s (%lld weights), after creation / after one training step: "
      "Zembra %.1f / %.1f MiB, FANN %.1f / %.1f MiB, Eigen %.1f / %.1f MiB\n",
      shape.name, static_cast<long long>(weight_count(shape)), z / 1024.0, z1 / 1024.0, f / 1024.0,
      f1 / 1024.0, e / 1024.0, e1 / 1024.0);
}

// The widths of a name such as 16-32-4, each from 1 to 100000; empty if the
// name is anything else.
std::vector<std::int32_t> parse_widths(const std::string& name) {
  std::vector<std::int32_t> widths;
  const char* at = name.c_str();
  for (;;) {
    if (*at < '0' || *at > '9') return {};
    char* end = nullptr;
    const long width = std::strtol(at, &end, 10);
    if (width < 1 || width > 100000) return {};
    widths.push_back(static_cast<std::int32_t>(width));
    if (*end == '\0') return widths;
    if (*end != '-') return {};
    at = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 25;
  double batch_seconds = 0.02;
  std::vector<std::string> only;  // shapes named with --shape; empty: all
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      rounds = 5;
      batch_seconds = 0.005;
    } else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc) {
      only.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--shape NAME]...\n", argv[0]);
      return 2;
    }
  }
  std::vector<Shape> shapes = {
      {"2-4-1", {2, 4, 1}},
      {"4-8-3", {4, 8, 3}},
      {"16-32-8", {16, 32, 8}},
      {"64-128-64-10", {64, 128, 64, 10}},
      {"784-256-128-10", {784, 256, 128, 10}},
      {"1024-1024-1024", {1024, 1024, 1024}},
      {"2048-2048-2048", {2048, 2048, 2048}},
  };
  if (!only.empty()) {
    // A name off the list is read as the widths of a shape of its own, so
    // that a layer the list lacks can be timed without editing it.
    std::vector<Shape> named;
    for (const std::string& name : only) {
      const auto listed = std::find_if(shapes.begin(), shapes.end(),
                                       [&](const Shape& shape) { return name == shape.name; });
      if (listed != shapes.end()) {
        named.push_back(*listed);
        continue;
      }
      Shape widths{name.c_str(), parse_widths(name)};
      if (widths.sizes.size() < 2) {
        std::fprintf(stderr, "%s is neither a shape of the list nor widths such as 16-32-4;",
                     name.c_str());
        std::fprintf(stderr, " the shapes:");
        for (const Shape& shape : shapes) std::fprintf(stderr, " %s", shape.name);
        std::fprintf(stderr, "\n");
        return 2;
      }
      named.push_back(widths);
    }
    shapes = named;
  }

  const int cpu = current_cpu();
  const Caches caches = caches_of(cpu);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("Machine: %s; run on CPU %d%s; L1d %s, L2 %s, L3 %s; load average %.1f\n",
              cpu_model().c_str(), cpu, allowed_cpus() == 1 ? " alone" : " (not pinned)",
              cache_text(caches.l1d).c_str(), cache_text(caches.l2).c_str(),
              cache_text(caches.l3).c_str(), load[0]);
  std::printf("Zembra: %s, %s build, lane kernels up to %s; Eigen %s; FANN (libdoublefann)\n",
              zembra_library().c_str(), ZEMBRA_BENCH_NATIVE ? "native (-march=native)" : "portable",
              ZEMBRA_BENCH_WIDEST, eigen_version());
  std::printf(
      "Sigmoid everywhere, rate %.1f, momentum %.1f, one example per step; medians of %d "
      "rounds\n\n",
      RATE, MOMENTUM, rounds);

  std::printf(
      "| shape | weights | weights + changes | train ns/w | forward ns/w | train ×FANN | "
      "forward ×FANN | train ×Eigen | forward ×Eigen | floor read ns/w | floor update ns/w | "
      "floor step ns/w |\n");
  std::printf("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<std::string> spread;
  std::vector<double> zembra_train_ns, zembra_exec_ns;  // a step and a pass, per shape
  for (const Shape& shape : shapes) {
    const Data data = make_data(shape, 64);
    Nets nets;
    nets.zembra = zembra_new_seeded(shape, nets.seed);
    if (nets.zembra == nullptr) {
      std::fprintf(stderr, "%s: Net_new failed\n", shape.name);
      return 1;
    }
    {
      PlainNet plain = plain_new(shape.sizes, nets.seed);
      nets.eigen = eigen_net_new(shape.sizes, &plain, RATE, MOMENTUM);
      nets.ann = fann_new_like_zembra(shape.sizes);
      fann_load(nets.ann, plain);
      if (!check_start(shape, data, nets, plain)) return 1;
    }
    const Times t = measure(shape, data, nets, rounds, batch_seconds);
    if (!check_end(shape, data, nets)) return 1;
    Net_free(nets.zembra);
    fann_destroy(nets.ann);
    eigen_net_free(nets.eigen);

    const double weights = static_cast<double>(weight_count(shape));
    const double ns = 1e9 / weights;
    zembra_train_ns.push_back(median(t[Z_TRAIN]) * 1e9);
    zembra_exec_ns.push_back(median(t[Z_EXEC]) * 1e9);
    const std::vector<double> ft = ratios(t[F_TRAIN], t[Z_TRAIN]),
                              fe = ratios(t[F_EXEC], t[Z_EXEC]),
                              et = ratios(t[E_TRAIN], t[Z_TRAIN]),
                              ee = ratios(t[E_EXEC], t[Z_EXEC]);
    char read[16] = "-", update[16] = "-", step[16] = "-", over[32] = "-";
    if (!t[READ].empty()) {
      std::snprintf(read, sizeof read, "%.3f", median(t[READ]) * ns);
      std::snprintf(update, sizeof update, "%.3f", median(t[UPDATE]) * ns);
      std::snprintf(step, sizeof step, "%.3f", median(t[STEP]) * ns);
      const std::vector<double> fs = ratios(t[Z_TRAIN], t[STEP]);
      std::snprintf(over, sizeof over, "%.2f (%.2f–%.2f)", median(fs), quantile(fs, 0.25),
                    quantile(fs, 0.75));
    }
    std::printf(
        "| %s | %.0f | %s (%s) | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f | %s | %s | %s |\n",
        shape.name, weights, bytes_text(16 * weights).c_str(), level_of(16 * weights, caches),
        median(t[Z_TRAIN]) * ns, median(t[Z_EXEC]) * ns, median(ft), median(fe), median(et),
        median(ee), read, update, step);
    std::fflush(stdout);
    char line[320];
    std::snprintf(line, sizeof line,
                  "| %s | %.3f | %.3f | %.3f | %.3f | %.2f–%.2f | %.2f–%.2f | %.2f–%.2f | "
                  "%.2f–%.2f | %s |",
                  shape.name, median(t[F_TRAIN]) * ns, median(t[F_EXEC]) * ns,
                  median(t[E_TRAIN]) * ns, median(t[E_EXEC]) * ns, quantile(ft, 0.25),
                  quantile(ft, 0.75), quantile(fe, 0.25), quantile(fe, 0.75), quantile(et, 0.25),
                  quantile(et, 0.75), quantile(ee, 0.25), quantile(ee, 0.75), over);
    spread.push_back(line);
  }
  std::printf(
      "\nns/w: nanoseconds per weight of one training step or forward pass. ×FANN, ×Eigen: the "
      "peer's time over Zembra's in the same round (above 1: Zembra is faster). Floors: one "
      "pass over 64-byte-aligned arrays of the shape's weight count, reading the weights (as a "
      "forward pass must) or reading and writing weights and changes (as the update must); a "
      "training step does both, and the step floor times the two in turn, as a step meets "
      "them.\n\n");
  std::printf(
      "| shape | FANN train ns/w | FANN forward ns/w | Eigen train ns/w | Eigen forward ns/w | "
      "train ×FANN Q1–Q3 | forward ×FANN Q1–Q3 | train ×Eigen Q1–Q3 | forward ×Eigen Q1–Q3 | "
      "train ÷ floor step (Q1–Q3) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::string& line : spread) std::printf("%s\n", line.c_str());

  std::printf("\n");
  print_peaks(shapes.back());
  double libm_forward = 0, libm_training = 0;
  libm_floor_ns(rounds, libm_forward, libm_training);
  std::printf(
      "2-4-1's exp and pow alone, best of the rounds: %.1f ns a forward pass, %.1f ns a training "
      "step\n",
      libm_forward, libm_training);
  // What the maths library's calls alone take: one exp for every neuron past
  // the input layer in a pass, and one pow for every output in a step.
  double exp_ns = 0, pow_ns = 0;
  libm_call_ns(rounds, exp_ns, pow_ns);
  std::printf(
      "\nThe maths library, one call when calls do not wait on each other: exp %.2f ns, "
      "pow(x, 2.0) %.2f ns. The calls of each shape alone, and their share of Zembra's time:\n\n",
      exp_ns, pow_ns);
  std::printf(
      "| shape | exp a pass | pow a step | calls a pass | of the pass | calls a step | of the step "
      "|\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    long exps = 0;
    for (std::size_t l = 1; l < shapes[i].sizes.size(); ++l) exps += shapes[i].sizes[l];
    const long pows = shapes[i].sizes.back();
    const double pass = static_cast<double>(exps) * exp_ns;
    const double step = pass + static_cast<double>(pows) * pow_ns;
    std::printf("| %s | %ld | %ld | %.0f ns | %.0f%% | %.0f ns | %.0f%% |\n", shapes[i].name, exps,
                pows, pass, 100 * pass / zembra_exec_ns[i], step, 100 * step / zembra_train_ns[i]);
  }
  getloadavg(load, 3);
  std::printf("\nLoad average at the end: %.1f\n", load[0]);
  return 0;
}
