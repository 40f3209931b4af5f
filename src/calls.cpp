#include "calls.h"

#include "network/network.h"
#include "platform/floating_point.h"
#include "propagation/dispatch.h"
#include "propagation/kernel_choice.h"

namespace zembra {

namespace {

// The creators build the records with the system's resources, then give the
// network its kernel set.

Net* create(std::int32_t layer_count, const std::int32_t* sizes, const std::int32_t* layer_kinds) {
  return kernels_choose(Net_create(layer_count, sizes, layer_kinds, system_resources()));
}

Net* create_ex(std::int32_t layer_count, const std::int32_t* sizes,
               const std::int32_t* const* neuron_kinds) {
  return kernels_choose(Net_create_ex(layer_count, sizes, neuron_kinds, system_resources()));
}

}  // namespace

// Every call that computes (creation draws its weights by division) does so
// in the default floating-point environment and gives the host back its own:
// the creators here, the pass and the step in the dispatch, which checks the
// host's environment after the checks of the records and the copy of the
// inputs (dispatch.h).

Net* net_new(std::int32_t layer_count, const std::int32_t* sizes, const std::int32_t* layer_kinds) {
  return in_default_environment<create>(layer_count, sizes, layer_kinds);
}

Net* net_new_ex(std::int32_t layer_count, const std::int32_t* sizes,
                const std::int32_t* const* neuron_kinds) {
  return in_default_environment<create_ex>(layer_count, sizes, neuron_kinds);
}

void net_free(Net* net) { Net_release(net, system_resources()); }

// Values are stored as given: no rate or momentum is rejected or clamped.
void net_set_rate(Net* net, double rate) {
  if (net != nullptr) net->rate = rate;
}

void net_set_momentum(Net* net, double momentum) {
  if (net != nullptr) net->momentum = momentum;
}

void net_set_type(Net* net, std::int32_t type) {
  if (net != nullptr) net->type = type;
}

void net_exec(Net* net, const double* inputs, double* outputs) {
  if (net != nullptr) dispatch_forward_pass(*net, inputs, outputs);
}

double net_train(Net* net, const double* inputs, double* outputs, const double* targets) {
  if (net == nullptr) return 0.0;
  return dispatch_training_step(*net, inputs, outputs, targets);
}

}  // namespace zembra
