// exp, pow, sin and cos come from mingw-w64, which computes them on the x87
// unit in extended precision. That unit's precision is a setting of the
// calling thread: programs built with mingw-w64 run at 64 bits, Windows and
// programs built with Microsoft's compilers at 53, where the same functions
// give other bits. So the DLL's calls go through these wrappers (the link
// uses --wrap), which run each function at 64 bits and then put the caller's
// control word back. Rounding and the exception masks are the default ones
// by then: every export that computes runs in the default environment
// (floating_point.h).
namespace {

// Precision control: bits 8 and 9 of the control word, both set for 64 bits.
constexpr unsigned short PRECISION_64 = 0x300;

unsigned short x87_extended_precision() {
  unsigned short saved = 0;
  __asm__ volatile("fnstcw %0" : "=m"(saved));
  const unsigned short extended = static_cast<unsigned short>(saved | PRECISION_64);
  __asm__ volatile("fldcw %0" : : "m"(extended));
  return saved;
}

void x87_restore(unsigned short saved) { __asm__ volatile("fldcw %0" : : "m"(saved)); }

}  // namespace

extern "C" {

double __real_exp(double x);
double __real_pow(double x, double y);
double __real_sin(double x);
double __real_cos(double x);

double __wrap_exp(double x) {
  const unsigned short saved = x87_extended_precision();
  const double result = __real_exp(x);
  x87_restore(saved);
  return result;
}

double __wrap_pow(double x, double y) {
  const unsigned short saved = x87_extended_precision();
  const double result = __real_pow(x, y);
  x87_restore(saved);
  return result;
}

double __wrap_sin(double x) {
  const unsigned short saved = x87_extended_precision();
  const double result = __real_sin(x);
  x87_restore(saved);
  return result;
}

double __wrap_cos(double x) {
  const unsigned short saved = x87_extended_precision();
  const double result = __real_cos(x);
  x87_restore(saved);
  return result;
}

}  // extern "C"
