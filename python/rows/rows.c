/* The Python package's loops over the rows of a table, in C: one epoch of
 * training, shuffled or in a given order, with the squared error of its
 * outputs; one batch of runs; and what the check for a stuck start needs. A
 * shared object of its own beside the library, never part of it: it calls
 * the library's NetTrain and NetExec through the addresses the package hands
 * over, so it works with whichever library the network lives in.
 *
 * Every sum runs from 0.0 in the order the Python loops use, and the build
 * forbids contraction into fused multiply-adds, so both give the same bits. */
#include "rows.h"

/* The order of a shuffled epoch: SplitMix64, a generator of 64-bit state,
 * and a Fisher-Yates shuffle whose bounded draws are Lemire's multiply and
 * reject, so that no position is favoured. The package's Python fallback
 * does the same arithmetic and must keep doing it: one seed, one order. */
static uint64_t splitmix64(uint64_t *state) {
  uint64_t z = (*state += UINT64_C(0x9E3779B97F4A7C15));
  z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
  z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
  return z ^ (z >> 31);
}

/* The 128-bit product of a and b in halves; C99 has no wider type. */
static uint64_t multiply(uint64_t a, uint64_t b, uint64_t *low) {
  const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi;
  const uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  *low = (middle << 32) | (lo_lo & 0xFFFFFFFFu);
  return a_hi * b_hi + (hi_lo >> 32) + (middle >> 32);
}

/* A draw from [0, bound), bound >= 1, every value equally likely: the high
 * half of draw * bound, drawing again while the low half falls below
 * 2^64 mod bound, the few products that would favour the low values. */
static uint64_t below(uint64_t *state, uint64_t bound) {
  uint64_t low;
  uint64_t high = multiply(splitmix64(state), bound, &low);
  if (low < bound) {
    const uint64_t threshold = (0 - bound) % bound;
    while (low < threshold) high = multiply(splitmix64(state), bound, &low);
  }
  return high;
}

/* One bounded draw, as the shuffle makes them: the tests hold it to the
 * Python one where redraws are common. */
ROWS_API uint64_t zembra_rows_draw(uint64_t *state, uint64_t bound) { return below(state, bound); }

/* Shuffles order[0..count) in place, from the last position down, and leaves
 * the generator's state where the next epoch takes it up. */
static void shuffle(int64_t *order, int64_t count, uint64_t *state) {
  for (int64_t i = count - 1; i > 0; --i) {
    const int64_t j = (int64_t)below(state, (uint64_t)i + 1);
    const int64_t row = order[i];
    order[i] = order[j];
    order[j] = row;
  }
}

/* Shuffles order first when asked, trains on rows order[0..count), writing
 * each row's outputs, and sums the error figures in that order and the
 * squared errors of all the outputs in table order. */
ROWS_API void zembra_rows_epoch(struct zembra_rows_epoch *epoch) {
  const int64_t in = epoch->input_width, out = epoch->output_width;
  if (epoch->shuffle) shuffle(epoch->order, epoch->count, epoch->shuffle);
  double total = 0.0;
  for (int64_t i = 0; i < epoch->count; ++i) {
    const int64_t row = epoch->order[i];
    total += epoch->train(epoch->net, epoch->inputs + row * in, epoch->outputs + row * out,
                          epoch->targets + row * out);
  }
  epoch->error = total;
  double squared = 0.0;
  for (int64_t i = 0; i < epoch->rows * out; ++i) {
    const double difference = epoch->targets[i] - epoch->outputs[i];
    squared += difference * difference;
  }
  epoch->squared = squared;
}

/* Runs rows 0..count) in order. */
ROWS_API void zembra_rows_exec(exec_step exec, void *net, const double *inputs, int64_t input_width,
                               double *outputs, int64_t output_width, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    exec(net, inputs + i * input_width, outputs + i * output_width);
  }
}

/* What the check for a stuck start needs of an epoch's outputs, in one pass:
 * per column, the smallest and largest output and target; whether the
 * targets mark one class per row (two values in all, the higher exactly once
 * in each row); and per class, how many rows it is the target of (occurs)
 * and how many of those have their highest output there too (right). Ties
 * go to the first column, as Python's max does. Returns 0 when an output is
 * not finite, 1 otherwise. */
ROWS_API int zembra_rows_summary(const double *outputs, const double *targets, int64_t rows,
                                 int64_t columns, double *lowest, double *highest,
                                 double *target_lowest, double *target_highest, int *one_hot,
                                 int64_t *occurs, int64_t *right) {
  double low = targets[0], high = targets[0];
  for (int64_t n = 0; n < columns; ++n) {
    lowest[n] = highest[n] = outputs[n];
    target_lowest[n] = target_highest[n] = targets[n];
    occurs[n] = right[n] = 0;
  }
  for (int64_t i = 0; i < rows * columns; ++i) {
    const double out = outputs[i], want = targets[i];
    const int64_t n = i % columns;
    if (!(out - out == 0.0)) return 0; /* NaN or an infinity */
    if (out < lowest[n]) lowest[n] = out;
    if (out > highest[n]) highest[n] = out;
    if (want < target_lowest[n]) target_lowest[n] = want;
    if (want > target_highest[n]) target_highest[n] = want;
    if (want < low) low = want;
    if (want > high) high = want;
  }
  *one_hot = columns >= 2 && low < high;
  for (int64_t r = 0; r < rows && *one_hot; ++r) {
    const double *out = outputs + r * columns, *want = targets + r * columns;
    int64_t highs = 0, wanted = 0, chosen = 0;
    for (int64_t n = 0; n < columns; ++n) {
      if (want[n] != low && want[n] != high) *one_hot = 0;
      if (want[n] == high) ++highs;
      if (want[n] > want[wanted]) wanted = n;
      if (out[n] > out[chosen]) chosen = n;
    }
    if (highs != 1) *one_hot = 0;
    ++occurs[wanted];
    right[wanted] += chosen == wanted;
  }
  if (!*one_hot) {
    for (int64_t n = 0; n < columns; ++n) occurs[n] = right[n] = 0; /* counts of classes only */
  }
  return 1;
}
