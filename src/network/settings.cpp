#include "../../include/zembra.h"
#include "records.h"

// Values are stored as given: no rate or momentum is rejected or clamped.
extern "C" {

ZEMBRA_API void ZEMBRA_CALL NetSetRate(Net* net, double rate) {
  if (net != nullptr) net->rate = rate;
}

ZEMBRA_API void ZEMBRA_CALL NetSetMomentum(Net* net, double momentum) {
  if (net != nullptr) net->momentum = momentum;
}

ZEMBRA_API void ZEMBRA_CALL NetSetType(Net* net, std::int32_t type) {
  if (net != nullptr) net->type = type;
}
}
