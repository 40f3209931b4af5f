// The eight exports, in the order of zembra.h, zembra.map and the .def
// files: each one line into its function in calls.cpp.
#include "../include/zembra.h"
#include "calls.h"

extern "C" {

// clang-format off
ZEMBRA_API Net* ZEMBRA_CALL Net_new(std::int32_t layer_count, const std::int32_t* sizes, const std::int32_t* layer_kinds) { return zembra::net_new(layer_count, sizes, layer_kinds); }
ZEMBRA_API Net* ZEMBRA_CALL Net_new_ex(std::int32_t layer_count, const std::int32_t* sizes, const std::int32_t* const* neuron_kinds) { return zembra::net_new_ex(layer_count, sizes, neuron_kinds); }
ZEMBRA_API void ZEMBRA_CALL Net_free(Net* net) { zembra::net_free(net); }
ZEMBRA_API void ZEMBRA_CALL NetSetRate(Net* net, double rate) { zembra::net_set_rate(net, rate); }
ZEMBRA_API void ZEMBRA_CALL NetSetMomentum(Net* net, double momentum) { zembra::net_set_momentum(net, momentum); }
ZEMBRA_API void ZEMBRA_CALL NetSetType(Net* net, std::int32_t type) { zembra::net_set_type(net, type); }
ZEMBRA_API void ZEMBRA_CALL NetExec(Net* net, const double* inputs, double* outputs) { zembra::net_exec(net, inputs, outputs); }
ZEMBRA_API double ZEMBRA_CALL NetTrain(Net* net, const double* inputs, double* outputs, const double* targets) { return zembra::net_train(net, inputs, outputs, targets); }
// clang-format on
}
