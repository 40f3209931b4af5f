/* Drives zembra.dll with its clock held still (clock_hold.h) at one tick, so
 * that every creation seeds the generator with 1. Then
 *
 * - a 1-5 softsign network holds the first five draws after seed 1 (41,
 *   18467, 6334, 26500, 19169) as the weights of its first layer and as the
 *   biases of its second, so output k at input 0.5 is softsign(1.5 r_k),
 *   r_k the draw mapped onto [-1, 1];
 * - a network of every kind is trained, and the bits of its errors and
 *   outputs are printed, with a digest of them all, which must be the known
 *   one (the same at both widths for this network, see test_trained_bits);
 * - trained again with the x87 unit of this thread set to 53-bit precision,
 *   as Windows and programs built with Microsoft's compilers have it, it
 *   must give the same bits as at the 64 bits of this program.
 * - a network too wide for the tiny set, which runs the lane kernels of the
 *   CPU, is trained likewise and its bits printed with a digest of its own,
 *   which must be known too.
 *
 * Usage: seeded_host_test [path of zembra.dll] */
#define WIN32_LEAN_AND_MEAN
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <windows.h>

#include "clock_hold.h"
#include "dll_api.h"

static double softsign(double x) { return x / (fabs(x) + 1.0); }

static void test_first_draws(const Api *api) {
  static const int32_t DRAWS[5] = {41, 18467, 6334, 26500, 19169};
  static const int32_t sizes[2] = {1, 5};
  static const int32_t kinds[2] = {ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SOFTSIGN};
  const double input[1] = {0.5};
  double outputs[5];
  int same = 1;
  int k;
  Net *net = api->net_new(2, sizes, kinds);
  if (!CHECK(net != NULL, "Net_new builds a 1-5 network")) return;
  api->exec(net, input, outputs);
  for (k = 0; k < 5; ++k) {
    const double r = (double)DRAWS[k] / 16383.5 - 1.0;
    same = same && outputs[k] == softsign((0.0 + 0.5 * r) + r);
  }
  CHECK(same, "seed 1 gives the draws 41, 18467, 6334, 26500, 19169");
  api->net_free(net);
}

/* Folds the bits of a value into a digest (FNV-1a) and prints them when
 * asked to. */
static void fold_bits(uint64_t *digest, int print, const char *what, int index, double value) {
  uint64_t bits;
  int i;
  memcpy(&bits, &value, sizeof bits);
  for (i = 0; i < 8; ++i) {
    *digest ^= (bits >> (8 * i)) & 0xFFu;
    *digest *= 1099511628211u;
  }
  if (print) {
    printf("%s %d %08lx%08lx\n", what, index, (unsigned long)(bits >> 32),
           (unsigned long)(bits & 0xFFFFFFFFu));
  }
}

/* 3-6-5-2, every kind in the hidden layers, trained on four examples; the
 * digest of its errors and outputs, 0 when it cannot be built. */
static uint64_t trained_digest(const Api *api, int print) {
  static const int32_t sizes[4] = {3, 6, 5, 2};
  static const int32_t input_kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID,
                                         ZEMBRA_ACT_SIGMOID};
  static const int32_t first_kinds[6] = {ZEMBRA_ACT_SIGMOID,  ZEMBRA_ACT_TANH, ZEMBRA_ACT_GAUSSIAN,
                                         ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SINE, ZEMBRA_ACT_STEP};
  static const int32_t second_kinds[5] = {ZEMBRA_ACT_TANH, ZEMBRA_ACT_SINE, ZEMBRA_ACT_SIGMOID,
                                          ZEMBRA_ACT_GAUSSIAN, ZEMBRA_ACT_SOFTSIGN};
  static const int32_t output_kinds[2] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH};
  const int32_t *const kinds[4] = {input_kinds, first_kinds, second_kinds, output_kinds};
  static const double inputs[4][3] = {
      {0.0, 0.5, 1.0}, {1.0, -0.5, 0.25}, {-1.0, 0.75, -0.25}, {0.5, 0.5, -1.0}};
  static const double targets[4][2] = {{0.9, -0.5}, {0.1, 0.5}, {0.5, 0.0}, {0.7, -0.9}};
  uint64_t digest = 14695981039346656037u;
  double outputs[2];
  int epoch;
  int i;
  Net *net = api->net_new_ex(4, sizes, kinds);
  if (!CHECK(net != NULL, "Net_new_ex builds a 3-6-5-2 network of every kind")) return 0;
  api->set_rate(net, 0.2);
  api->set_momentum(net, 0.6);
  for (epoch = 0; epoch < 300; ++epoch) {
    double error = 0.0;
    for (i = 0; i < 4; ++i) error += api->train(net, inputs[i], outputs, targets[i]);
    if (epoch % 50 == 0) fold_bits(&digest, print, "error", epoch, error);
  }
  for (i = 0; i < 4; ++i) {
    api->exec(net, inputs[i], outputs);
    fold_bits(&digest, print, "output", 2 * i, outputs[0]);
    fold_bits(&digest, print, "output", 2 * i + 1, outputs[1]);
  }
  api->net_free(net);
  return digest;
}

