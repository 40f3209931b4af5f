/* The C loop that bench/python_bench.py holds the package's fit and predict
 * against: NetTrain over the rows of a table in a given order, and NetExec
 * over them in turn, as a C host would write it. Prints nanoseconds per row
 * for training and for running, the best of several rounds.
 *
 *     python_bench_loop ROWS EPOCHS SIZE SIZE ...   (built by python_bench.py) */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "zembra.h"

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
  if (argc < 5) return 2;
  const int rows = atoi(argv[1]), epochs = atoi(argv[2]), layers = argc - 3;
  int32_t sizes[16], kinds[16];
  if (layers > 16) return 2;
  for (int i = 0; i < layers; ++i) {
    sizes[i] = atoi(argv[3 + i]);
    kinds[i] = ZEMBRA_ACT_SIGMOID;
  }
  const int in = sizes[0], out = sizes[layers - 1];
  double *x = malloc(sizeof(double) * (size_t)(rows * in));
  double *t = malloc(sizeof(double) * (size_t)(rows * out));
  double *o = malloc(sizeof(double) * (size_t)(rows * out));
  int *order = malloc(sizeof(int) * (size_t)rows);
  if (!x || !t || !o || !order) return 1;
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < in; ++i) x[r * in + i] = -1.0 + 2.0 * (double)((r * 7 + i) % 13) / 12.0;
    for (int i = 0; i < out; ++i) t[r * out + i] = 0.2 + 0.6 * (double)((r + i) % 5) / 4.0;
    order[r] = (r * 37) % rows;
  }
  Net *net = Net_new(layers, sizes, kinds);
  if (!net) return 1;
  NetSetRate(net, 0.001);
  double best_train = 1e30, best_exec = 1e30, sink = 0.0;
  for (int round = 0; round < 7; ++round) {
    double start = now();
    for (int e = 0; e < epochs; ++e) {
      for (int i = 0; i < rows; ++i) {
        const int r = order[i];
        sink += NetTrain(net, x + r * in, o + r * out, t + r * out);
      }
    }
    double train = (now() - start) / ((double)rows * epochs);
    start = now();
    for (int e = 0; e < epochs; ++e) {
      for (int r = 0; r < rows; ++r) NetExec(net, x + r * in, o + r * out);
    }
    double exec = (now() - start) / ((double)rows * epochs);
    if (train < best_train) best_train = train;
    if (exec < best_exec) best_exec = exec;
  }
  printf("%.3f %.3f %g\n", best_train * 1e9, best_exec * 1e9, sink > 0 ? 0.0 : 1.0);
  Net_free(net);
  free(x);
  free(t);
  free(o);
  free(order);
  return 0;
}
