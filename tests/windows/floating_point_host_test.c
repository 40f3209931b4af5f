/* The host's floating-point settings change nothing in zembra.dll: with its
 * clock held, seeded networks are created, trained and run with MXCSR's
 * flush-to-zero and denormals-are-zero, with each rounding mode of MXCSR and
 * of the x87 unit (whose unit mingw-w64's exp, pow, sin and cos use), with
 * overflow, invalid, divide-by-zero, denormal and underflow unmasked on both,
 * every exception unmasked, and every flag already raised; each must give
 * the bits of the default environment, raise no exception (one would end
 * the program before its summary) and leave both units as they were, the
 * exception flags included. One network is driven to error figures that are
 * subnormal, infinite and NaN, and to subnormal and NaN outputs.
 *
 * Usage: floating_point_host_test [path of zembra.dll] */
#define WIN32_LEAN_AND_MEAN
#include <math.h>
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

/* Every x87 exception flag raised, as fldenv loads a status word as given;
 * MXCSR's come with its value. */
static void x87_raise_every_flag(void) {
  uint32_t environment[7];
  __asm__ volatile("fnstenv %0" : "=m"(environment));
  environment[1] |= 0x3Fu;
  __asm__ volatile("fldenv %0" : : "m"(environment));
}

typedef struct Setting {
  const char *name;
  uint32_t mxcsr;
  uint16_t x87_control;
  int flags_raised;
} Setting;

/* MXCSR: flags 0-5, DAZ 6, masks 7-12 (invalid 7, divide-by-zero 9,
 * overflow 10), rounding 13-14, FTZ 15. x87: masks 0-5 (invalid 0,
 * divide-by-zero 2, overflow 3), precision 8-9, rounding 10-11. */
static const Setting SETTINGS[] = {
    {"flush-to-zero", MXCSR_DEFAULT | 0x8000u, X87_DEFAULT, 0},
    {"denormals-are-zero", MXCSR_DEFAULT | 0x0040u, X87_DEFAULT, 0},
    {"both, every MXCSR flag raised", MXCSR_DEFAULT | 0x807Fu, X87_DEFAULT, 0},
    {"MXCSR toward zero", MXCSR_DEFAULT | 0x6000u, X87_DEFAULT, 0},
    {"MXCSR upward", MXCSR_DEFAULT | 0x4000u, X87_DEFAULT, 0},
    {"MXCSR downward", MXCSR_DEFAULT | 0x2000u, X87_DEFAULT, 0},
    {"x87 toward zero", MXCSR_DEFAULT, X87_DEFAULT | 0x0C00u, 0},
    {"x87 upward", MXCSR_DEFAULT, X87_DEFAULT | 0x0800u, 0},
    {"x87 downward", MXCSR_DEFAULT, X87_DEFAULT | 0x0400u, 0},
    {"x87 toward zero at 53 bits", MXCSR_DEFAULT, (X87_DEFAULT & ~0x0100u) | 0x0C00u, 0},
    {"overflow trap", MXCSR_DEFAULT & ~0x0400u, X87_DEFAULT & ~0x0008u, 0},
    {"invalid trap", MXCSR_DEFAULT & ~0x0080u, X87_DEFAULT & ~0x0001u, 0},
    {"divide-by-zero trap", MXCSR_DEFAULT & ~0x0200u, X87_DEFAULT & ~0x0004u, 0},
    {"every trap, both units upward", (MXCSR_DEFAULT & ~0x0680u) | 0x4000u,
     (X87_DEFAULT & ~0x000Du) | 0x0800u, 0},
    /* A subnormal loaded into the x87 unit, or stored from it, traps here
     * (control words 0x37D and 0x36F). */
    {"denormal trap", MXCSR_DEFAULT & ~0x0100u, X87_DEFAULT & ~0x0002u, 0},
    {"underflow trap", MXCSR_DEFAULT & ~0x0800u, X87_DEFAULT & ~0x0010u, 0},
    {"every exception unmasked on both units", MXCSR_DEFAULT & ~0x1F80u, X87_DEFAULT & ~0x003Fu, 0},
    {"every flag raised on both units, both upward", MXCSR_DEFAULT | 0x403Fu, X87_DEFAULT | 0x0800u,
     1},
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

static void fold_bytes(uint64_t *digest, const void *bytes, size_t count) {
  const unsigned char *byte = (const unsigned char *)bytes;
  size_t i;
  for (i = 0; i < count; ++i) {
    *digest ^= byte[i];
    *digest *= 1099511628211u;
  }
}

/* The error figure's bits as the host receives them. On 32-bit x86 that is
 * ST(0); a store of a subnormal figure from there into a double raises
 * underflow in the host's own code, a trap where it unmasked it, whatever the
 * DLL did. So the figure is read as the register stands, 80 bits, through
 * NetTrain declared to return a long double (returned in ST(0) too), which
 * no store raises anything in. */
#if defined(__i386__)
typedef long double(ZEMBRA_CALL *NetTrainWholeFn)(Net *, const double *, double *, const double *);
#define FIGURE_BYTES 10
#else
#define FIGURE_BYTES 8
#endif

static void train_folding(const Api *api, uint64_t *digest, Net *net, const double *inputs,
                          double *outputs, const double *targets) {
#if defined(__i386__)
  const long double figure = ((NetTrainWholeFn)(AnyFn)api->train)(net, inputs, outputs, targets);
#else
  const double figure = api->train(net, inputs, outputs, targets);
#endif
  fold_bytes(digest, &figure, FIGURE_BYTES);
}

/* A 1-1 sigmoid network driven to the edges: net inputs of about -364 (an
 * output and, towards 1, a delta of about 1e-158: an error figure of about
 * 1e-316, subnormal) and about -709 (a subnormal output and delta), a target
 * of 1e300 (an infinite figure) and a NaN target (a NaN figure, and NaN
 * outputs after it). The inputs that give those net inputs come from the
 * network's weight and bias, read through NetExec in the default
 * environment: the held clock gives every creation the same ones. */
static const int32_t EDGE_SIZES[2] = {1, 1};
static const int32_t EDGE_KINDS[2] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};
#define EDGE_STEPS 5
static double edge_inputs[EDGE_STEPS];
static double edge_targets[EDGE_STEPS];

