/* Zembra's second library, libzembra_ext: the eight functions of zembra.h,
 * the same code and the same bits, and beside them what a network needs to
 * outlive its process and to repeat: creation from the host's seed, and the
 * whole state of a network as bytes and back.
 *
 * The bytes are one format on every platform and build (docs/format.md):
 * little-endian whatever the host, checked by a checksum over every byte.
 * The library writes no file; the host keeps the bytes where it likes. */
#ifndef ZEMBRA_EXT_H
#define ZEMBRA_EXT_H

#include "zembra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As Net_new, with every seeding of the creation drawn from seed instead of
 * the clock (each seeding gets a seed of its own, derived from this one), so
 * that one seed and one shape give one network on every platform. Null in
 * the same cases as Net_new. */
ZEMBRA_API Net *ZEMBRA_CALL Net_new_seeded(int32_t layer_count, const int32_t *sizes,
                                           const int32_t *layer_kinds, uint32_t seed);

/* As Net_new_ex, seeded as Net_new_seeded. */
ZEMBRA_API Net *ZEMBRA_CALL Net_new_ex_seeded(int32_t layer_count, const int32_t *sizes,
                                              const int32_t *const *neuron_kinds, uint32_t seed);

/* The network's whole state as bytes: returns their count, and writes them to
 * buffer only when capacity holds them all (a null buffer asks for the
 * count). 0 for a null net. */
ZEMBRA_API int64_t ZEMBRA_CALL NetSave(const Net *net, void *buffer, int64_t capacity);

/* A network from size bytes that NetSave wrote, in this build or any other;
 * every later call on it gives the bits the saved network's would have. Null
 * for bytes that are not such a network, whole and unchanged. The bytes stay
 * the host's and are read during the call only. */
ZEMBRA_API Net *ZEMBRA_CALL Net_load(const void *bytes, int64_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZEMBRA_EXT_H */
