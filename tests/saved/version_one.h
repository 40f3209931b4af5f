/* How the files of tests/saved were made, for the hosts that make them again
 * and compare. C99, for the Windows hosts too.
 *
 * seeded-1.bin: a network made from a seed, its settings stored. Creation
 * does no arithmetic but a division of each draw, so every platform, width
 * and maths library makes these bytes.
 *
 * network-1.bin: the same network trained a few steps and run once more,
 * written on x86-64 by glibc's maths: unknown kinds, a negative type and
 * non-zero values in every field make each of them count. Its training goes
 * through pow (softsign's slope), which maths libraries round apart (32-bit
 * mingw-w64 differs from glibc in the last bit here and there), so only
 * loading it is required everywhere. */
#ifndef ZEMBRA_TESTS_SAVED_VERSION_ONE_H
#define ZEMBRA_TESTS_SAVED_VERSION_ONE_H

#include <stddef.h>

#include "zembra_ext.h"

/* The calls it makes, as a host that links the library or looks it up. */
typedef struct VersionOneCalls {
  Net *(ZEMBRA_CALL *new_ex_seeded)(int32_t, const int32_t *, const int32_t *const *, uint32_t);
  void(ZEMBRA_CALL *set_rate)(Net *, double);
  void(ZEMBRA_CALL *set_momentum)(Net *, double);
  void(ZEMBRA_CALL *set_type)(Net *, int32_t);
  double(ZEMBRA_CALL *train)(Net *, const double *, double *, const double *);
  void(ZEMBRA_CALL *exec)(Net *, const double *, double *);
} VersionOneCalls;

/* The network of seeded-1.bin, or null when it cannot be made; the caller
 * saves and frees it. */
static inline Net *version_one_seeded(const VersionOneCalls *calls) {
  static const int32_t sizes[] = {3, 4, 2};
  static const int32_t input[] = {0, 9, ZEMBRA_ACT_SOFTSIGN};
  static const int32_t hidden[] = {ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_STEP, 12, ZEMBRA_ACT_SOFTSIGN};
  static const int32_t output[] = {ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SOFTSIGN};
  const int32_t *kinds[3];
  Net *net;
  kinds[0] = input;
  kinds[1] = hidden;
  kinds[2] = output;
  net = calls->new_ex_seeded(3, sizes, kinds, 20270104u);
  if (net == NULL) return NULL;
  calls->set_rate(net, 0.25);
  calls->set_momentum(net, 0.5);
  calls->set_type(net, -3);
  return net;
}

/* The network of network-1.bin: that one, trained. */
static inline Net *version_one_network(const VersionOneCalls *calls) {
  double outputs[2];
  int step;
  Net *net = version_one_seeded(calls);
  if (net == NULL) return NULL;
  for (step = 0; step < 5; ++step) {
    double inputs[3];
    double targets[2];
    inputs[0] = step / 4.0 - 0.5;
    inputs[1] = 0.75 - step / 8.0;
    inputs[2] = step % 2 == 0 ? 1.0 : -1.0;
    targets[0] = 0.5;
    targets[1] = step / 8.0 - 0.25;
    calls->train(net, inputs, outputs, targets);
  }
  {
    static const double last[] = {0.125, -0.375, 0.625};
    calls->exec(net, last, outputs);
  }
  return net;
}

#endif
