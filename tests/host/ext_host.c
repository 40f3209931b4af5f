/* A host of the second library as a C program links it: through
 * zembra_ext.h, compiled as C99, and the shared object by name. It makes
 * networks from a seed, saves them, loads them and goes on with them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "zembra_ext.h"

/* The saved bytes of net, in a block of exactly their size; *size gets it. */
static unsigned char *saved(const Net *net, int64_t *size) {
  unsigned char *bytes;
  *size = NetSave(net, NULL, 0);
  bytes = (unsigned char *)malloc((size_t)*size);
  if (bytes != NULL && NetSave(net, bytes, *size) != *size) {
    free(bytes);
    bytes = NULL;
  }
  return bytes;
}

int main(void) {
  const int32_t sizes[] = {2, 3, 1};
  const int32_t kinds[] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  const double inputs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const double targets[4] = {0, 1, 1, 0};
  double a, b;
  int64_t size_a, size_b, size_c;
  unsigned char *bytes_a, *bytes_b, *bytes_c;
  int step;
  Net *first = Net_new_seeded(3, sizes, kinds, 7);
  Net *second = Net_new_seeded(3, sizes, kinds, 7);
  Net *other = Net_new_seeded(3, sizes, kinds, 8);
  Net *loaded;
  CHECK(first != NULL && second != NULL && other != NULL);
  if (failed) return 1;

  /* One seed, one network; another seed, another. */
  bytes_a = saved(first, &size_a);
  bytes_b = saved(second, &size_b);
  bytes_c = saved(other, &size_c);
  CHECK(bytes_a != NULL && bytes_b != NULL && bytes_c != NULL);
  CHECK(size_a == size_b && memcmp(bytes_a, bytes_b, (size_t)size_a) == 0);
  CHECK(size_a == size_c && memcmp(bytes_a, bytes_c, (size_t)size_a) != 0);
  free(bytes_a);
  free(bytes_b);
  free(bytes_c);

  /* Half the training, a save and a load, the other half on both: the loaded
   * network ends where the one that went on ends, bit for bit. */
  NetSetRate(first, 0.5);
  NetSetMomentum(first, 0.25);
  for (step = 0; step < 200; ++step) NetTrain(first, inputs[step % 4], NULL, &targets[step % 4]);
  bytes_a = saved(first, &size_a);
  CHECK(bytes_a != NULL);
  if (failed) return 1;
  loaded = Net_load(bytes_a, size_a);
  CHECK(loaded != NULL);
  /* The library keeps no pointer to the bytes. */
  memset(bytes_a, 0, (size_t)size_a);
  free(bytes_a);
  if (failed) return 1;
  for (step = 0; step < 200; ++step) {
    a = NetTrain(first, inputs[step % 4], NULL, &targets[step % 4]);
    b = NetTrain(loaded, inputs[step % 4], NULL, &targets[step % 4]);
    CHECK(memcmp(&a, &b, sizeof a) == 0);
  }
  NetExec(first, inputs[1], &a);
  NetExec(loaded, inputs[1], &b);
  CHECK(memcmp(&a, &b, sizeof a) == 0);

  /* Bad arguments: null, 0, nothing written. */
  CHECK(NetSave(NULL, NULL, 0) == 0);
  CHECK(Net_load(NULL, 100) == NULL);
  CHECK(Net_load("not a network", 13) == NULL);
  CHECK(Net_new_seeded(1, sizes, kinds, 7) == NULL);
  CHECK(Net_new_ex_seeded(3, sizes, NULL, 7) == NULL);

  Net_free(first);
  Net_free(second);
  Net_free(other);
  Net_free(loaded);
  return check_summary();
}
