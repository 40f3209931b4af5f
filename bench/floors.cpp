/*
 * Two kinds of probe live here. The array passes work on memory from floor_array and leave the
 * timing to their caller, who must first get true from floor_passes_available, because the target
 * attribute emits AVX2 code whatever the build flags are. The libm probes time themselves with a
 * steady clock and keep the fastest round, which drops rounds slowed by other load.
 */
#include "floors.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

double* floor_array(std::size_t count, double value) {
  // aligned_alloc wants a size that is a multiple of the alignment, so the bytes are rounded up: 5
  // doubles are 40 bytes and become 64. A count of 0 still gets one 64-byte block.
  const std::size_t bytes = (count * sizeof(double) + 63) / 64 * 64;
  auto* array = static_cast<double*>(std::aligned_alloc(64, std::max<std::size_t>(bytes, 64)));
  if (array == nullptr) std::abort();
  std::fill(array, array + count, value);
  return array;
}

void floor_free(double* array) { std::free(array); }

bool floor_passes_available() { return __builtin_cpu_supports("avx2"); }

__attribute__((noinline, target("avx2"))) double read_pass(const double* weights,
                                                           std::size_t count) {
  __m256d s[8];
  for (__m256d& v : s) v = _mm256_setzero_pd();
  std::size_t i = 0;
  // Each turn takes 32 doubles into eight separate sums, so an addition need not wait for the one
  // just before it. The aligned loads need `weights` on a 32-byte boundary. With a count of 70,
  // two turns cover 64 values and the scalar loop below adds the last 6.
  for (; i + 32 <= count; i += 32) {
    for (int v = 0; v < 8; ++v) s[v] = _mm256_add_pd(s[v], _mm256_load_pd(weights + i + 4 * v));
  }
  double lanes[4], total = 0.0;
  _mm256_storeu_pd(
      lanes, _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(s[0], s[1]), _mm256_add_pd(s[2], s[3])),
                           _mm256_add_pd(_mm256_add_pd(s[4], s[5]), _mm256_add_pd(s[6], s[7]))));
  for (; i < count; ++i) total += weights[i];
  return total + lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

__attribute__((noinline, target("avx2"))) void update_pass(double* weights, double* changes,
                                                           std::size_t count) {
  // With these constants a change settles near 1e-9 / (1 - 0.9) = 1e-8, so repeated passes barely
  // move the weights.
  const __m256d momentum = _mm256_set1_pd(0.9), step = _mm256_set1_pd(1e-9);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d change =
        _mm256_add_pd(step, _mm256_mul_pd(momentum, _mm256_load_pd(changes + i)));
    _mm256_store_pd(weights + i, _mm256_add_pd(change, _mm256_load_pd(weights + i)));
    _mm256_store_pd(changes + i, change);
  }
  for (; i < count; ++i) {
    changes[i] = 1e-9 + 0.9 * changes[i];
    weights[i] += changes[i];
  }
}

void libm_floor_ns(int rounds, double& forward, double& training) {
  using Clock = std::chrono::steady_clock;
  // The volatile read hides the starting value from the compiler, so it cannot work out the loops
  // beforehand.
  volatile double seed = 0.3;
  double x = seed, sum = 0.0;
  const int steps = 200000;
  forward = training = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    for (int s = 0; s < steps; ++s) {
      const double h0 = 1.0 / (std::exp(-(x * 0.1)) + 1.0), h1 = 1.0 / (std::exp(-(x * 0.2)) + 1.0);
      const double h2 = 1.0 / (std::exp(-(x * 0.3)) + 1.0), h3 = 1.0 / (std::exp(-(x * 0.4)) + 1.0);
      // The fifth exp needs all four hidden results, and the new x feeds the next step, so steps
      // form a chain and cannot overlap. The scaling holds x between 0.3 and 0.301.
      x = 1.0 / (std::exp(-(h0 * 0.1 + h1 * 0.2 + h2 * 0.3 + h3 * 0.4)) + 1.0) * 1e-3 + 0.3;
    }
    const auto middle = Clock::now();
    for (int s = 0; s < steps; ++s) {
      const double h0 = 1.0 / (std::exp(-(x * 0.1)) + 1.0), h1 = 1.0 / (std::exp(-(x * 0.2)) + 1.0);
      const double h2 = 1.0 / (std::exp(-(x * 0.3)) + 1.0), h3 = 1.0 / (std::exp(-(x * 0.4)) + 1.0);
      const double o = 1.0 / (std::exp(-(h0 * 0.1 + h1 * 0.2 + h2 * 0.3 + h3 * 0.4)) + 1.0);
      const double delta = (0.5 - o) * ((1.0 - o) * o);
      sum = sum + std::pow(delta, 2.0);
      x = delta * 1e-3 + 0.3;
    }
    const auto end = Clock::now();
    forward =
        std::min(forward, std::chrono::duration<double, std::nano>(middle - start).count() / steps);
    training =
        std::min(training, std::chrono::duration<double, std::nano>(end - middle).count() / steps);
  }
  // Using both results here keeps the compiler from dropping the loops as dead code.
  if (sum == 12345.678 || x == 12345.678) std::puts("");
}

void libm_call_ns(int rounds, double& exp_ns, double& pow_ns) {
  using Clock = std::chrono::steady_clock;
  constexpr int count = 256, repeats = 400;
  double in[count], out[count];
  for (int i = 0; i < count; ++i) in[i] = -0.01 * i + 1.2;
  exp_ns = pow_ns = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    for (int r = 0; r < repeats; ++r) {
      for (int i = 0; i < count; ++i) out[i] = std::exp(in[i]);
      // The empty asm counts as a reader of `out`, so every repeat has to store its results.
      asm volatile("" ::"r"(out) : "memory");
    }
    const auto middle = Clock::now();
    for (int r = 0; r < repeats; ++r) {
      for (int i = 0; i < count; ++i) out[i] = std::pow(in[i], 2.0);
      asm volatile("" ::"r"(out) : "memory");
    }
    const auto end = Clock::now();
    const double calls = static_cast<double>(count) * repeats;
    exp_ns =
        std::min(exp_ns, std::chrono::duration<double, std::nano>(middle - start).count() / calls);
    pow_ns =
        std::min(pow_ns, std::chrono::duration<double, std::nano>(end - middle).count() / calls);
  }
}
