/* Drives zembra.dll the way a Windows host does: LoadLibrary, GetProcAddress
 * by plain name, and every call through the pointers that it returns.
 *
 * Networks are seeded from the clock. Checks that need known starting values
 * create their networks with the DLL's clock held at one instant
 * (clock_hold.h), so that every seeding used it, and follow the generator's
 * recurrence from it; with the clock running, networks made one after
 * another differ.
 *
 * A 32-bit host calls the functions as __stdcall, as hosts that declare them
 * without the header do, and checks after every call that the function took
 * its arguments off the stack: a __cdecl function leaves esp that many bytes
 * off. The calls are made on stacks aligned to 4 bytes only, which is all that
 * 32-bit Windows promises, and what hosts built by other compilers give.
 *
 * Usage: dll_host_test [path of zembra.dll] */
#define WIN32_LEAN_AND_MEAN
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <windows.h>

#include "clock_hold.h"
#include "dll_api.h"

#if defined(_WIN32) && !defined(_WIN64)

/* stdcall_call_int and stdcall_call_double call fn as __stdcall with the
 * size bytes of arguments at args, pushed on a stack whose address at the
 * call is skew bytes past a multiple of 16. They store in *offset how far esp
 * then is from where a function that takes its arguments off the stack leaves
 * it (0 for __stdcall, -size for __cdecl), put esp right again either way, and
 * return what fn returned (eax, or st(0) for a double). */
uint32_t stdcall_call_int(AnyFn fn, const void *args, uint32_t size, uint32_t skew,
                          int32_t *offset);
double stdcall_call_double(AnyFn fn, const void *args, uint32_t size, uint32_t skew,
                           int32_t *offset);
