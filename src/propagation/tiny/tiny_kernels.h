// The tiny set: the whole forward pass and the whole training step of a
// network whose layers are too narrow for the lanes to pay, in one call each
// rather than a call per layer. Creation gives it such networks
// (tiny_kernels_pay in kernel_choice.h); the exports hand it a network only
// when every layer is there with a matrix in all but the last, and otherwise
// run the reference loops layer by layer. It gives the bits of the reference
// loops on a network of any width; only its speed needs narrow layers.
#pragma once

#include "../../network/records.h"

namespace zembra {

// NetExec's pass and NetTrain's step after the exports have loaded the
// inputs into the first layer, outputs and targets as the exports take them
// (each may be null); the step returns the error figure. By pointer, as
// in_default_environment passes its arguments.
void tiny_forward_pass(Net* net, double* outputs);
double tiny_training_step(Net* net, double* outputs, const double* targets);

}  // namespace zembra
