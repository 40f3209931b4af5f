/* Drives zembra_ext.dll as a host that knows it only by path: its twelve
 * functions found by their plain names; one seed, one network; bytes saved
 * and loaded, the loaded network going on as the saved one; the files of
 * tests/saved that a Linux build wrote, loaded bit for bit, and the seeded
 * one made again here to the same bytes; bad bytes refused. Prints the
 * digests of two networks' bytes after training: one of sigmoids only, whose
 * training squares nothing through pow, which both widths must agree on; and
 * one of four kinds, tanh and gaussian among them, whose training goes
 * through pow, where the two widths' maths libraries may differ in the last
 * bit (docs/windows.md).
 *
 * Usage: ext_host_test <path of zembra_ext.dll> <folder of the saved files> */
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "../saved/version_one.h"
#include "dll_api.h"

typedef Net *(ZEMBRA_CALL *NetNewSeededFn)(int32_t, const int32_t *, const int32_t *, uint32_t);
typedef Net *(ZEMBRA_CALL *NetNewExSeededFn)(int32_t, const int32_t *, const int32_t *const *,
                                             uint32_t);
typedef int64_t(ZEMBRA_CALL *NetSaveFn)(const Net *, void *, int64_t);
typedef Net *(ZEMBRA_CALL *NetLoadFn)(const void *, int64_t);

typedef struct ExtApi {
  Api api;
  NetNewSeededFn new_seeded;
  NetNewExSeededFn new_ex_seeded;
  NetSaveFn save;
  NetLoadFn load;
} ExtApi;

typedef struct Bytes {
  unsigned char *data;
  int64_t size;
} Bytes;

static Bytes saved(const ExtApi *ext, const Net *net) {
  Bytes bytes;
  bytes.size = ext->save(net, NULL, 0);
  bytes.data = (unsigned char *)malloc((size_t)bytes.size);
  if (bytes.data != NULL && ext->save(net, bytes.data, bytes.size) != bytes.size) {
    free(bytes.data);
    bytes.data = NULL;
  }
  return bytes;
}

static int same_bytes(Bytes a, Bytes b) {
  return a.data != NULL && b.data != NULL && a.size == b.size &&
         memcmp(a.data, b.data, (size_t)a.size) == 0;
}

static Bytes read_file(const char *path) {
  Bytes bytes = {NULL, 0};
  FILE *in = fopen(path, "rb");
  long size;
  if (!CHECK(in != NULL, "the saved file opens")) return bytes;
  if (fseek(in, 0, SEEK_END) == 0 && (size = ftell(in)) > 0 && fseek(in, 0, SEEK_SET) == 0) {
    bytes.data = (unsigned char *)malloc((size_t)size);
    if (bytes.data != NULL && fread(bytes.data, 1, (size_t)size, in) == (size_t)size) {
      bytes.size = size;
    } else {
      free(bytes.data);
      bytes.data = NULL;
    }
  }
  fclose(in);
  CHECK(bytes.data != NULL, "the saved file reads");
  return bytes;
}

static void test_seeded(const ExtApi *ext) {
  static const int32_t sizes[3] = {2, 3, 1};
  static const int32_t kinds[3] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_SIGMOID};
  Net *a = ext->new_seeded(3, sizes, kinds, 7);
  Net *b = ext->new_seeded(3, sizes, kinds, 7);
  Net *c = ext->new_seeded(3, sizes, kinds, 8);
  if (CHECK(a != NULL && b != NULL && c != NULL, "Net_new_seeded builds networks")) {
    Bytes x = saved(ext, a), y = saved(ext, b), z = saved(ext, c);
    CHECK(same_bytes(x, y), "one seed gives one network");
    CHECK(x.data != NULL && !same_bytes(x, z), "another seed gives another network");
    free(x.data);
    free(y.data);
    free(z.data);
  }
  ext->api.net_free(a);
  ext->api.net_free(b);
  ext->api.net_free(c);
  CHECK(ext->new_seeded(1, sizes, kinds, 7) == NULL, "one layer is refused");
  CHECK(ext->new_ex_seeded(3, sizes, NULL, 7) == NULL, "null kinds are refused");
}

/* Trained halfway, saved, loaded: the rest of the training gives the same
 * bits on both; the digest of the final bytes is printed after `label`. */
