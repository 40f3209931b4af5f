/* Drives zembra_rows.dll, the Python package's row loops, as the package
 * does on Windows: handed zembra.dll's NetTrain and NetExec by address, it
 * must call them in the library's convention (__stdcall on 32-bit), read its
 * epoch's fields where the package writes them, and give the bits of a plain
 * loop. Its shuffle must give the orders the package documents, whatever
 * the width: the 32-bit DLL does its 64-bit arithmetic through other code.
 *
 * Usage: rows_host_test [path of zembra.dll] [path of zembra_rows.dll] */
#define WIN32_LEAN_AND_MEAN
#include <stdint.h>
#include <string.h>
#include <windows.h>

#include "dll_api.h"
#include "rows.h"

typedef void (*EpochFn)(struct zembra_rows_epoch *);
typedef uint64_t (*DrawFn)(uint64_t *, uint64_t);
typedef void (*ExecRowsFn)(exec_step, void *, const double *, int64_t, double *, int64_t, int64_t);

enum { ROW_COUNT = 37, INPUT_WIDTH = 4, OUTPUT_WIDTH = 3 };

static HMODULE rows_load(const char *name) {
  char path[MAX_PATH];
  HMODULE dll;
  const DWORD length = GetFullPathNameA(name, MAX_PATH, path, NULL);
  if (!CHECK(length > 0 && length < MAX_PATH, "the row loops' path")) return NULL;
  dll = LoadLibraryA(path);
  if (!CHECK(dll != NULL, "LoadLibrary loads zembra_rows.dll"))
    printf("could not load %s (error %lu)\n", path, (unsigned long)GetLastError());
  return dll;
}

/* At rate 0 training changes no weight, so one network runs both loops from
 * the same state. */
