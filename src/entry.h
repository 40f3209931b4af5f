// What the entry files share: libzembra's exports (exports.cpp), and those
// that a library built from the same sources adds in a file of its own
// beside it, build their networks through these.
#pragma once

#include "network/network.h"
#include "platform/floating_point.h"
#include "propagation/kernel_choice.h"

namespace zembra {

// The network that `build`, a builder of network/ taking the resources last,
// makes from args with the system's resources, given the kernel set that
// suits it.
template <auto build, typename... Args>
Net* build_with_kernels(Args... args) {
  return kernels_choose(build(args..., system_resources()));
}

// The same in the default floating-point environment, as every creator
// export runs it: creation computes (it draws its weights by division).
template <auto build, typename... Args>
Net* new_network(Args... args) {
  return in_default_environment<build_with_kernels<build, Args...>>(args...);
}

}  // namespace zembra
