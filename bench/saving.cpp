// What saving and loading cost beside copying the same bytes, and what a
// training step and a forward pass cost through the second library beside
// the first. Not a test: nothing in ctest runs it, and its figures mean
// something only on a quiet machine.
//
// Each round times, in turn: NetSave into a buffer it has room in, Net_load
// of those bytes (the network's blocks are allocated in the timing, and
// released outside it), memcpy of the same count of bytes between two
// buffers of their own, and memcpy into a block just allocated, as a load
// must fill memory new to the process; the table shows medians over the
// rounds, and each ratio is taken within a round: saving against the copy,
// loading against the copy into new memory. Both libraries are loaded with dlopen, each
// into its own namespace of symbols, so that each runs its own eight.
//
// Usage: zembra_bench_saving LIBZEMBRA LIBZEMBRA_EXT [--quick]
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zembra_ext.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Library {
  void* handle = nullptr;
  Net* (*net_new_seeded)(int32_t, const int32_t*, const int32_t*, uint32_t) = nullptr;
  Net* (*net_new)(int32_t, const int32_t*, const int32_t*) = nullptr;
  void (*net_free)(Net*) = nullptr;
  void (*set_rate)(Net*, double) = nullptr;
  void (*set_momentum)(Net*, double) = nullptr;
  void (*exec)(Net*, const double*, double*) = nullptr;
  double (*train)(Net*, const double*, double*, const double*) = nullptr;
  int64_t (*save)(const Net*, void*, int64_t) = nullptr;
  Net* (*load)(const void*, int64_t) = nullptr;
};

template <class Function>
void find(void* handle, const char* name, Function& out) {
  out = reinterpret_cast<Function>(dlsym(handle, name));
}

bool open(const char* path, bool ext, Library& lib) {
  lib.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib.handle == nullptr) {
    std::fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
    return false;
  }
  find(lib.handle, "Net_new", lib.net_new);
  find(lib.handle, "Net_free", lib.net_free);
  find(lib.handle, "NetSetRate", lib.set_rate);
  find(lib.handle, "NetSetMomentum", lib.set_momentum);
  find(lib.handle, "NetExec", lib.exec);
  find(lib.handle, "NetTrain", lib.train);
  bool found =
      lib.net_new && lib.net_free && lib.set_rate && lib.set_momentum && lib.exec && lib.train;
  if (ext) {
    find(lib.handle, "Net_new_seeded", lib.net_new_seeded);
    find(lib.handle, "NetSave", lib.save);
    find(lib.handle, "Net_load", lib.load);
    found = found && lib.net_new_seeded && lib.save && lib.load;
  }
  if (!found) std::fprintf(stderr, "%s lacks a function\n", path);
  return found;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class Work>
