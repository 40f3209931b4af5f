// The floating-point environment the library computes in, whatever the host
// set: round to nearest, subnormals kept (no flush-to-zero, no
// denormals-are-zero) and every exception masked, so that the bits of a
// result depend on the network and its inputs alone, and an overflow in exp,
// which the activations allow, raises no trap in the host.
//
// Each export that computes (src/exports.cpp) runs its work through
// in_default_environment: the creators, the pass and, through
// figure_in_default_environment, the step. When
// the host's controls are already these, that costs one read and one
// compare per unit and changes nothing; the exception flags that the
// arithmetic raises then stay raised, as after any call into the maths
// library. Otherwise a FloatingPointSwitch saves the host's state, switches
// to the default for the call, and on return puts back the host's exact
// state, its exception flags included, so that nothing raised inside the
// library shows, or traps, in the host afterwards.
//
// The units covered are those the library's arithmetic runs on: SSE (MXCSR)
// on x86, and the x87 unit too on Windows and on 32-bit x86, where the maths
// library's exp, pow, sin and cos run on it (mingw-w64's, and 32-bit
// glibc's; 64-bit glibc's run on SSE); FPCR and FPSR on AArch64; the C
// library's <fenv.h> elsewhere.
#pragma once

#include <cstdint>

#if !defined(__x86_64__) && !defined(__i386__) && !defined(__aarch64__)
#include <cfenv>
#endif

namespace zembra {

// The switch to the default environment and back, for a host whose controls
// are not the default: the constructor saves the host's state and enters the
// default, the destructor puts the host's state back.
class FloatingPointSwitch {
 public:
  FloatingPointSwitch();
  ~FloatingPointSwitch();
  FloatingPointSwitch(const FloatingPointSwitch&) = delete;
  FloatingPointSwitch& operator=(const FloatingPointSwitch&) = delete;