static void test_an_epoch_gives_the_bits_of_a_plain_loop(const Api *api, EpochFn epoch,
                                                         ExecRowsFn exec_rows) {
  static const int32_t sizes[3] = {INPUT_WIDTH, 6, OUTPUT_WIDTH};
  static const int32_t kinds[3] = {ZEMBRA_ACT_TANH, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  static double inputs[ROW_COUNT * INPUT_WIDTH], targets[ROW_COUNT * OUTPUT_WIDTH],
      plain[ROW_COUNT * OUTPUT_WIDTH], looped[ROW_COUNT * OUTPUT_WIDTH];
  static double ran[ROW_COUNT * OUTPUT_WIDTH], ran_plain[ROW_COUNT * OUTPUT_WIDTH];
  int64_t order[ROW_COUNT];
  double total = 0.0, squared = 0.0;
  struct zembra_rows_epoch job;
  int i;
  Net *net = api->net_new(3, sizes, kinds);
  if (!CHECK(net != NULL, "Net_new builds a 4-6-3 network")) return;
  for (i = 0; i < ROW_COUNT * INPUT_WIDTH; ++i) inputs[i] = -1.0 + (double)((i * 7) % 13) / 6.0;
  for (i = 0; i < ROW_COUNT * OUTPUT_WIDTH; ++i) targets[i] = (double)((i * 5) % 11) / 10.0;
  for (i = 0; i < ROW_COUNT; ++i) {
    order[i] = (i * 10) % ROW_COUNT; /* 37 is prime: every row once */
    total += api->train(net, inputs + order[i] * INPUT_WIDTH, plain + order[i] * OUTPUT_WIDTH,
                        targets + order[i] * OUTPUT_WIDTH);
  }
  for (i = 0; i < ROW_COUNT * OUTPUT_WIDTH; ++i) {
    const double difference = targets[i] - plain[i];
    squared += difference * difference;
  }
  memset(&job, 0, sizeof job);
  job.input_width = INPUT_WIDTH;
  job.output_width = OUTPUT_WIDTH;
  job.rows = job.count = ROW_COUNT;
  job.train = (train_step)(AnyFn)api->train;
  job.net = net;
  job.inputs = inputs;
  job.outputs = looped;
  job.targets = targets;
  job.order = order;
  epoch(&job);
  CHECK(memcmp(&job.error, &total, sizeof total) == 0, "the sum of the error figures");
  CHECK(memcmp(&job.squared, &squared, sizeof squared) == 0, "the sum of the squared errors");
  CHECK(memcmp(looped, plain, sizeof plain) == 0, "the outputs of each row");
  CHECK(order[1] == 10 && order[ROW_COUNT - 1] == 27, "without a generator the order stays");

  exec_rows((exec_step)(AnyFn)api->exec, net, inputs, INPUT_WIDTH, ran, OUTPUT_WIDTH, ROW_COUNT);
  for (i = 0; i < ROW_COUNT; ++i)
    api->exec(net, inputs + i * INPUT_WIDTH, ran_plain + i * OUTPUT_WIDTH);
  CHECK(memcmp(ran, ran_plain, sizeof ran) == 0, "a batch of runs gives NetExec's outputs");
  api->net_free(net);
}

static double recorded[32];
static int calls;

static double NET_CALL record(void *net, const double *inputs, double *outputs,
                              const double *targets) {
  (void)net;
  (void)outputs;
  (void)targets;
  if (calls < 32) recorded[calls] = inputs[0];
  return (double)++calls;
}

static void test_the_shuffle_gives_the_documented_orders(EpochFn epoch, DrawFn draw) {
  static const int64_t FIRST[10] = {1, 0, 6, 7, 3, 9, 2, 5, 4, 8};
  static const int64_t SECOND[10] = {9, 2, 3, 1, 4, 0, 8, 5, 7, 6};
  double inputs[10], outputs[10] = {0}, targets[10] = {0};
  int64_t order[10];
  uint64_t state = 2026, redraw = 6;
  struct zembra_rows_epoch job;
  int i, first = 1, second = 1;
  for (i = 0; i < 10; ++i) {
    inputs[i] = (double)i;
    order[i] = i;
  }
  memset(&job, 0, sizeof job);
  job.input_width = job.output_width = 1;
  job.rows = job.count = 10;
  job.train = record;
  job.inputs = inputs;
  job.outputs = outputs;
  job.targets = targets;
  job.order = order;
  job.shuffle = &state;
  epoch(&job);
  for (i = 0; i < 10; ++i) first = first && recorded[i] == (double)FIRST[i];
  CHECK(first, "seed 2026: the first epoch trains rows 1, 0, 6, 7, 3, 9, 2, 5, 4, 8");
  CHECK(job.error == 55.0, "the error figures summed in the order trained");
  calls = 0;
  epoch(&job);
  for (i = 0; i < 10; ++i) second = second && recorded[i] == (double)SECOND[i];
  CHECK(second, "and the second 9, 2, 3, 1, 4, 0, 8, 5, 7, 6");

  /* A bound of 3 * 2^62 rejects a quarter of the draws; from state 6 the
   * first one is rejected. */
  CHECK(draw(&redraw, UINT64_C(3) << 62) == UINT64_C(0x55b13645aafd67b2), "a redrawn value");
  CHECK(redraw == UINT64_C(0x3c6ef372fe94f830), "the state after two draws");
}

int main(int argc, char **argv) {
  Api api;
  HMODULE library = dll_load(argc, argv);
  HMODULE rows = rows_load(argc > 2 ? argv[2] : "zembra_rows.dll");
  if (library && api_resolve(library, &api) && rows) {
    EpochFn epoch = (EpochFn)resolve(rows, "zembra_rows_epoch");
    DrawFn draw = (DrawFn)resolve(rows, "zembra_rows_draw");
    ExecRowsFn exec_rows = (ExecRowsFn)resolve(rows, "zembra_rows_exec");
    if (epoch && draw && exec_rows) {
      test_an_epoch_gives_the_bits_of_a_plain_loop(&api, epoch, exec_rows);
      test_the_shuffle_gives_the_documented_orders(epoch, draw);
    }
  }
  return check_summary("rows_host_test");
}