static void test_round_trip(const ExtApi *ext, const int32_t *kinds, const char *label) {
  static const int32_t sizes[4] = {3, 6, 4, 2};
  Net *net = ext->new_seeded(4, sizes, kinds, 20270104u);
  Net *loaded = NULL;
  Bytes half, end, end_loaded;
  int step, same = 1;
  uint64_t digest = 14695981039346656037u;
  int64_t i;
  if (!CHECK(net != NULL, "a 3-6-4-2 network")) return;
  ext->api.set_rate(net, 0.25);
  ext->api.set_momentum(net, 0.5);
  for (step = 0; step < 100; ++step) {
    const double inputs[3] = {(step % 7) / 4.0 - 0.75, (step % 5) / 2.0 - 1.0, 0.5};
    const double targets[2] = {(step % 3) / 2.0, 0.25};
    if (step == 50) {
      half = saved(ext, net);
      if (CHECK(half.data != NULL, "saved halfway")) loaded = ext->load(half.data, half.size);
      free(half.data);
      if (!CHECK(loaded != NULL, "loaded halfway")) break;
    }
    {
      const double a = ext->api.train(net, inputs, NULL, targets);
      if (loaded != NULL) {
        const double b = ext->api.train(loaded, inputs, NULL, targets);
        same = same && memcmp(&a, &b, sizeof a) == 0;
      }
    }
  }
  CHECK(same, "the loaded network's error figures are the saved one's");
  end = saved(ext, net);
  end_loaded = saved(ext, loaded);
  CHECK(same_bytes(end, end_loaded), "and so are its bits at the end");
  for (i = 0; end.data != NULL && i < end.size; ++i) {
    digest ^= end.data[i];
    digest *= 1099511628211u;
  }
  printf("%s %08lx%08lx\n", label, (unsigned long)(digest >> 32),
         (unsigned long)(digest & 0xFFFFFFFFu));
  free(end.data);
  free(end_loaded.data);
  ext->api.net_free(net);
  ext->api.net_free(loaded);
}

/* The file's bytes load and save as themselves, and refuse a truncation
 * and a flipped bit. */
static void test_loads_bit_for_bit(const ExtApi *ext, const char *folder, const char *name) {
  char path[MAX_PATH];
  Bytes file, again = {NULL, 0};
  Net *loaded;
  snprintf(path, sizeof path, "%s/%s", folder, name);
  file = read_file(path);
  if (file.data == NULL) return;
  loaded = ext->load(file.data, file.size);
  if (CHECK(loaded != NULL, name)) again = saved(ext, loaded);
  CHECK(same_bytes(file, again), "the file saves again as the same bytes");
  CHECK(ext->load(file.data, file.size - 1) == NULL, "a truncated file is refused");
  file.data[file.size / 2] ^= 4;
  CHECK(ext->load(file.data, file.size) == NULL, "a flipped bit is refused");
  ext->api.net_free(loaded);
  free(file.data);
  free(again.data);
}

static void test_saved_files(const ExtApi *ext, const char *folder) {
  const VersionOneCalls calls = {ext->new_ex_seeded, ext->api.set_rate, ext->api.set_momentum,
                                 ext->api.set_type,  ext->api.train,    ext->api.exec};
  char path[MAX_PATH];
  Bytes file, made = {NULL, 0};
  Net *net;
  test_loads_bit_for_bit(ext, folder, "network-1.bin");
  test_loads_bit_for_bit(ext, folder, "seeded-1.bin");
  snprintf(path, sizeof path, "%s/seeded-1.bin", folder);
  file = read_file(path);
  net = version_one_seeded(&calls);
  if (CHECK(net != NULL, "the seeded network is made again")) made = saved(ext, net);
  CHECK(same_bytes(file, made), "to the bytes a Linux build made");
  CHECK(ext->load(NULL, 64) == NULL, "null bytes are refused");
  CHECK(ext->save(NULL, NULL, 0) == 0, "a null network saves as nothing");
  ext->api.net_free(net);
  free(file.data);
  free(made.data);
}

int main(int argc, char **argv) {
  ExtApi ext;
  HMODULE dll;
  if (argc != 3) {
    printf("usage: ext_host_test <zembra_ext.dll> <folder of the saved files>\n");
    return 2;
  }
  dll = dll_load(argc, argv);
  if (dll == NULL || !api_resolve(dll, &ext.api)) return check_summary("ext_host_test");
  ext.new_seeded = (NetNewSeededFn)resolve(dll, "Net_new_seeded");
  ext.new_ex_seeded = (NetNewExSeededFn)resolve(dll, "Net_new_ex_seeded");
  ext.save = (NetSaveFn)resolve(dll, "NetSave");
  ext.load = (NetLoadFn)resolve(dll, "Net_load");
  if (ext.new_seeded && ext.new_ex_seeded && ext.save && ext.load) {
    test_seeded(&ext);
    static const int32_t sigmoids[4] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_SIGMOID,
                                        ZEMBRA_ACT_SIGMOID};
    static const int32_t squaring[4] = {ZEMBRA_ACT_SIGMOID, ZEMBRA_ACT_TANH, ZEMBRA_ACT_GAUSSIAN,
                                        ZEMBRA_ACT_SINE};
    test_round_trip(&ext, sigmoids, "sigmoid-digest");
    test_round_trip(&ext, squaring, "squaring-digest");
    test_saved_files(&ext, argv[2]);
  }
  return check_summary("ext_host_test");
}