 private:
#if defined(__x86_64__) || defined(__i386__)
  std::uint32_t mxcsr_ = 0;
#if defined(_WIN32) || defined(__i386__)
  // The x87 environment as fnstenv stores it: control, status and tag words
  // and the last instruction's pointers, 28 bytes.
  std::uint32_t x87_[7] = {};
#endif
#elif defined(__aarch64__)
  std::uint64_t fpcr_ = 0;
  std::uint64_t fpsr_ = 0;
#else
  std::fenv_t saved_{};
#endif
};

#if defined(__x86_64__) || defined(__i386__)

// MXCSR: bits 0 to 5 are the exception flags; of the rest, the default has
// the six masks (bits 7 to 12) set and denormals-are-zero (6), rounding
// (13, 14) and flush-to-zero (15) clear.
inline constexpr std::uint32_t MXCSR_CONTROLS = 0xFFC0;
inline constexpr std::uint32_t MXCSR_DEFAULT = 0x1F80;

// The compiler's own read where it has one: it keeps the value out of any
// variable whose address is taken, so the common path of an export needs no
// stack guard (and GCC then gives it no frame at all).
inline std::uint32_t read_mxcsr() {
#if defined(__SSE__)
  return __builtin_ia32_stmxcsr();
#else
  std::uint32_t value;
  __asm__ volatile("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
#endif
}

#if defined(_WIN32) || defined(__i386__)
#if defined(_WIN32)
// x87 control word: the six masks (bits 0 to 5) set and rounding (10, 11) to
// nearest. Precision (8, 9) is not part of it: the maths functions set their
// own (platform/x87_precision.cpp).
inline constexpr std::uint16_t X87_CONTROLS = 0x0C3F;
inline constexpr std::uint16_t X87_DEFAULT = 0x003F;
#else
// The same, and 32-bit glibc's maths functions compute at the precision they
// find: the default, 64-bit (bits 8 and 9 set), is part of it.
inline constexpr std::uint16_t X87_CONTROLS = 0x0F3F;
inline constexpr std::uint16_t X87_DEFAULT = 0x033F;
#endif

inline std::uint16_t read_x87_control() {
  std::uint16_t value;
  __asm__ volatile("fnstcw %0" : "=m"(value) : : "memory");
  return value;
}
#endif

inline bool host_is_default() {
#if defined(_WIN32) || defined(__i386__)
  return (read_mxcsr() & MXCSR_CONTROLS) == MXCSR_DEFAULT &&
         (read_x87_control() & X87_CONTROLS) == X87_DEFAULT;
#else
  return (read_mxcsr() & MXCSR_CONTROLS) == MXCSR_DEFAULT;
#endif
}

#elif defined(__aarch64__)

// FPCR: the trap enables (bits 8 to 12 and 15), FZ16 (19), rounding (22,
// 23), flush-to-zero (24), default NaN (25) and alternative half precision
// (26), all clear by default.
inline constexpr std::uint64_t FPCR_CONTROLS = 0x07C89F00;

inline std::uint64_t read_fpcr() {
  std::uint64_t value;
  __asm__ volatile("mrs %0, fpcr" : "=r"(value) : : "memory");
  return value;
}

inline bool host_is_default() { return (read_fpcr() & FPCR_CONTROLS) == 0; }

#else

// No direct access to the unit: the C library's environment is saved and
// the default entered on every call.
inline bool host_is_default() { return false; }

#endif

#if defined(__i386__)

// On 32-bit x86 (Linux and Windows alike) a double is returned in ST(0), and
// the move of the error figure there is itself an x87 load: after the
// switch's destructor it would run under the host's state, where a
// subnormal figure raises the denormal exception (a trap where the host
// unmasked it), and the compiler is free to spill and reload the value on
// its way out as well. So the step's guard (figure_in_default_environment,
// below) has a switch of its own: the figure goes into ST(0) while the
// library's environment is in force, and then the host's x87 environment and
// MXCSR come back, nothing after them but the returns.
struct HostFloatingPoint {
  std::uint32_t mxcsr;
  // As fnstenv stores it: control, status and tag words, then the last
  // instruction's pointers.
  std::uint32_t x87[7];
};

// What FloatingPointSwitch's constructor does, into a HostFloatingPoint.
void save_host_and_enter_default(HostFloatingPoint& host);

// figure in ST(0), loaded in the library's environment (all masked, so a
// subnormal or NaN raises nothing that shows); then the host's environment as
// saved, but for the stack's top (TOP, status bits 11 to 13) and the tag word,
// which now hold the figure, and the host's MXCSR. Nothing of the library's
// stays in the status word: its flags are the host's.
[[gnu::always_inline]] inline double give_back_with_figure(const HostFloatingPoint& host,
                                                           double figure) {
  double placed;
  std::uint32_t now[7];
  __asm__ volatile("fldl %[figure]\n\tfnstenv %[now]"
                   : "=t"(placed), [now] "=m"(now)
                   : [figure] "m"(figure));
  std::uint32_t back[7];
  for (int i = 0; i < 7; ++i) back[i] = host.x87[i];
  back[1] = (host.x87[1] & ~0x3800u) | (now[1] & 0x3800u);
  back[2] = now[2];
  __asm__ volatile("fldenv %[back]\n\tldmxcsr %[mxcsr]"
                   : "+t"(placed)
                   : [back] "m"(back), [mxcsr] "m"(host.mxcsr));
  return placed;
}

// Out of line and with no interprocedural change of its convention (noipa),
// so that it returns in ST(0) as the export does, and nothing runs in it
// after give_back_with_figure.
template <auto work, typename... Args>
[[gnu::noipa, gnu::cold]] double error_figure_in_switched_environment(Args... args) {
  HostFloatingPoint host;
  save_host_and_enter_default(host);
  const double figure = work(args...);
  return give_back_with_figure(host, figure);
}

#endif

template <auto work, typename... Args>
[[gnu::noinline, gnu::cold]] auto in_switched_environment(Args... args) {
  const FloatingPointSwitch host;
  return work(args...);
}

// work(args...) in the default environment. The host that is there already,
// as nearly every host is, pays for the read and compare alone: the call
// with the switch is out of line, and the common path keeps no state to put
// back, so it needs no frame of its own and ends in a jump to work.
template <auto work, typename... Args>
inline auto in_default_environment(Args... args) {
  if (host_is_default()) [[likely]]
    return work(args...);
  return in_switched_environment<work>(args...);
}

// The guard of the work whose result is the error figure, the training
// step: in_default_environment, but on 32-bit x86 with the switch above, so
// that the figure is in ST(0) before the host's state is back.
template <auto work, typename... Args>
inline double figure_in_default_environment(Args... args) {
#if defined(__i386__)
  if (host_is_default()) [[likely]]
    return work(args...);
  return error_figure_in_switched_environment<work>(args...);
#else
  return in_default_environment<work>(args...);
#endif
}

}  // namespace zembra
