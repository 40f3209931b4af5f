/* A C host of the second library, built with the flags of pkg-config
 * zembra_ext or through the CMake package: a seeded network saved, loaded
 * and run. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zembra_ext.h>

int main(void) {
  const int32_t sizes[3] = {2, 3, 1};
  const int32_t kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  const double inputs[2] = {1.0, 0.0};
  double first = 0.0, again = -1.0;
  unsigned char* bytes;
  int64_t size;
  Net* net = Net_new_seeded(3, sizes, kinds, 42);
  Net* loaded;

  if (net == NULL) {
    printf("Net_new_seeded returned null\n");
    return 1;
  }
  size = NetSave(net, NULL, 0);
  bytes = (unsigned char*)malloc((size_t)size);
  if (bytes == NULL || NetSave(net, bytes, size) != size) {
    printf("NetSave failed\n");
    return 1;
  }
  loaded = Net_load(bytes, size);
  free(bytes);
  if (loaded == NULL) {
    printf("Net_load returned null\n");
    return 1;
  }
  NetExec(net, inputs, &first);
  NetExec(loaded, inputs, &again);
  Net_free(net);
  Net_free(loaded);
  if (memcmp(&first, &again, sizeof first) != 0) {
    printf("the loaded network gives %.17g, the saved one %.17g\n", again, first);
    return 1;
  }
  printf("C host of zembra_ext: %lld bytes saved and loaded, output %.6f\n", (long long)size,
         first);
  return 0;
}
