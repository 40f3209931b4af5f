// Zembra against FANN (double precision) on the same shapes and data, in one
// process and interleaved round by round, so both see the same machine state.
// Prints training steps and forward passes per second for each, their ratio,
// nanoseconds per weight per step, and the peak memory of creating the
// largest network; then the floors that bound the tiny and the large shapes.
#include <doublefann.h>
#include <immintrin.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fann_settings.h"
#include "zembra.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Shape {
  const char* name;
  std::vector<std::int32_t> sizes;
};

// A fixed set of examples, inputs in [-1, 1] and targets in [0, 1], that both
// libraries cycle through.
struct Data {
  int count;
  std::vector<double> inputs;
  std::vector<double> targets;
};

Data make_data(const Shape& shape, int count) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> input(-1.0, 1.0), target(0.0, 1.0);
  Data data{count, {}, {}};
  data.inputs.resize(static_cast<std::size_t>(count) * shape.sizes.front());
  data.targets.resize(static_cast<std::size_t>(count) * shape.sizes.back());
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
  NetSetRate(net, 0.1);
  NetSetMomentum(net, 0.9);
  return net;
}

fann* fann_new(const Shape& shape) { return fann_new_like_zembra(shape.sizes); }

// What one timed batch does: `steps` calls, cycling through the examples.
struct Runner {
  Net* net;
  fann* ann;
  const Data* data;
  std::int32_t in_size, out_size;
  std::vector<double> outputs;
  double sink = 0.0;  // keeps results alive

  void zembra_train(int steps) {
    for (int s = 0; s < steps; ++s) {
      const int e = s % data->count;
      sink +=
          NetTrain(net, &data->inputs[e * in_size], outputs.data(), &data->targets[e * out_size]);
    }
  }
  void zembra_exec(int steps) {
    for (int s = 0; s < steps; ++s) {
      NetExec(net, &data->inputs[(s % data->count) * in_size], outputs.data());
      sink += outputs[0];
    }
  }
  void fann_train_batch(int steps) {
    for (int s = 0; s < steps; ++s) {
      const int e = s % data->count;
      fann_train(ann, const_cast<double*>(&data->inputs[e * in_size]),
                 const_cast<double*>(&data->targets[e * out_size]));
    }
    sink += fann_get_MSE(ann);
  }
  void fann_exec(int steps) {
    for (int s = 0; s < steps; ++s) {
      sink += fann_run(ann, const_cast<double*>(&data->inputs[(s % data->count) * in_size]))[0];
    }
  }
};