__asm__(
    ".text\n"
    ".globl _stdcall_call_int\n"
    ".globl _stdcall_call_double\n"
    "_stdcall_call_int:\n"
    "_stdcall_call_double:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    /* Room below the saved registers for the arguments, aligned, then skewed. */
    "  movl 16(%ebp), %ecx\n"
    "  leal -16(%esp), %eax\n"
    "  subl %ecx, %eax\n"
    "  andl $-16, %eax\n"
    "  addl 20(%ebp), %eax\n"
    "  movl %eax, %esp\n"
    "  movl %eax, %edi\n"
    "  movl 12(%ebp), %esi\n"
    "  cld\n"
    "  rep movsb\n"
    /* ebx survives the call: where esp belongs once the arguments are gone. */
    "  movl %esp, %ebx\n"
    "  addl 16(%ebp), %ebx\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %ecx\n"
    "  subl %ebx, %ecx\n"
    "  movl 24(%ebp), %edi\n"
    "  movl %ecx, (%edi)\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

/* The arguments of one call as the caller pushes them: the first lowest. */
typedef struct Args {
  unsigned char bytes[16];
  uint32_t size;
} Args;

static void arg_bytes(Args *args, const void *value, uint32_t size) {
  memcpy(args->bytes + args->size, value, size);
  args->size += size;
}

static void arg_int(Args *args, int32_t value) { arg_bytes(args, &value, 4); }
static void arg_pointer(Args *args, const void *value) { arg_bytes(args, &value, 4); }
static void arg_double(Args *args, double value) { arg_bytes(args, &value, 8); }

/* Per function: its address in the DLL and what the calls did to esp. Host
 * threads call too, hence the interlocked counts. */
typedef struct Entry {
  const char *name;
  AnyFn fn;
  volatile LONG calls;
  volatile LONG calls_off;
  volatile LONG last_offset;
} Entry;

enum { NET_NEW, NET_NEW_EX, NET_FREE, SET_RATE, SET_MOMENTUM, SET_TYPE, EXEC, TRAIN, ENTRIES };
static const char *const NAMES[ENTRIES] = {"Net_new",        "Net_new_ex", "Net_free", "NetSetRate",
                                           "NetSetMomentum", "NetSetType", "NetExec",  "NetTrain"};
static Entry entries[ENTRIES];
static volatile LONG call_count;

/* Every skew in turn: the stack at a call is 16, 4, 8 or 12 bytes aligned. */
static uint32_t next_skew(void) { return (uint32_t)(InterlockedIncrement(&call_count) & 3) * 4u; }

static void record(Entry *entry, int32_t offset) {
  InterlockedIncrement(&entry->calls);
  if (offset != 0) {
    InterlockedIncrement(&entry->calls_off);
    InterlockedExchange(&entry->last_offset, offset);
  }
}

static uint32_t call_int(int which, const Args *args) {
  int32_t offset = 0;
  const uint32_t result =
      stdcall_call_int(entries[which].fn, args->bytes, args->size, next_skew(), &offset);
  record(&entries[which], offset);
  return result;
}

static double call_double(int which, const Args *args) {
  int32_t offset = 0;
  const double result =
      stdcall_call_double(entries[which].fn, args->bytes, args->size, next_skew(), &offset);
  record(&entries[which], offset);
  return result;
}

static Net *ZEMBRA_CALL checked_net_new(int32_t count, const int32_t *sizes, const int32_t *kinds) {
  Args args = {{0}, 0};
  arg_int(&args, count);
  arg_pointer(&args, sizes);
  arg_pointer(&args, kinds);
  return (Net *)(uintptr_t)call_int(NET_NEW, &args);
}

static Net *ZEMBRA_CALL checked_net_new_ex(int32_t count, const int32_t *sizes,
                                           const int32_t *const *kinds) {
  Args args = {{0}, 0};
  arg_int(&args, count);
  arg_pointer(&args, sizes);
  arg_pointer(&args, kinds);
  return (Net *)(uintptr_t)call_int(NET_NEW_EX, &args);
}

static void ZEMBRA_CALL checked_net_free(Net *net) {
  Args args = {{0}, 0};
  arg_pointer(&args, net);
  call_int(NET_FREE, &args);
}

static void ZEMBRA_CALL checked_set_rate(Net *net, double rate) {
  Args args = {{0}, 0};
  arg_pointer(&args, net);
  arg_double(&args, rate);
  call_int(SET_RATE, &args);
}

static void ZEMBRA_CALL checked_set_momentum(Net *net, double momentum) {
  Args args = {{0}, 0};
  arg_pointer(&args, net);
  arg_double(&args, momentum);
  call_int(SET_MOMENTUM, &args);
}

static void ZEMBRA_CALL checked_set_type(Net *net, int32_t type) {
  Args args = {{0}, 0};
  arg_pointer(&args, net);
  arg_int(&args, type);
  call_int(SET_TYPE, &args);
}

static void ZEMBRA_CALL checked_exec(Net *net, const double *inputs, double *outputs) {
  Args args = {{0}, 0};
  arg_pointer(&args, net);
  arg_pointer(&args, inputs);
  arg_pointer(&args, outputs);
  call_int(EXEC, &args);
}

static double ZEMBRA_CALL checked_train(Net *net, const double *inputs, double *outputs,
                                        const double *targets) {
  Args args = {{0}, 0};
  arg_pointer(&args, net);
  arg_pointer(&args, inputs);
  arg_pointer(&args, outputs);
  arg_pointer(&args, targets);
  return call_double(TRAIN, &args);
}

static int api_load(HMODULE dll, Api *api) {
  int i;
  int found = 1;
  for (i = 0; i < ENTRIES; ++i) {
    entries[i].name = NAMES[i];
    entries[i].fn = resolve(dll, NAMES[i]);
    found = found && entries[i].fn != NULL;
  }
  api->net_new = checked_net_new;
  api->net_new_ex = checked_net_new_ex;
  api->net_free = checked_net_free;
  api->set_rate = checked_set_rate;
  api->set_momentum = checked_set_momentum;
  api->set_type = checked_set_type;
  api->exec = checked_exec;
  api->train = checked_train;
  return found;
}

static void test_stack_after_every_call(void) {
  int i;
  for (i = 0; i < ENTRIES; ++i) {
    char what[96];
    const Entry *entry = &entries[i];
    snprintf(what, sizeof what, "%s leaves esp where it was (%ld of %ld calls off, last by %ld)",
             entry->name, (long)entry->calls_off, (long)entry->calls, (long)entry->last_offset);
    CHECK(entry->calls > 0 && entry->calls_off == 0, what);
  }
}

#else

static int api_load(HMODULE dll, Api *api) { return api_resolve(dll, api); }

#endif

/* The generator's recurrence: state * 214013 + 2531011, draws of 15 bits. */
static int32_t draw(uint32_t *state) {
  *state = *state * 214013u + 2531011u;
  return (int32_t)((*state >> 16) & 0x7FFFu);
}

static double softsign(double x) { return x / (fabs(x) + 1.0); }

static double sigmoid(double x) { return 1.0 / (exp(-x) + 1.0); }

typedef struct Shape {
  int32_t layer_count;
  const int32_t *sizes;
  const int32_t *layer_kinds;         /* for Net_new, or */
  const int32_t *const *neuron_kinds; /* for Net_new_ex */
} Shape;

static void nets_free(const Api *api, Net **nets, int count) {
  int i;
  for (i = 0; i < count; ++i) api->net_free(nets[i]);
}

/* Creates one network per shape within one clock second and stores the seed
 * that every seeding then used: the second cut to 32 bits. Retries when the
 * clock ticks over meanwhile. 0 when a creator returns null. */
/* Some instant of 2026 in 100-ns ticks since 1601, and the seed it gives. */
#define HELD_TICKS UINT64_C(0x01DC6F1234567890)
#define HELD_SEED ((uint32_t)(HELD_TICKS & 0xFFFFFFFFu) ^ (uint32_t)(HELD_TICKS >> 32))

/* Creates the networks with the DLL's clock held at HELD_TICKS. */
static int create_at_one_instant(HMODULE dll, const Api *api, const Shape *shapes, Net **nets,
                                 int count) {
  int i;
  int created = 1;
  const AnyFn clock = hold_clock(dll, HELD_TICKS);
  if (clock == NULL) return 0;
  for (i = 0; i < count; ++i) {
    const Shape *s = &shapes[i];
    nets[i] = s->neuron_kinds != NULL ? api->net_new_ex(s->layer_count, s->sizes, s->neuron_kinds)
                                      : api->net_new(s->layer_count, s->sizes, s->layer_kinds);
    created = created && nets[i] != NULL;
  }
  release_clock(dll, clock);
  if (!created) nets_free(api, nets, count);
  return created;
}

/* With the clock running, each creation seeds afresh: networks made in a
 * row, however quickly, differ. */
static void test_networks_in_a_row_differ(const Api *api) {
  static const int32_t sizes[2] = {1, 5};
  static const int32_t kinds[2] = {ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SOFTSIGN};
  const double input[1] = {0.5};
  double before[5];
  double after[5];
  int round;
  int differ = 1;
  Net *net = api->net_new(2, sizes, kinds);
  if (!CHECK(net != NULL, "Net_new builds a 1-5 network")) return;
  api->exec(net, input, before);
  api->net_free(net);
  for (round = 0; round < 200 && differ; ++round) {
    net = api->net_new(2, sizes, kinds);
    if (!CHECK(net != NULL, "Net_new builds a 1-5 network")) return;
    api->exec(net, input, after);
    api->net_free(net);
    differ = memcmp(before, after, sizeof before) != 0;
    memcpy(before, after, sizeof before);
  }
  CHECK(differ, "networks made one after another differ");
}

/* A network wider than the tiny set's layers runs the lane kernels, AVX2 or
 * SSE2, whose frames keep vectors on the stack: a 32-bit host calls them here
 * on stacks aligned to 4, 8 and 12 bytes too, where a function that keeps
 * them at aligned places without realigning its stack faults. Two networks
 * from one seed, trained alike, end alike, and training lowers the error. */
static void test_wide_networks(HMODULE dll, const Api *api) {
  static const int32_t sizes[4] = {5, 24, 13, 3};
  static const int32_t kinds[4] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID,
                                   ZEMBRA_ACT_SOFTSIGN};
  const Shape shape = {4, sizes, kinds, NULL};
  const Shape shapes[2] = {shape, shape};
  const double input[5] = {0.5, -0.25, 1.0, 0.0, -1.0};
  const double target[3] = {0.25, -0.5, 0.75};
  double outputs[2][3];
  double first[2];
  double last[2];
  Net *nets[2];
  int n;
  int step;
  if (!CHECK(create_at_one_instant(dll, api, shapes, nets, 2),
             "two 5-24-13-3 networks are created with the clock held")) {
    return;
  }
  for (n = 0; n < 2; ++n) {
    api->set_rate(nets[n], 0.3);
    api->set_momentum(nets[n], 0.8);
    first[n] = api->train(nets[n], input, outputs[n], target);
    for (step = 1; step < 20; ++step) last[n] = api->train(nets[n], input, outputs[n], target);
    api->exec(nets[n], input, outputs[n]);
  }
  CHECK(last[0] < first[0], "training a 5-24-13-3 network lowers its error");
  CHECK(memcmp(first, first + 1, sizeof first[0]) == 0 &&
            memcmp(last, last + 1, sizeof last[0]) == 0 &&
            memcmp(outputs[0], outputs[1], sizeof outputs[0]) == 0,
        "two 5-24-13-3 networks from one seed, trained alike, give the same bits");
  nets_free(api, nets, 2);
}

