// What the memory alone costs: single passes over arrays of doubles in the
// patterns of the forward pass (read the weights) and of the update (read
// and write the weights and their changes), and the maths library's part of
// a 2-4-1 step. Each pass function is out of line and makes exactly one pass,
// so that the compiler cannot fuse the repetitions of a timing loop into
// fewer passes over memory.
#pragma once

#include <cstddef>

// One block of `count` doubles on a 64-byte boundary, set to `value`; release
// with floor_free.
double* floor_array(std::size_t count, double value);
void floor_free(double* array);

// Whether the passes below may run on this CPU (they use AVX2, as Zembra's
// widest kernels do).
bool floor_passes_available();

// Sums the `count` doubles at `weights` (8 independent sums of 4 lanes).
double read_pass(const double* weights, std::size_t count);

// changes[i] = 1e-9 + 0.9 * changes[i]; weights[i] += changes[i].
void update_pass(double* weights, double* changes, std::size_t count);

// Nanoseconds a 2-4-1 forward pass and training step spend in exp and pow
// alone, with the dependencies between the calls that a step has.
void libm_floor_ns(int rounds, double& forward, double& training);

// Nanoseconds one call of exp and one of pow(x, 2.0) take when the calls do
// not wait on each other, as a layer's do: the best of `rounds` batches.
void libm_call_ns(int rounds, double& exp_ns, double& pow_ns);
