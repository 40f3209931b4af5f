/* Zembra: a multilayer perceptron trained one example at a time by
 * backpropagation with a learning rate and momentum.
 *
 * The C interface: eight functions on an opaque network handle. Every real
 * value is an IEEE 754 double and every count a 32-bit signed integer. No
 * function reports errors beyond a null or 0.0 result or prints anything.
 * The library keeps no state outside the networks, except that on Windows
 * creation seeds and draws with the C runtime's rand of the calling thread.
 * Calls on one network must not overlap; different networks may be used from
 * different threads at once. */
#ifndef ZEMBRA_H
#define ZEMBRA_H

#include <stdint.h>

/* The version: the build takes the project's version from these three lines,
 * and the string is made of them. The Python package's metadata
 * (pyproject.toml) and __version__ repeat it, and a test holds the three
 * together. */
#define ZEMBRA_VERSION_MAJOR 1
#define ZEMBRA_VERSION_MINOR 0
#define ZEMBRA_VERSION_PATCH 0
#define ZEMBRA_VERSION_QUOTE_(major, minor, patch) #major "." #minor "." #patch
#define ZEMBRA_VERSION_TEXT_(major, minor, patch) ZEMBRA_VERSION_QUOTE_(major, minor, patch)
#define ZEMBRA_VERSION_STRING \
  ZEMBRA_VERSION_TEXT_(ZEMBRA_VERSION_MAJOR, ZEMBRA_VERSION_MINOR, ZEMBRA_VERSION_PATCH)

/* ZEMBRA_API marks the exports; ZEMBRA_CALL is their calling convention. On
 * 32-bit Windows that is __stdcall, the convention of the Windows API, which
 * hosts that declare foreign functions themselves (Visual Basic, .NET,
 * ctypes.WinDLL) call; elsewhere it is empty, the compiler's default, which
 * on 64-bit Windows is the only convention there is. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(ZEMBRA_BUILDING)
#define ZEMBRA_API __declspec(dllexport)
#else
#define ZEMBRA_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZEMBRA_API __attribute__((visibility("default")))
#else
#define ZEMBRA_API
#endif
#if defined(_WIN32) && !defined(_WIN64)
#define ZEMBRA_CALL __stdcall
#else
#define ZEMBRA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Activation kinds. Any other value is accepted and names no function: such a
 * neuron outputs 0.0 and passes no error back. The input layer's kinds are
 * never used. */
#define ZEMBRA_ACT_SIGMOID 1  /* 1 / (1 + e^-x) */
#define ZEMBRA_ACT_TANH 2     /* (e^x - e^-x) / (e^-x + e^x) */
#define ZEMBRA_ACT_GAUSSIAN 3 /* e^(-x^2) */
#define ZEMBRA_ACT_SOFTSIGN 4 /* x / (1 + |x|) */
#define ZEMBRA_ACT_SINE 5     /* sin x */
#define ZEMBRA_ACT_STEP 6     /* 0 below zero, else 1; passes no error back */

typedef struct Net Net;

/* Creates a network of layer_count (2 or more) layers of sizes[i] neurons
 * each, every neuron of layer i with kind layer_kinds[i]; biases and weights
 * start pseudo-random in [-1, 1], seeded from the clock. Null when
 * layer_count < 2, an array is null, a size is below 1, a weight matrix would
 * hold 2^31 entries or more, or memory runs out. */
ZEMBRA_API Net *ZEMBRA_CALL Net_new(int32_t layer_count, const int32_t *sizes,
                                    const int32_t *layer_kinds);

/* As Net_new, but neuron_kinds[i] points to sizes[i] kinds, one per neuron of
 * layer i. Also null when an entry of neuron_kinds is null. */
ZEMBRA_API Net *ZEMBRA_CALL Net_new_ex(int32_t layer_count, const int32_t *sizes,
                                       const int32_t *const *neuron_kinds);

/* Releases the network and everything in it. Null does nothing. */
ZEMBRA_API void ZEMBRA_CALL Net_free(Net *net);

/* Stores the learning rate (0.0 at creation), used from the next NetTrain on.
 * Any value is stored as given. Null does nothing. */
ZEMBRA_API void ZEMBRA_CALL NetSetRate(Net *net, double rate);

/* Stores the momentum factor (0.0 at creation). Null does nothing. */
ZEMBRA_API void ZEMBRA_CALL NetSetMomentum(Net *net, double momentum);

/* Stores a type number for the host (0 at creation); nothing reads it. Null
 * does nothing. */
ZEMBRA_API void ZEMBRA_CALL NetSetType(Net *net, int32_t type);

/* Runs the network: inputs (first layer's size) in, outputs (last layer's
 * size) out. A null inputs reuses the inputs the network holds; a null
 * outputs leaves the result in the network; a null net does nothing. The two
 * arrays may be the same. */
ZEMBRA_API void ZEMBRA_CALL NetExec(Net *net, const double *inputs, double *outputs);

/* Trains on one example: runs the network as NetExec does (outputs get its
 * answer before this step's changes), then backpropagates towards targets
 * (last layer's size) with the stored rate and momentum. Returns the mean of
 * the squared output deltas, (target - output) * derivative. A null targets
 * keeps the last output deltas and returns 0.0; a null net returns 0.0. */
ZEMBRA_API double ZEMBRA_CALL NetTrain(Net *net, const double *inputs, double *outputs,
                                       const double *targets);

#ifdef __cplusplus
}
#endif

#endif /* ZEMBRA_H */