static void test_null_handles(const Api *api) {
  const double inputs[2] = {1.0, 0.0};
  const double targets[1] = {1.0};
  double outputs[1] = {42.0};
  api->net_free(NULL);
  api->set_rate(NULL, 0.5);
  api->set_momentum(NULL, 0.5);
  api->set_type(NULL, 3);
  api->exec(NULL, inputs, outputs);
  CHECK(outputs[0] == 42.0, "NetExec on a null network writes nothing");
  CHECK(api->train(NULL, inputs, outputs, targets) == 0.0, "NetTrain on a null network gives 0.0");
  CHECK(outputs[0] == 42.0, "NetTrain on a null network writes nothing");
}

static void test_refused_shapes(const Api *api) {
  static const int32_t good[2] = {2, 1};
  static const int32_t zero[2] = {2, 0};
  static const int32_t negative[2] = {-1, 1};
  /* 46341 * 46341 is just above 2^31. */
  static const int32_t huge[2] = {46341, 46341};
  static const int32_t kinds[2] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};
  static const int32_t input_kinds[2] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};
  static const int32_t output_kinds[1] = {ZEMBRA_ACT_SIGMOID};
  const int32_t *const neuron_kinds[2] = {input_kinds, output_kinds};
  const int32_t *const missing_layer[2] = {input_kinds, NULL};
  const struct {
    const char *what;
    int32_t layer_count;
    const int32_t *sizes;
    const int32_t *kinds;
  } cases[] = {
      {"Net_new refuses one layer", 1, good, kinds},
      {"Net_new refuses no layers", 0, good, kinds},
      {"Net_new refuses a negative layer count", -3, good, kinds},
      {"Net_new refuses null sizes", 2, NULL, kinds},
      {"Net_new refuses null kinds", 2, good, NULL},
      {"Net_new refuses a layer of no neurons", 2, zero, kinds},
      {"Net_new refuses a negative size", 2, negative, kinds},
      {"Net_new refuses a matrix of 2^31 entries", 2, huge, kinds},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Net *net = api->net_new(cases[i].layer_count, cases[i].sizes, cases[i].kinds);
    CHECK(net == NULL, cases[i].what);
    api->net_free(net);
  }