static int edges_prepare(const Api *api) {
  static const double net_inputs[EDGE_STEPS] = {-364.0, -709.0, 0.0, -364.0, -364.0};
  double zero = 0.0, one = 1.0, at_zero, at_one, bias, weight;
  int i;
  Net *net = api->net_new(2, EDGE_SIZES, EDGE_KINDS);
  if (net == NULL) return 0;
  api->exec(net, &zero, &at_zero);
  api->exec(net, &one, &at_one);
  api->net_free(net);
  bias = log(at_zero / (1.0 - at_zero));
  weight = log(at_one / (1.0 - at_one)) - bias;
  for (i = 0; i < EDGE_STEPS; ++i) edge_inputs[i] = (net_inputs[i] - bias) / weight;
  edge_targets[0] = edge_targets[1] = edge_targets[4] = 1.0;
  edge_targets[2] = 1e300;
  edge_targets[3] = nan("");
  return 1;
}

/* From the bits: 32-bit mingw-w64's fpclassify takes its argument at the x87
 * unit's width, where no double is subnormal. */
static int subnormal(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7FF0000000000000u) == 0 && (bits & 0x000FFFFFFFFFFFFFu) != 0;
}

/* What the edge network gives in the default environment: a subnormal,
 * an infinite and a NaN error figure, a subnormal and a NaN output. */
static void edges_check(const Api *api) {
  double figures[EDGE_STEPS], outputs[EDGE_STEPS];
  int i;
  Net *net = api->net_new(2, EDGE_SIZES, EDGE_KINDS);
  if (!CHECK(net != NULL, "the edge network is created")) return;
  api->set_rate(net, 0.4);
  api->set_momentum(net, 0.7);
  for (i = 0; i < EDGE_STEPS; ++i) {
    figures[i] = api->train(net, &edge_inputs[i], &outputs[i], &edge_targets[i]);
  }
  api->net_free(net);
  CHECK(subnormal(figures[0]), "the edge network's first figure is subnormal");
  CHECK(isinf(figures[2]), "its third figure is infinite");
  CHECK(isnan(figures[3]), "its fourth figure is NaN");
  CHECK(subnormal(outputs[1]), "its second output is subnormal");
  CHECK(isnan(outputs[4]), "its fifth output is NaN");
}

static void edges_workload(const Api *api, uint64_t *digest) {
  double outputs[1];
  int i;
  Net *net = api->net_new(2, EDGE_SIZES, EDGE_KINDS);
  if (net == NULL) {
    *digest = 0;
    return;
  }
  api->set_rate(net, 0.4);
  api->set_momentum(net, 0.7);
  for (i = 0; i < EDGE_STEPS; ++i) {
    train_folding(api, digest, net, &edge_inputs[i], outputs, &edge_targets[i]);
    fold_bytes(digest, outputs, sizeof outputs);
    api->exec(net, &edge_inputs[i], outputs);
    fold_bytes(digest, outputs, sizeof outputs);
  }
  api->net_free(net);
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
        train_folding(api, &digest, net, the->inputs[example], outputs, targets);
        for (k = 0; k < the->sizes[the->layers - 1]; ++k) fold(&digest, outputs[k]);
        api->exec(net, the->inputs[example], outputs);
        for (k = 0; k < the->sizes[the->layers - 1]; ++k) fold(&digest, outputs[k]);
      }
    }
    api->net_free(net);
  }
  edges_workload(api, &digest);
  return digest;
}

static void test_settings(const Api *api) {
  uint64_t expected;
  size_t s;
  units_set(MXCSR_DEFAULT, X87_DEFAULT);
  if (!CHECK(edges_prepare(api), "the edge network's inputs are found")) return;
  edges_check(api);
  expected = workload(api);
  CHECK(expected != 0, "the networks are created in the default environment");
  for (s = 0; s < sizeof SETTINGS / sizeof SETTINGS[0]; ++s) {
    Units before, after;
    uint64_t digest;
    units_set(SETTINGS[s].mxcsr, SETTINGS[s].x87_control);
    if (SETTINGS[s].flags_raised) x87_raise_every_flag();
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
