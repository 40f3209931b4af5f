/* The Python package's loops over the rows of a table, in C: one epoch of
 * training in a given order, one batch of runs, and the squared error of an
 * epoch's outputs. A shared object of its own beside the library, never part
 * of it: it calls the library's NetTrain and NetExec through the addresses the
 * package hands over, so it works with whichever library the network lives in.
 *
 * Every sum runs from 0.0 in the order the Python loops use, and the build
 * forbids contraction into fused multiply-adds, so both give the same bits. */
#include <stdint.h>

#if defined(_WIN32)
#define ROWS_API __declspec(dllexport)
#else
#define ROWS_API __attribute__((visibility("default")))
#endif

/* The library's calling convention: __stdcall on 32-bit Windows. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define NET_CALL __stdcall
#else
#define NET_CALL
#endif

typedef double(NET_CALL *train_step)(void *net, const double *inputs, double *outputs,
                                     const double *targets);
typedef void(NET_CALL *exec_step)(void *net, const double *inputs, double *outputs);

/* Trains on rows order[0..count) of the tables, each of the given width in
 * doubles, writing each row's outputs; returns the sum of the error figures. */
ROWS_API double zembra_rows_train(train_step train, void *net, const double *inputs,
                                  int64_t input_width, double *outputs, int64_t output_width,
                                  const double *targets, const int64_t *order, int64_t count) {
  double total = 0.0;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t row = order[i];
    total += train(net, inputs + row * input_width, outputs + row * output_width,
                   targets + row * output_width);
  }
  return total;
}

/* Runs rows 0..count) in order. */
ROWS_API void zembra_rows_exec(exec_step exec, void *net, const double *inputs, int64_t input_width,
                               double *outputs, int64_t output_width, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    exec(net, inputs + i * input_width, outputs + i * output_width);
  }
}

/* The sum of (target - output)^2 over count values, in order. */
ROWS_API double zembra_rows_squared_error(const double *outputs, const double *targets,
                                          int64_t count) {
  double total = 0.0;
  for (int64_t i = 0; i < count; ++i) {
    const double difference = targets[i] - outputs[i];
    total += difference * difference;
  }
  return total;
}
