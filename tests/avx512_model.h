// A scalar model of the AVX-512 intrinsics that the AVX-512 lane set calls,
// each written from Intel's statement of it as a loop over the eight lanes
// (or four 128-bit pieces), so that the set's code runs and is compared with
// the reference loops on machines without AVX-512. In zembra's namespace, so
// that the set's code, compiled there, finds these before any of the real
// ones. Nothing but what the set calls: a new intrinsic there fails to
// compile here until it is modelled.
#pragma once

#include <cstddef>

namespace zembra {

struct __m512d {
  double lane[8];
};
using __mmask8 = unsigned char;

inline __m512d _mm512_setzero_pd() {
  __m512d r;
  for (int i = 0; i < 8; ++i) r.lane[i] = 0.0;
  return r;
}

inline __m512d _mm512_set1_pd(double a) {
  __m512d r;
  for (int i = 0; i < 8; ++i) r.lane[i] = a;
  return r;
}

// Element 0 (e0) in the lowest lane.
inline __m512d _mm512_setr_pd(double e0, double e1, double e2, double e3, double e4, double e5,
                              double e6, double e7) {
  return {{e0, e1, e2, e3, e4, e5, e6, e7}};
}

inline __m512d _mm512_loadu_pd(const void* from) {
  const double* p = static_cast<const double*>(from);
  __m512d r;
  for (int i = 0; i < 8; ++i) r.lane[i] = p[i];
  return r;
}

// Lanes whose mask bit is clear are zero, and their memory is not read.
inline __m512d _mm512_maskz_loadu_pd(__mmask8 k, const void* from) {
  const double* p = static_cast<const double*>(from);
  __m512d r;
  for (int i = 0; i < 8; ++i) r.lane[i] = (k >> i) & 1 ? p[i] : 0.0;
  return r;
}

inline void _mm512_storeu_pd(void* to, __m512d a) {
  double* p = static_cast<double*>(to);
  for (int i = 0; i < 8; ++i) p[i] = a.lane[i];
}

inline __m512d _mm512_add_pd(__m512d a, __m512d b) {
  __m512d r;
  for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i] + b.lane[i];
  return r;
}

inline __m512d _mm512_mul_pd(__m512d a, __m512d b) {
  __m512d r;
  for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i] * b.lane[i];
  return r;
}

// In each 128-bit piece j: the low element of a's piece, then of b's.
inline __m512d _mm512_unpacklo_pd(__m512d a, __m512d b) {
  __m512d r;
  for (int j = 0; j < 4; ++j) {
    r.lane[2 * j] = a.lane[2 * j];
    r.lane[2 * j + 1] = b.lane[2 * j];
  }
  return r;
}

// In each 128-bit piece j: the high element of a's piece, then of b's.
inline __m512d _mm512_unpackhi_pd(__m512d a, __m512d b) {
  __m512d r;
  for (int j = 0; j < 4; ++j) {
    r.lane[2 * j] = a.lane[2 * j + 1];
    r.lane[2 * j + 1] = b.lane[2 * j + 1];
  }
  return r;
}

// Pieces 0 and 1 of the result are the pieces of a that imm8 bits 1:0 and
// 3:2 select, pieces 2 and 3 those of b that bits 5:4 and 7:6 select.
inline __m512d _mm512_shuffle_f64x2(__m512d a, __m512d b, int imm8) {
  __m512d r;
  for (int j = 0; j < 4; ++j) {
    const __m512d& from = j < 2 ? a : b;
    const int piece = (imm8 >> (2 * j)) & 3;
    r.lane[2 * j] = from.lane[2 * piece];
    r.lane[2 * j + 1] = from.lane[2 * piece + 1];
  }
  return r;
}

}  // namespace zembra
