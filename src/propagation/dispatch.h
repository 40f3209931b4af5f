// Between the exports and the code that does the work: every guard of the
// forward pass and the training step is checked here, once, and the
// network's kernel set runs what passes (the reference loops of forward.cpp
// and train.cpp or the lane kernels of lanes/), layer by layer. The tiny set
// (tiny/), which takes a whole network at once, the exports call directly.
#pragma once

#include <cstdint>

#include "../network/records.h"
#include "kernel_set.h"

namespace zembra {

// The set that runs a network whose kernels field holds `kernels` layer by
// layer; the reference loops for any value without lane kernels in this
// build, the tiny set's included.
KernelSet kernel_set(std::int32_t kernels);

// One layer's part of a pass, without effect where a piece it needs is
// missing: a null layer, a previous layer without weights, and for the
// update also missing neurons or a previous layer of no neurons.
void dispatch_forward(const KernelSet& set, Layer* layer, const Layer* previous);
void dispatch_backward(const KernelSet& set, Layer* layer, const Layer* next);
void dispatch_update(const KernelSet& set, Layer* layer, const Layer* previous, double rate,
                     double momentum);

// The pass and the step below layer by layer with the given set, whichever
// set the network names: the tests run the AVX-512 set's code on a model of
// its intrinsics through these. The pass returns false where it did nothing.
bool dispatch_forward_with(const KernelSet& set, Net& net, const double* inputs, double* outputs);
double dispatch_training_step_with(const KernelSet& set, Net& net, const double* inputs,
                                   double* outputs, const double* targets);

// NetExec's pass and NetTrain's step layer by layer on the network's own
// kernel set, as the exports run them in the default floating-point
// environment (by pointer: in_default_environment passes its arguments by
// value). The pass loads the inputs (unless null), computes layers 1.. in
// order and copies the last layer's outputs (unless null); nothing at all
// when the first or last layer is missing. The step runs the pass and then
// trains; it returns the error figure.
void forward_layer_by_layer(Net* net, const double* inputs, double* outputs);
double train_layer_by_layer(Net* net, const double* inputs, double* outputs, const double* targets);

}  // namespace zembra
