// The FANN network the benchmark programs compare against: incremental
// training with the exact sigmoid, rate 0.1 and momentum 0.9. FANN's sigmoid
// is 1 / (1 + e^(-2 s x)) for steepness s, so steepness 0.5 computes
// 1 / (1 + e^-x) as Zembra does.
#pragma once

#include <doublefann.h>

#include <cstdint>
#include <vector>

inline fann* fann_new_like_zembra(const std::vector<std::int32_t>& layer_sizes) {
  std::vector<unsigned int> sizes(layer_sizes.begin(), layer_sizes.end());
  fann* ann = fann_create_standard_array(static_cast<unsigned int>(sizes.size()), sizes.data());
  fann_set_activation_function_hidden(ann, FANN_SIGMOID);
  fann_set_activation_function_output(ann, FANN_SIGMOID);
  fann_set_activation_steepness_hidden(ann, 0.5);
  fann_set_activation_steepness_output(ann, 0.5);
  fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
  fann_set_learning_rate(ann, 0.1f);
  fann_set_learning_momentum(ann, 0.9f);
  return ann;
}
