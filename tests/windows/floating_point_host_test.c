/* The host's floating-point settings change nothing in zembra.dll: with its
 * clock held, seeded networks are created, trained and run with MXCSR's
 * flush-to-zero and denormals-are-zero, with each rounding mode of MXCSR and
 * of the x87 unit (whose unit mingw-w64's exp, pow, sin and cos use), and
 * with overflow, invalid and divide-by-zero unmasked on both; each must give
 * the bits of the default environment, raise no exception (one would end
 * the program before its summary) and leave both units as they were, the
 * exception flags included.
 *
 * Usage: floating_point_host_test [path of zembra.dll] */
#define WIN32_LEAN_AND_MEAN
#include <stdint.h>
#include <string.h>
#include <windows.h>

#include "clock_hold.h"
#include "dll_api.h"

#define MXCSR_DEFAULT 0x1F80u
#define X87_DEFAULT 0x037Fu

typedef struct Units {
  uint32_t mxcsr;
  uint16_t x87_control;
  uint16_t x87_status;
} Units;

static Units units_now(void) {
  Units units;
  __asm__ volatile("stmxcsr %0" : "=m"(units.mxcsr));
  __asm__ volatile("fnstcw %0" : "=m"(units.x87_control));
  __asm__ volatile("fnstsw %0" : "=m"(units.x87_status));
  return units;
}

static void units_set(uint32_t mxcsr, uint16_t x87_control) {
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87_control));
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

typedef struct Setting {
  const char *name;
  uint32_t mxcsr;
  uint16_t x87_control;
} Setting;

/* MXCSR: flags 0-5, DAZ 6, masks 7-12 (invalid 7, divide-by-zero 9,
 * overflow 10), rounding 13-14, FTZ 15. x87: masks 0-5 (invalid 0,
 * divide-by-zero 2, overflow 3), precision 8-9, rounding 10-11. */
static const Setting SETTINGS[] = {
    {"flush-to-zero", MXCSR_DEFAULT | 0x8000u, X87_DEFAULT},
    {"denormals-are-zero", MXCSR_DEFAULT | 0x0040u, X87_DEFAULT},
    {"both, every MXCSR flag raised", MXCSR_DEFAULT | 0x807Fu, X87_DEFAULT},
    {"MXCSR toward zero", MXCSR_DEFAULT | 0x6000u, X87_DEFAULT},
    {"MXCSR upward", MXCSR_DEFAULT | 0x4000u, X87_DEFAULT},
    {"MXCSR downward", MXCSR_DEFAULT | 0x2000u, X87_DEFAULT},
    {"x87 toward zero", MXCSR_DEFAULT, X87_DEFAULT | 0x0C00u},
    {"x87 upward", MXCSR_DEFAULT, X87_DEFAULT | 0x0800u},
    {"x87 downward", MXCSR_DEFAULT, X87_DEFAULT | 0x0400u},
    {"x87 toward zero at 53 bits", MXCSR_DEFAULT, (X87_DEFAULT & ~0x0100u) | 0x0C00u},
    {"overflow trap", MXCSR_DEFAULT & ~0x0400u, X87_DEFAULT & ~0x0008u},
    {"invalid trap", MXCSR_DEFAULT & ~0x0080u, X87_DEFAULT & ~0x0001u},
    {"divide-by-zero trap", MXCSR_DEFAULT & ~0x0200u, X87_DEFAULT & ~0x0004u},
    {"every trap, both units upward", (MXCSR_DEFAULT & ~0x0680u) | 0x4000u,
     (X87_DEFAULT & ~0x000Du) | 0x0800u},
};

typedef struct Case {
  int32_t layers;
  int32_t sizes[4];
  int32_t kinds[4];
  double inputs[2][3]; /* two examples, made before any setting is entered */
} Case;

/* Exponentials that overflow (sigmoid past -709, tanh past 709), Gaussians
 * far out on their tails, and every other kind. mingw-w64's exp runs on the
 * x87 unit, which MXCSR's flush-to-zero does not touch, so there it is the
 * rounding modes that move bits, and the flags that the state check sees. */
