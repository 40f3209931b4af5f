/* A host as hosts are: it loads the built shared object by path, resolves
 * the eight plain names and drives networks through them. Written in C99 so
 * that the public header is compiled as C too. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>

#include "check.h"
#include "zembra.h"

typedef Net *(*net_new_fn)(int32_t, const int32_t *, const int32_t *);
typedef Net *(*net_new_ex_fn)(int32_t, const int32_t *, const int32_t *const *);
typedef void (*net_free_fn)(Net *);
typedef void (*set_double_fn)(Net *, double);
typedef void (*set_type_fn)(Net *, int32_t);
typedef void (*exec_fn)(Net *, const double *, double *);
typedef double (*train_fn)(Net *, const double *, double *, const double *);

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  /* ISO C has no cast from dlsym's object pointer to a function pointer;
   * storing through a void ** is the form POSIX documents for it. */
  net_new_fn net_new;
  net_new_ex_fn net_new_ex;
  net_free_fn net_free;
  set_double_fn set_rate, set_momentum;
  set_type_fn set_type;
  exec_fn exec;
  train_fn train;
  *(void **)&net_new = dlsym(lib, "Net_new");
  *(void **)&net_new_ex = dlsym(lib, "Net_new_ex");
  *(void **)&net_free = dlsym(lib, "Net_free");
  *(void **)&set_rate = dlsym(lib, "NetSetRate");
  *(void **)&set_momentum = dlsym(lib, "NetSetMomentum");
  *(void **)&set_type = dlsym(lib, "NetSetType");
  *(void **)&exec = dlsym(lib, "NetExec");
  *(void **)&train = dlsym(lib, "NetTrain");
  CHECK(net_new && net_new_ex && net_free && set_rate && set_momentum && set_type && exec && train);
  if (failed) return 1;
  /* Internal names stay hidden. */
  CHECK(dlsym(lib, "Layer_forward") == NULL);
  CHECK(dlsym(lib, "_ZN6zembra13Layer_forwardERNS_5LayerERKS0_") == NULL);

  const int32_t sizes[] = {2, 4, 1};
  const int32_t kinds[] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID};

  /* Refusals. */
  CHECK(net_new(1, sizes, kinds) == NULL);
  CHECK(net_new(3, NULL, kinds) == NULL);
  CHECK(net_new(3, sizes, NULL) == NULL);
  CHECK(net_new_ex(3, sizes, NULL) == NULL);
  const int32_t zero[] = {2, 0, 1};
  CHECK(net_new(3, zero, kinds) == NULL);
  const int32_t *hole[] = {kinds, NULL, kinds};
  CHECK(net_new_ex(3, sizes, hole) == NULL);

  /* Null handles are ignored. */
  double out = 42.0;
  net_free(NULL);
  set_rate(NULL, 1.0);
  set_momentum(NULL, 1.0);
  set_type(NULL, 1);
  exec(NULL, NULL, &out);
  CHECK(train(NULL, NULL, &out, NULL) == 0.0);
  CHECK(out == 42.0);

  /* XOR learns. */
  const double inputs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const double targets[4] = {0, 1, 1, 0};
  Net *net = net_new(3, sizes, kinds);
  CHECK(net != NULL);
  if (net == NULL) return 1;
  set_rate(net, 0.5);
  set_momentum(net, 0.5);
  set_type(net, 3);
  double first = 0.0, last = 0.0;
  for (int epoch = 0; epoch < 5000; ++epoch) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += train(net, inputs[i], NULL, &targets[i]);
    if (epoch == 0) first = sum;
    last = sum;
  }
  CHECK(last < first / 100.0);
  for (int i = 0; i < 4; ++i) {
    exec(net, inputs[i], &out);
    CHECK(fabs(out - targets[i]) < 0.1);
  }
  /* A null inputs reruns the held inputs bit for bit. */
  double again;
  exec(net, NULL, &again);
  CHECK(again == out);
  net_free(net);

  /* Per-neuron kinds, an unknown kind among them. */
  const int32_t odd[] = {ZEMBRA_ACT_TANH, 0, ZEMBRA_ACT_SINE, ZEMBRA_ACT_STEP};
  const int32_t *mixed[] = {kinds, odd, kinds};
  net = net_new_ex(3, sizes, mixed);
  CHECK(net != NULL);
  if (net != NULL) {
    double pair[2] = {0.5, -0.5};
    set_rate(net, 0.1);
    const double error = train(net, pair, &out, &targets[1]);
    CHECK(isfinite(error) && error >= 0.0);
    net_free(net);
  }

  dlclose(lib);
  return check_summary();
}
