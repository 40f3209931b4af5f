// A kernel set: the loops that do the work of the forward pass and the
// training step for a network, one layer or pair of layers a call. The
// dispatch (dispatch.cpp) checks every guard before it calls one, so a set
// may assume that each layer it gets is there with its neurons and matrices.
#pragma once

#include "../network/records.h"

namespace zembra {

struct KernelSet {
  // layer from previous, which holds the weights into layer.
  void (*forward)(Layer& layer, const Layer& previous);
  // The deltas of the last layer from targets; returns the error figure.
  double (*output_deltas)(Layer& last, const double* targets);
  // The deltas of layer from those of next, through the weights layer holds.
  void (*backward)(Layer& layer, const Layer& next);
  // The biases of layer and the weights into it, which previous holds.
  void (*update)(Layer& layer, const Layer& previous, double rate, double momentum);
};

// A set built field by field, in code (activation/activation.cpp, at
// pair_of, says why).
inline KernelSet kernel_set_of(decltype(KernelSet::forward) forward,
                               decltype(KernelSet::output_deltas) output_deltas,
                               decltype(KernelSet::backward) backward,
                               decltype(KernelSet::update) update) {
  KernelSet set{};
  set.forward = forward;
  set.output_deltas = output_deltas;
  set.backward = backward;
  set.update = update;
  return set;
}

#if defined(__x86_64__) || defined(__i386__)
// The lane kernels (the lane_*.h bodies of lanes/), compiled once for each
// instruction set.
// Functions rather than constant tables: a table of function pointers would
// be data the loader relocates, and the library keeps no data.
KernelSet sse2_kernels();  // lanes/kernels_sse2.cpp
KernelSet avx2_kernels();  // lanes/kernels_avx2.cpp
#endif

#if defined(__x86_64__)
KernelSet avx512_kernels();  // lanes/kernels_avx512.cpp
#endif

#if defined(__aarch64__)
KernelSet neon_kernels();  // lanes/kernels_neon.cpp
#endif

}  // namespace zembra
