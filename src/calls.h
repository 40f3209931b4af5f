// What each of the eight exports does, under the library's own names: the
// exports (exports.cpp) are one line each into these, so that everything a
// call does on entry stands here, once for each export, but for the check of
// the floating-point environment in the pass and the step, which the
// dispatch makes after its checks of the records (propagation/dispatch.h).
#pragma once

#include <cstdint>

#include "network/records.h"

namespace zembra {

Net* net_new(std::int32_t layer_count, const std::int32_t* sizes, const std::int32_t* layer_kinds);
Net* net_new_ex(std::int32_t layer_count, const std::int32_t* sizes,
                const std::int32_t* const* neuron_kinds);
void net_free(Net* net);
void net_set_rate(Net* net, double rate);
void net_set_momentum(Net* net, double momentum);
void net_set_type(Net* net, std::int32_t type);
void net_exec(Net* net, const double* inputs, double* outputs);
double net_train(Net* net, const double* inputs, double* outputs, const double* targets);

}  // namespace zembra