template <typename F>
double seconds_of(F&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Steps for a batch of about `target` seconds, from a short trial run.
template <typename F>
int calibrate(F&& run, double target) {
  int steps = 1;
  for (;;) {
    const double t = seconds_of([&] { run(steps); });
    if (t > target / 8 || steps > (1 << 26)) {
      return std::max(1, static_cast<int>(steps * target / std::max(t, 1e-9)));
    }
    steps *= 4;
  }
}

struct Result {
  double zembra_train = 0, fann_train = 0, zembra_exec = 0, fann_exec = 0;  // per second
};

Result measure(const Shape& shape, int rounds, double batch_seconds) {
  const Data data = make_data(shape, 64);
  Runner r{zembra_new(shape),
           fann_new(shape),
           &data,
           shape.sizes.front(),
           shape.sizes.back(),
           std::vector<double>(static_cast<std::size_t>(shape.sizes.back())),
           0.0};
  using Member = void (Runner::*)(int);
  const Member runs[4] = {&Runner::zembra_train, &Runner::fann_train_batch, &Runner::zembra_exec,
                          &Runner::fann_exec};
  int steps[4];
  for (int m = 0; m < 4; ++m) {
    steps[m] = calibrate([&](int n) { (r.*runs[m])(n); }, batch_seconds);
  }
  // Best of the rounds for each measure; the four run in turn in every round.
  double best[4] = {0, 0, 0, 0};
  for (int round = 0; round < rounds; ++round) {
    for (int m = 0; m < 4; ++m) {
      const double t = seconds_of([&] { (r.*runs[m])(steps[m]); });
      best[m] = std::max(best[m], steps[m] / t);
    }
  }
  if (r.sink == 12345.678) std::puts("");
  Net_free(r.net);
  fann_destroy(r.ann);
  return {best[0], best[1], best[2], best[3]};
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

// Peak resident memory that creating the network adds, measured in a child
// process: its peak is reset to what it holds at the start (writing 5 to
// clear_refs), so nothing else the benchmark did is counted.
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

// What bounds the tiny and the large shapes on this machine, measured in the
// same run as the table.

// The maths library's part of a 2-4-1 step: four independent sigmoids, one
// that depends on them, and for training the squared delta through pow, each
// step depending on the one before as a trained network's steps do. Best
// nanoseconds per step over the rounds; nothing else is computed.
void libm_floor_ns(int rounds, double& forward, double& training) {
  volatile double seed = 0.3;
  double x = seed, sum = 0.0;
  const int steps = 200000;
  forward = training = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const double a = seconds_of([&] {
      for (int s = 0; s < steps; ++s) {
        const double h0 = 1.0 / (std::exp(-(x * 0.1)) + 1.0),
                     h1 = 1.0 / (std::exp(-(x * 0.2)) + 1.0);
        const double h2 = 1.0 / (std::exp(-(x * 0.3)) + 1.0),
                     h3 = 1.0 / (std::exp(-(x * 0.4)) + 1.0);
        x = 1.0 / (std::exp(-(h0 * 0.1 + h1 * 0.2 + h2 * 0.3 + h3 * 0.4)) + 1.0) * 1e-3 + 0.3;
      }
    });
    const double b = seconds_of([&] {
      for (int s = 0; s < steps; ++s) {
        const double h0 = 1.0 / (std::exp(-(x * 0.1)) + 1.0),
                     h1 = 1.0 / (std::exp(-(x * 0.2)) + 1.0);
        const double h2 = 1.0 / (std::exp(-(x * 0.3)) + 1.0),
                     h3 = 1.0 / (std::exp(-(x * 0.4)) + 1.0);
        const double o = 1.0 / (std::exp(-(h0 * 0.1 + h1 * 0.2 + h2 * 0.3 + h3 * 0.4)) + 1.0);
        const double delta = (0.5 - o) * ((1.0 - o) * o);
        sum = sum + std::pow(delta, 2.0);
        x = delta * 1e-3 + 0.3;
      }
    });
    forward = std::min(forward, a * 1e9 / steps);
    training = std::min(training, b * 1e9 / steps);
  }
  if (sum == 12345.678 || x == 12345.678) std::puts("");
}

// Nanoseconds per double of two sweeps over arrays of n doubles, as the
// kernels make them with AVX2: the update's (read and write two arrays) and
// the forward pass's (read one). Best over the rounds.
__attribute__((target("avx2"))) void sweep_ns(std::size_t n, int rounds, double& update,
                                              double& read) {
  std::vector<double> w(n, 1e-3), c(n, 0.0);
  const int reps = static_cast<int>(2e7 / static_cast<double>(n)) + 1;
  const __m256d m = _mm256_set1_pd(0.9), k = _mm256_set1_pd(1e-9);
  __m256d total = _mm256_setzero_pd();
  update = read = 1e30;
  for (int round = 0; round < rounds; ++round) {
    // Timed inline: a lambda would not take this function's target.
    const auto start = Clock::now();
    for (int r = 0; r < reps; ++r) {
      for (std::size_t i = 0; i + 4 <= n; i += 4) {
        const __m256d step = _mm256_add_pd(k, _mm256_mul_pd(m, _mm256_loadu_pd(&c[i])));
        _mm256_storeu_pd(&w[i], _mm256_add_pd(step, _mm256_loadu_pd(&w[i])));
        _mm256_storeu_pd(&c[i], step);
      }
    }
    const auto middle = Clock::now();
    for (int r = 0; r < reps; ++r) {
      __m256d s[4] = {total, total, total, total};
      for (std::size_t i = 0; i + 16 <= n; i += 16) {
        for (int v = 0; v < 4; ++v) {
          s[v] = _mm256_add_pd(s[v], _mm256_mul_pd(m, _mm256_loadu_pd(&w[i + 4 * v])));
        }
      }
      total = _mm256_add_pd(_mm256_add_pd(s[0], s[1]), _mm256_add_pd(s[2], s[3]));
    }
    const auto end = Clock::now();
    const double a = std::chrono::duration<double>(middle - start).count();
    const double b = std::chrono::duration<double>(end - middle).count();
    update = std::min(update, a * 1e9 / (static_cast<double>(reps) * n));
    read = std::min(read, b * 1e9 / (static_cast<double>(reps) * n));
  }
  double lanes[4];
  _mm256_storeu_pd(lanes, total);
  if (lanes[0] == 12345.678) std::puts("");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 25;
  double batch_seconds = 0.02;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      rounds = 3;
      batch_seconds = 0.01;
    }
  }
  const std::vector<Shape> shapes = {
      {"2-4-1", {2, 4, 1}},
      {"16-32-8", {16, 32, 8}},
      {"64-128-64-10", {64, 128, 64, 10}},
      {"784-256-128-10", {784, 256, 128, 10}},
      {"1024-1024-1024", {1024, 1024, 1024}},
  };

  std::printf("Zembra vs FANN (double), sigmoid, rate 0.1, momentum 0.9; best of %d rounds\n\n",
              rounds);
  std::printf("%-16s %12s %12s %7s %9s | %12s %12s %7s %9s\n", "shape", "train/s", "FANN", "ratio",
              "ns/w", "forward/s", "FANN", "ratio", "ns/w");
  for (const Shape& shape : shapes) {
    const Result r = measure(shape, rounds, batch_seconds);
    const double weights = static_cast<double>(weight_count(shape));
    std::printf("%-16s %12.0f %12.0f %6.2fx %9.3f | %12.0f %12.0f %6.2fx %9.3f\n", shape.name,
                r.zembra_train, r.fann_train, r.zembra_train / r.fann_train,
                1e9 / (r.zembra_train * weights), r.zembra_exec, r.fann_exec,
                r.zembra_exec / r.fann_exec, 1e9 / (r.zembra_exec * weights));
    std::fflush(stdout);
  }
  std::printf("\n(ns/w: Zembra's nanoseconds per weight per training step or forward pass)\n");

  // Creation alone, and creation with one training step, since a library
  // may allocate its training state on first use.
  const Shape& largest = shapes.back();
  const Data one = make_data(largest, 1);
  std::vector<double> out(static_cast<std::size_t>(largest.sizes.back()));
  const long zembra_kib = creation_peak_kib([&] { zembra_new(largest); });
  const long fann_kib = creation_peak_kib([&] { fann_new(largest); });
  const long zembra_trained_kib = creation_peak_kib(
      [&] { NetTrain(zembra_new(largest), one.inputs.data(), out.data(), one.targets.data()); });
  const long fann_trained_kib = creation_peak_kib([&] {
    fann_train(fann_new(largest), const_cast<double*>(one.inputs.data()),
               const_cast<double*>(one.targets.data()));
  });
  std::printf(
      "\nPeak memory of %s (%lld weights): Zembra %.1f MiB, FANN %.1f MiB after "
      "creation; %.1f and %.1f MiB after one training step\n",
      largest.name, static_cast<long long>(weight_count(largest)), zembra_kib / 1024.0,
      fann_kib / 1024.0, zembra_trained_kib / 1024.0, fann_trained_kib / 1024.0);

  double libm_forward = 0, libm_training = 0;
  libm_floor_ns(rounds, libm_forward, libm_training);
  std::printf("\nFloors: 2-4-1's exp and pow alone, %.1f ns a forward pass, %.1f ns a step\n",
              libm_forward, libm_training);
  if (__builtin_cpu_supports("avx2")) {
    for (const Shape& shape : shapes) {
      if (weight_count(shape) < 10000) continue;
      double update = 0, read = 0;
      sweep_ns(static_cast<std::size_t>(weight_count(shape)), rounds, update, read);
      std::printf("%-16s sweeps over one array a weight: update %.3f ns/w, read %.3f ns/w\n",
                  shape.name, update, read);
    }
  }
  return 0;
}
