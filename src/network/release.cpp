/*
 * Takes a network apart from the innermost blocks outwards, skipping null pointers so that a
 * half-built one can be released too.
 */
#include "network.h"

namespace zembra {

void Layer_free(Layer* layer, const Resources& resources) {
  if (layer == nullptr) return;
  // The weights and work rows lie inside this block, so only its own address is released.
  if (layer->weights_block != nullptr) resources.release(resources.context, layer->weights_block);
  if (layer->changes_block != nullptr) resources.release(resources.context, layer->changes_block);
  if (layer->neurons != nullptr) resources.release(resources.context, layer->neurons);
  resources.release(resources.context, layer);
}

void Net_release(Net* net, const Resources& resources) {
  if (net == nullptr) return;
  if (net->layers != nullptr) {
    // Slots that a failed build never reached are still null.
    for (std::int32_t i = 0; i < net->layer_count; ++i) Layer_free(net->layers[i], resources);
    resources.release(resources.context, net->layers);
  }
  resources.release(resources.context, net);
}

}  // namespace zembra