static const Case CASES[] = {
    {2, {1, 1}, {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID}, {{800.0}, {-800.0}}},
    {2, {1, 2}, {ZEMBRA_ACT_TANH, ZEMBRA_ACT_TANH}, {{710.0}, {-710.0}}},
    {3,
     {3, 8, 2},
     {ZEMBRA_ACT_GAUSSIAN, ZEMBRA_ACT_GAUSSIAN, ZEMBRA_ACT_SIGMOID},
     {{26.0, -27.5, 3.0}, {-30.0, 28.0, 1.0}}},
    {4,
     {3, 6, 5, 2},
     {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SINE, ZEMBRA_ACT_TANH},
     {{0.0, 0.5, 1.0}, {1.0, -0.5, 0.25}}},
};

static void fold(uint64_t *digest, double value) {
  uint64_t bits;
  int i;
  memcpy(&bits, &value, sizeof bits);
  for (i = 0; i < 8; ++i) {
    *digest ^= (bits >> (8 * i)) & 0xFFu;
    *digest *= 1099511628211u;
  }
}

/* Every case created, trained on its two examples for a few epochs and run;
 * the digest of every error and output, 0 when a creation fails. */
static uint64_t workload(const Api *api) {
  static const double targets[2] = {0.25, 0.75};
  uint64_t digest = 14695981039346656037u;
  size_t c;
  for (c = 0; c < sizeof CASES / sizeof CASES[0]; ++c) {
    const Case *the = &CASES[c];
    double outputs[2];
    int epoch, example, k;
    Net *net = api->net_new(the->layers, the->sizes, the->kinds);
    if (net == NULL) return 0;
    api->set_rate(net, 0.4);
    api->set_momentum(net, 0.7);
    for (epoch = 0; epoch < 5; ++epoch) {
      for (example = 0; example < 2; ++example) {
        fold(&digest, api->train(net, the->inputs[example], outputs, targets));
        for (k = 0; k < the->sizes[the->layers - 1]; ++k) fold(&digest, outputs[k]);
        api->exec(net, the->inputs[example], outputs);
        for (k = 0; k < the->sizes[the->layers - 1]; ++k) fold(&digest, outputs[k]);
      }
    }
    api->net_free(net);
  }
  return digest;
}

static void test_settings(const Api *api) {
  uint64_t expected;
  size_t s;
  units_set(MXCSR_DEFAULT, X87_DEFAULT);
  expected = workload(api);
  CHECK(expected != 0, "the networks are created in the default environment");
  for (s = 0; s < sizeof SETTINGS / sizeof SETTINGS[0]; ++s) {
    Units before, after;
    uint64_t digest;
    units_set(SETTINGS[s].mxcsr, SETTINGS[s].x87_control);
    before = units_now();
    digest = workload(api);
    after = units_now();
    units_set(MXCSR_DEFAULT, X87_DEFAULT);
    if (!CHECK(digest == expected, SETTINGS[s].name)) printf("  other bits\n");
    if (!CHECK(memcmp(&before, &after, sizeof before) == 0, SETTINGS[s].name)) {
      printf("  MXCSR %#x -> %#x, x87 control %#x -> %#x, status %#x -> %#x\n",
             (unsigned)before.mxcsr, (unsigned)after.mxcsr, (unsigned)before.x87_control,
             (unsigned)after.x87_control, (unsigned)before.x87_status, (unsigned)after.x87_status);
    }
  }
}

int main(int argc, char **argv) {
  Api api;
  const HMODULE dll = dll_load(argc, argv);
  if (dll == NULL) return check_summary("floating_point_host_test");
  if (CHECK(hold_clock(dll, 1) != NULL, "the DLL's clock is replaced") && api_resolve(dll, &api)) {
    test_settings(&api);
  }
  CHECK(FreeLibrary(dll), "FreeLibrary unloads it");
  return check_summary("floating_point_host_test");
}
