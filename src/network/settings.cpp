/*
 * Writes single settings straight into the network's record, from which Net_write copies them into
 * the saved header.
 */
#include "network.h"

namespace zembra {

void Net_set_rate(Net* net, double rate) {
  if (net != nullptr) net->rate = rate;
}

void Net_set_momentum(Net* net, double momentum) {
  if (net != nullptr) net->momentum = momentum;
}

void Net_set_type(Net* net, std::int32_t type) {
  if (net != nullptr) net->type = type;
}

}  // namespace zembra
