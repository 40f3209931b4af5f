#include "floating_point.h"

namespace zembra {

#if defined(__x86_64__) || defined(__i386__)

namespace {

void write_mxcsr(std::uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory"); }

#if defined(_WIN32) || defined(__i386__)

// fnstenv masks every x87 exception as it stores; fnclex then clears the
// flags, so that none raised before the call is pending under the caller's
// masks. 64-bit precision, as mingw-w64's runtime and Linux start with.
void save_x87_and_enter_default(std::uint32_t (&x87)[7]) {
  const std::uint16_t control = 0x037F;
  __asm__ volatile("fnstenv %0\n\tfnclex\n\tfldcw %1" : "=m"(x87) : "m"(control) : "memory");
}

#endif

}  // namespace

FloatingPointSwitch::FloatingPointSwitch() {
  mxcsr_ = read_mxcsr();
  write_mxcsr(MXCSR_DEFAULT);
#if defined(_WIN32) || defined(__i386__)
  save_x87_and_enter_default(x87_);
#endif
}

#if defined(__i386__)

void save_host_and_enter_default(HostFloatingPoint& host) {
  host.mxcsr = read_mxcsr();
  write_mxcsr(MXCSR_DEFAULT);
  save_x87_and_enter_default(host.x87);
}

#endif

FloatingPointSwitch::~FloatingPointSwitch() {
#if defined(_WIN32) || defined(__i386__)
  __asm__ volatile("fldenv %0" : : "m"(x87_) : "memory");
#endif
  write_mxcsr(mxcsr_);
}

#elif defined(__aarch64__)

FloatingPointSwitch::FloatingPointSwitch() {
  __asm__ volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(fpcr_), "=r"(fpsr_) : : "memory");
  const std::uint64_t controls = fpcr_ & ~FPCR_CONTROLS;
  __asm__ volatile("msr fpcr, %0" : : "r"(controls) : "memory");
}

FloatingPointSwitch::~FloatingPointSwitch() {
  __asm__ volatile("msr fpsr, %0\n\tmsr fpcr, %1" : : "r"(fpsr_), "r"(fpcr_) : "memory");
}

#else

FloatingPointSwitch::FloatingPointSwitch() {
  // Saves the environment, clears the flags and stops every trap.
  std::feholdexcept(&saved_);
  std::fesetround(FE_TONEAREST);
}

FloatingPointSwitch::~FloatingPointSwitch() { std::fesetenv(&saved_); }

#endif

}  // namespace zembra