#if defined(_WIN32) && !defined(_WIN64)
  {
    /* 2^30 entries, within the matrix limit, but 8 GiB of doubles: more than
     * a 32-bit process can address, so creation must fail rather than take a
     * block of what the size leaves after wrapping around. */
    static const int32_t beyond[2] = {32768, 32768};
    Net *net = api->net_new(2, beyond, kinds);
    CHECK(net == NULL, "Net_new refuses a matrix larger than the address space");
    api->net_free(net);
  }
#endif
  CHECK(api->net_new_ex(2, good, NULL) == NULL, "Net_new_ex refuses null kinds");
  CHECK(api->net_new_ex(2, good, missing_layer) == NULL, "Net_new_ex refuses a null layer entry");
  CHECK(api->net_new_ex(1, good, neuron_kinds) == NULL, "Net_new_ex refuses one layer");
}

/* Networks built from one seed: the first layer's weights and
 * the next layer's biases are then both the first draws from that seed, so an
 * output neuron k at input x computes act(x * r_k + r_k). */
static void test_one_seed_one_network(HMODULE dll, const Api *api) {
  static const int32_t sizes[2] = {1, 5};
  static const int32_t kinds[2] = {ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SOFTSIGN};
  static const int32_t softsign_kinds[5] = {ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SOFTSIGN,
                                            ZEMBRA_ACT_SOFTSIGN, ZEMBRA_ACT_SOFTSIGN,
                                            ZEMBRA_ACT_SOFTSIGN};
  static const int32_t mixed_sizes[2] = {1, 3};
  /* 99 names no function: that neuron outputs 0.0. */
  static const int32_t mixed_kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_STEP, 99};
  const int32_t *const per_neuron[2] = {softsign_kinds, softsign_kinds};
  const int32_t *const per_neuron_mixed[2] = {softsign_kinds, mixed_kinds};
  const Shape shapes[3] = {{2, sizes, kinds, NULL},
                           {2, sizes, NULL, per_neuron},
                           {2, mixed_sizes, NULL, per_neuron_mixed}};
  const double input[1] = {0.5};
  double r[5];
  double outputs[3][5];
  Net *nets[3];
  uint32_t state;
  int k;
  if (!CHECK(create_at_one_instant(dll, api, shapes, nets, 3),
             "three networks are created with the clock held")) {
    return;
  }
  state = HELD_SEED;
  for (k = 0; k < 5; ++k) r[k] = (double)draw(&state) / 16383.5 - 1.0;
  for (k = 0; k < 3; ++k) api->exec(nets[k], input, outputs[k]);
  for (k = 0; k < 5; ++k) {
    const double expected = softsign((0.0 + 0.5 * r[k]) + r[k]);
    CHECK(fabs(outputs[0][k] - expected) < 1e-12, "Net_new draws its weights from the seed");
    CHECK(outputs[1][k] == outputs[0][k], "Net_new_ex builds the same network from the seed");
  }
  CHECK(fabs(outputs[2][0] - sigmoid(1.5 * r[0])) < 1e-12, "a per-neuron sigmoid");
  CHECK(outputs[2][1] == (1.5 * r[1] < 0.0 ? 0.0 : 1.0), "a per-neuron step");
  CHECK(outputs[2][2] == 0.0, "a neuron of no kind outputs 0.0");
  nets_free(api, nets, 3);
}

