// The lane kernels with SSE2: two doubles a vector, any x86-64 and the 32-bit
// x86 the library is built for (it computes in SSE2 there too).
#include "../kernel_set.h"
#include "../tuning.h"

#if defined(__x86_64__) || defined(__i386__)

#include "lane_backward.h"
#include "lane_forward.h"
#include "lane_update.h"
#include "sse2_ops.h"

namespace zembra {

KernelSet sse2_kernels() {
  return kernel_set_of(forward_lanes, output_deltas_lanes, backward_lanes, update_lanes);
}

}  // namespace zembra

#endif
