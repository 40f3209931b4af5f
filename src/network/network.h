// Building networks, storing their settings and releasing them. The exports
// call these with the system's resources; tests call them with their own.
#pragma once

#include <cstdint>

#include "records.h"
#include "resources.h"

namespace zembra {

// A layer builder gives matrices to every layer but the output layer.
enum LayerRole : std::int32_t {
  LAYER_INNER = 0,   // the input and hidden layers: they hold the weights to the next one
  LAYER_OUTPUT = 1,  // no matrices
};

// A layer of neuron_count zeroed neurons, each with a random bias and the
// pair of its kind, and, unless it is the output layer, a random
// neuron_count × next_count weight matrix and a zeroed matrix of changes.
// Null after releasing what it took when an allocation fails.
Layer* Layer_new(std::int32_t neuron_count, LayerRole role, ActivationKind kind,
                 std::int32_t next_count, const Resources& resources);
Layer* Layer_new_ex(std::int32_t neuron_count, LayerRole role, const ActivationKind* kinds,
                    std::int32_t next_count, const Resources& resources);
void Layer_free(Layer* layer, const Resources& resources);

// Null on a bad shape or a failed allocation, after releasing what was taken.
Net* Net_create(std::int32_t layer_count, const std::int32_t* sizes,
                const ActivationKind* layer_kinds, const Resources& resources);
Net* Net_create_ex(std::int32_t layer_count, const std::int32_t* sizes,
                   const ActivationKind* const* neuron_kinds, const Resources& resources);
void Net_release(Net* net, const Resources& resources);

// The settings, stored as given (no rate or momentum is rejected or
// clamped); a null network is left alone.
void Net_set_rate(Net* net, double rate);
void Net_set_momentum(Net* net, double momentum);
void Net_set_type(Net* net, std::int32_t type);

}  // namespace zembra