static const double XOR_INPUTS[4][2] = {{0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {1.0, 1.0}};
static const double XOR_TARGETS[4] = {0.0, 1.0, 1.0, 0.0};

static double xor_epoch(const Api *api, Net *net) {
  double sum = 0.0;
  double output[1];
  int i;
  for (i = 0; i < 4; ++i) sum += api->train(net, XOR_INPUTS[i], output, &XOR_TARGETS[i]);
  return sum / 4.0;
}

static int xor_learned(const Api *api, Net *net) {
  double output[1];
  int i;
  for (i = 0; i < 4; ++i) {
    api->exec(net, XOR_INPUTS[i], output);
    if (!(fabs(output[0] - XOR_TARGETS[i]) < 0.2)) return 0;
  }
  return 1;
}

/* 2-8-1 sigmoid, rate 0.3, momentum 0.9, 2000 epochs. Each seeding reads the
 * clock afresh, so the layers of one network draw from different seeds; 3 of
 * 100000 such networks settled in a local minimum in a sweep. So a fresh
 * network, from other seeds, is tried then, three in all: only a fault fails
 * every one. */
static void test_training_learns_xor(const Api *api) {
  static const int32_t sizes[3] = {2, 8, 1};
  static const int32_t kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};
  Net *net = NULL;
  double first = 0.0;
  double last = 0.0;
  double before[1];
  double during[1];
  double after[1];
  double again[1];
  int start;
  int epoch;
  int i;
  int exact = 1;
  int repeatable = 1;
  for (start = 0; start < 3 && net == NULL; ++start) {
    net = api->net_new(3, sizes, kinds);
    if (!CHECK(net != NULL, "Net_new builds a 2-8-1 network")) return;
    api->set_rate(net, 0.3);
    api->set_momentum(net, 0.9);
    first = xor_epoch(api, net);
    for (epoch = 1; epoch < 2000; ++epoch) last = xor_epoch(api, net);
    if (!xor_learned(api, net)) {
      api->net_free(net);
      net = NULL;
    }
  }
  if (!CHECK(net != NULL, "every XOR output comes within 0.2 of its target")) return;
  CHECK(last < first / 10.0, "the error of an epoch falls tenfold");

  for (i = 0; i < 4; ++i) {
    api->exec(net, XOR_INPUTS[i], before);
    api->exec(net, XOR_INPUTS[i], again);
    repeatable = repeatable && again[0] == before[0];
    api->train(net, XOR_INPUTS[i], during, &XOR_TARGETS[i]);
    exact = exact && during[0] == before[0];
    /* Null outputs keeps the answer in the network; null inputs reuses the
     * inputs the network holds. */
    api->exec(net, XOR_INPUTS[i], NULL);
    api->exec(net, NULL, after);
    api->exec(net, XOR_INPUTS[i], again);
    repeatable = repeatable && after[0] == again[0];
  }
  CHECK(repeatable, "NetExec changes nothing, with or without its arrays");
  CHECK(exact, "NetTrain reports the outputs of the network before its step");
  CHECK(api->train(net, XOR_INPUTS[0], during, NULL) == 0.0, "NetTrain without targets gives 0.0");
  api->net_free(net);
}