/* 5-24-13-3, wider than the tiny set's layers, trained on one example; the
 * digest of its errors and outputs, 0 when it cannot be built. */
static uint64_t wide_digest(const Api *api) {
  static const int32_t sizes[4] = {5, 24, 13, 3};
  static const int32_t kinds[4] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_GAUSSIAN,
                                   ZEMBRA_ACT_SOFTSIGN};
  static const double input[5] = {0.5, -0.25, 1.0, 0.0, -1.0};
  static const double target[3] = {0.25, -0.5, 0.75};
  uint64_t digest = 14695981039346656037u;
  double outputs[3];
  int step;
  int k;
  Net *net = api->net_new(4, sizes, kinds);
  if (!CHECK(net != NULL, "Net_new builds a 5-24-13-3 network")) return 0;
  api->set_rate(net, 0.3);
  api->set_momentum(net, 0.8);
  for (step = 0; step < 40; ++step) {
    const double error = api->train(net, input, outputs, target);
    if (step % 10 == 0) fold_bits(&digest, 1, "wide-error", step, error);
  }
  api->exec(net, input, outputs);
  for (k = 0; k < 3; ++k) fold_bits(&digest, 1, "wide-output", k, outputs[k]);
  api->net_free(net);
  return digest;
}

static void test_wide_bits(const Api *api) {
  const uint64_t digest = wide_digest(api);
  printf("wide-digest %08lx%08lx\n", (unsigned long)(digest >> 32),
         (unsigned long)(digest & 0xFFFFFFFFu));
  CHECK(digest == UINT64_C(0xe6f32ddaab933d83), "the trained wide network gives its known bits");
}

static unsigned short x87_control(void) {
  unsigned short control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return control;
}

static void x87_set_control(unsigned short control) {
  __asm__ volatile("fldcw %0" : : "m"(control));
}

static void test_trained_bits(const Api *api) {
  /* Precision control, bits 8 and 9: 3 for 64 bits, 2 for 53. */
  const unsigned short control = x87_control();
  const uint64_t digest = trained_digest(api, 1);
  uint64_t digest_53;
  printf("digest %08lx%08lx\n", (unsigned long)(digest >> 32),
         (unsigned long)(digest & 0xFFFFFFFFu));
  /* The golden bits: a change of flags or code that moves any bit fails here.
   * They hold for mingw-w64's maths library, whose exp and pow round
   * differently from glibc's, so the Linux builds pin bits of their own. Both
   * widths give these: none of the squares this network takes falls where the
   * 32-bit pow rounds apart from the 64-bit one. */
  CHECK(digest == UINT64_C(0x8b9195d2ab0a27c8), "the trained network gives its known bits");
  CHECK((control & 0x300u) == 0x300u, "this program runs the x87 unit at 64-bit precision");
  x87_set_control((unsigned short)((control & ~0x300u) | 0x200u));
  digest_53 = trained_digest(api, 0);
  CHECK((x87_control() & 0x300u) == 0x200u, "the DLL leaves the caller's x87 precision as it was");
  x87_set_control(control);
  CHECK(digest != 0 && digest_53 == digest, "the bits do not depend on the host's x87 precision");
}

int main(int argc, char **argv) {
  Api api;
  const HMODULE dll = dll_load(argc, argv);
  if (dll == NULL) return check_summary("seeded_host_test");
  if (CHECK(hold_clock(dll, 1) != NULL, "the DLL's clock is replaced")) {
    if (api_resolve(dll, &api)) {
      test_first_draws(&api);
      test_trained_bits(&api);
      test_wide_bits(&api);
    }
  }
  CHECK(FreeLibrary(dll), "FreeLibrary unloads it");
  return check_summary("seeded_host_test");
}
