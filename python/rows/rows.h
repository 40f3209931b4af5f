/* The Python package's row loops (rows.c), as the package and the Windows
 * host test call them. */
#ifndef ZEMBRA_PYTHON_ROWS_H
#define ZEMBRA_PYTHON_ROWS_H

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

/* One epoch as fit runs it, set up once per fit so that each epoch costs a
 * single call from Python. The 8-byte fields come first: no padding on any
 * platform, whatever the size of a pointer. */
struct zembra_rows_epoch {
  int64_t input_width, output_width; /* of a row, in doubles */
  int64_t rows;                      /* of the tables */
  int64_t count;                     /* of order */
  double error;                      /* out: the sum of the error figures */
  double squared;                    /* out: the sum of (target - output)^2 */
  train_step train;
  void *net;
  const double *inputs;
  double *outputs;
  const double *targets;
  int64_t *order;
  uint64_t *shuffle; /* the generator's state, or null: order as it is */
};

ROWS_API void zembra_rows_epoch(struct zembra_rows_epoch *epoch);
ROWS_API uint64_t zembra_rows_draw(uint64_t *state, uint64_t bound);
ROWS_API void zembra_rows_exec(exec_step exec, void *net, const double *inputs, int64_t input_width,
                               double *outputs, int64_t output_width, int64_t count);
ROWS_API int zembra_rows_summary(const double *outputs, const double *targets, int64_t rows,
                                 int64_t columns, double *lowest, double *highest,
                                 double *target_lowest, double *target_highest, int *one_hot,
                                 int64_t *occurs, int64_t *right);

#endif