/* Four networks from one seed, trained alike but for their settings. */
static void test_settings_reach_training(HMODULE dll, const Api *api) {
  static const int32_t sizes[3] = {2, 3, 1};
  static const int32_t kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  const Shape shape = {3, sizes, kinds, NULL};
  const Shape shapes[4] = {shape, shape, shape, shape};
  const double input[2] = {1.0, 0.0};
  const double target[1] = {1.0};
  /* plain: rate only; momentum: plus momentum; still: rate 0; typed: plain
   * with a type number. */
  enum { PLAIN, MOMENTUM, STILL, TYPED };
  double start[4][1];
  double end[4][1];
  double output[1];
  Net *nets[4];
  int n;
  int step;
  if (!CHECK(create_at_one_instant(dll, api, shapes, nets, 4),
             "four networks are created with the clock held")) {
    return;
  }
  api->set_rate(nets[PLAIN], 0.5);
  api->set_rate(nets[MOMENTUM], 0.5);
  api->set_momentum(nets[MOMENTUM], 0.9);
  api->set_momentum(nets[STILL], 0.9);
  api->set_rate(nets[TYPED], 0.5);
  api->set_type(nets[TYPED], 7);
  for (n = 0; n < 4; ++n) {
    api->exec(nets[n], input, start[n]);
    for (step = 0; step < 3; ++step) api->train(nets[n], input, output, target);
    api->exec(nets[n], input, end[n]);
  }
  CHECK(start[0][0] == start[1][0] && start[0][0] == start[2][0] && start[0][0] == start[3][0],
        "one seed gives one network");
  CHECK(end[PLAIN][0] != start[PLAIN][0], "a rate moves the network");
  CHECK(end[STILL][0] == start[STILL][0], "a rate of 0.0 leaves it where it was");
  CHECK(end[MOMENTUM][0] != end[PLAIN][0], "momentum changes the steps");
  CHECK(end[TYPED][0] == end[PLAIN][0], "the type number changes nothing");
  nets_free(api, nets, 4);
}

int main(int argc, char **argv) {
  Api api;
  const HMODULE dll = dll_load(argc, argv);
  if (dll == NULL) return check_summary("dll_host_test");
  CHECK(GetProcAddress(dll, "zembra_dll_entry") == NULL, "the entry point is not exported");
  if (api_load(dll, &api)) {
    test_null_handles(&api);
    test_refused_shapes(&api);
    test_one_seed_one_network(dll, &api);
    test_networks_in_a_row_differ(&api);
    test_training_learns_xor(&api);
    test_settings_reach_training(dll, &api);
    test_wide_networks(dll, &api);
#if defined(_WIN32) && !defined(_WIN64)
    test_stack_after_every_call();
#endif
  }
  CHECK(FreeLibrary(dll), "FreeLibrary unloads it");
  return check_summary("dll_host_test");
}