double seconds(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Shape {
  const char* name;
  std::vector<int32_t> sizes;
  int rounds;
  int steps;  // training steps and passes per round
};

// A row of saving and loading against memcpy; false on a failed check.
bool saving_row(const Library& ext, const Shape& shape, int rounds) {
  const std::vector<int32_t> kinds(shape.sizes.size(), ZEMBRA_ACT_SIGMOID);
  const auto layers = static_cast<int32_t>(shape.sizes.size());
  Net* net = ext.net_new_seeded(layers, shape.sizes.data(), kinds.data(), 1);
  if (net == nullptr) return false;
  const int64_t size = ext.save(net, nullptr, 0);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  std::vector<unsigned char> from(bytes.size(), 1), to(bytes.size(), 0);
  std::vector<double> save_s, load_s, copy_s, fresh_s, save_ratio, load_ratio;
  for (int round = 0; round < rounds; ++round) {
    const double copy = seconds([&] { std::memcpy(to.data(), from.data(), from.size()); });
    void* fresh = nullptr;
    const double fresh_copy = seconds([&] {
      fresh = std::malloc(from.size());
      if (fresh != nullptr) std::memcpy(fresh, from.data(), from.size());
    });
    if (fresh == nullptr) return false;
    const bool copied = static_cast<unsigned char*>(fresh)[from.size() / 2] == 1;
    std::free(fresh);
    if (!copied) return false;
    const double save = seconds([&] { ext.save(net, bytes.data(), size); });
    Net* loaded = nullptr;
    const double load = seconds([&] { loaded = ext.load(bytes.data(), size); });
    if (loaded == nullptr) {
      std::fprintf(stderr, "%s: the saved bytes did not load\n", shape.name);
      return false;
    }
    ext.net_free(loaded);
    // Keeps the copy from being dropped as dead.
    if (to[to.size() / 2] != 1) return false;
    copy_s.push_back(copy);
    fresh_s.push_back(fresh_copy);
    save_s.push_back(save);
    load_s.push_back(load);
    save_ratio.push_back(save / copy);
    load_ratio.push_back(load / fresh_copy);
  }
  ext.net_free(net);
  const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
  std::string cells[4];
  const std::vector<double>* columns[4] = {&save_s, &load_s, &copy_s, &fresh_s};
  for (int c = 0; c < 4; ++c) {
    char text[64];
    const double t = median(*columns[c]);
    std::snprintf(text, sizeof text, "%.3f ms (%.1f GiB/s)", t * 1e3, mib / 1024 / t);
    cells[c] = text;
  }
  std::printf("| %s | %.2f MiB | %s | %s | %s | %s | %.2f | %.2f |\n", shape.name, mib,
              cells[0].c_str(), cells[1].c_str(), cells[2].c_str(), cells[3].c_str(),
              median(save_ratio), median(load_ratio));
  return true;
}

// Training steps and passes through each library, on a network of one shape
// in each (the first's from the clock, the second's from a seed: their
// values differ, their work does not), timed in turn within each round.
bool speed_row(const Library& plain, const Library& ext, const Shape& shape, int rounds) {
  const std::vector<int32_t> kinds(shape.sizes.size(), ZEMBRA_ACT_SIGMOID);
  const auto layers = static_cast<int32_t>(shape.sizes.size());
  Net* a = plain.net_new(layers, shape.sizes.data(), kinds.data());
  Net* b = ext.net_new_seeded(layers, shape.sizes.data(), kinds.data(), 1);
  if (a == nullptr || b == nullptr) return false;
  for (const Library* lib : {&plain, &ext}) {
    Net* net = lib == &plain ? a : b;
    lib->set_rate(net, 0.01);
    lib->set_momentum(net, 0.9);
  }
  std::vector<double> inputs(static_cast<std::size_t>(shape.sizes.front()), 0.25);
  std::vector<double> targets(static_cast<std::size_t>(shape.sizes.back()), 0.5);
  std::vector<double> outputs(targets.size());
  std::vector<double> train_ratio, exec_ratio, train_a, exec_a;
  for (int round = 0; round < rounds; ++round) {
    double t[2][2];
    for (int which = 0; which < 2; ++which) {
      const Library& lib = which == 0 ? plain : ext;
      Net* net = which == 0 ? a : b;
      t[which][0] = seconds([&] {
        for (int s = 0; s < shape.steps; ++s) {
          lib.train(net, inputs.data(), outputs.data(), targets.data());
        }
      });
      t[which][1] = seconds([&] {
        for (int s = 0; s < shape.steps; ++s) lib.exec(net, inputs.data(), outputs.data());
      });
    }
    train_a.push_back(t[0][0] / shape.steps);
    exec_a.push_back(t[0][1] / shape.steps);
    train_ratio.push_back(t[1][0] / t[0][0]);
    exec_ratio.push_back(t[1][1] / t[0][1]);
  }
  plain.net_free(a);
  ext.net_free(b);
  std::printf("| %s | %.2f µs | %.3f | %.2f µs | %.3f |\n", shape.name, median(train_a) * 1e6,
              median(train_ratio), median(exec_a) * 1e6, median(exec_ratio));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LIBZEMBRA LIBZEMBRA_EXT [--quick]\n", argv[0]);
    return 2;
  }
  const bool quick = argc > 3 && std::strcmp(argv[3], "--quick") == 0;
  Library plain, ext;
  if (!open(argv[1], false, plain) || !open(argv[2], true, ext)) return 1;

  const Shape saving[] = {{"784-256-128-10", {784, 256, 128, 10}, 200, 0},
                          {"2048-2048-2048", {2048, 2048, 2048}, 30, 0}};
  std::printf(
      "Saving and loading against memcpy of the same bytes (medians; ratios within a "
      "round)\n\n");
  std::printf(
      "| Shape | Bytes | NetSave | Net_load | memcpy | malloc + memcpy | save / memcpy | "
      "load / (malloc + memcpy) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Shape& shape : saving) {
    if (!saving_row(ext, shape, quick ? 5 : shape.rounds)) return 1;
  }

  const Shape speed[] = {{"2-4-1", {2, 4, 1}, 200, 2000},
                         {"784-256-128-10", {784, 256, 128, 10}, 60, 20}};
  std::printf(
      "\nTraining and running through libzembra_ext against libzembra (medians; ratios "
      "within a round)\n\n");
  std::printf("| Shape | NetTrain, libzembra | ext / plain | NetExec, libzembra | ext / plain |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (const Shape& shape : speed) {
    if (!speed_row(plain, ext, shape, quick ? 5 : shape.rounds)) return 1;
  }
  return 0;
}
