/* Row kernels of the pyramids' reduction and expansion (see
 * qimg_pyrkernels.cpp). Each does a prefix of a row and returns how much it
 * did; the portable loops of qimg_pyramid.cpp do the rest and every row on
 * processors without these kernels. */
#ifndef LUMVI_QIMG_PYRKERNELS_H
#define LUMVI_QIMG_PYRKERNELS_H

#include <stdint.h>

namespace qimg {

struct PyrKernels {
    /* s[c] = up[c] + 2 mid[c] + dn[c] for c < n. */
    int32_t (*sumRows)(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint16_t* s, int32_t n);
    /* out[i] = (s[2i - 1] + 2 s[2i] + s[2i + 1] + 8) >> 4 for i < n (s[-1]
     * and s[2n - 1] are read). */
    int32_t (*reduceCols)(const uint16_t* s, uint8_t* out, int32_t n);
    /* `pairs` pairs of output bytes: o[2k] the coarse sample k (rows a and b
     * averaged, rounded down, when b is set), o[2k + 1] the mean of it and
     * sample k + 1, rounded down (a[pairs] and b[pairs] are read). */
    int32_t (*expandPairs)(const uint8_t* a, const uint8_t* b, int32_t pairs, uint8_t* o);
    /* o[k] = clamp(up[k] + d[k], 0, 255); o may be d itself. */
    int32_t (*addDetail)(const uint8_t* up, const int8_t* d, uint8_t* o, int32_t n);
    /* o[k] = clamp(up[k] + clamp((d[k] gain + 128) >> 8, -128, 127), 0, 255)
     * for gain 257 .. 511 (other gains: none done); o may be d itself. */
    int32_t (*addScaledDetail)(const uint8_t* up, const int8_t* d, int32_t gain, uint8_t* o, int32_t n);
    /* o[k] = clamp(f[k] - up[k], -128, 127); o may be f itself. */
    int32_t (*takeDetail)(const uint8_t* f, const uint8_t* up, int8_t* o, int32_t n);
    /* Packed 4:2:2 pairs of four bytes (luma at yo and yo + 2, the chroma at
     * 1 - yo and 3 - yo; yo 0 or 1) from s split into y[2k], y[2k + 1],
     * u[k], v[k] for k < pairs. */
    int32_t (*splitPairs)(const uint8_t* s, int32_t yo, uint8_t* y, uint8_t* u, uint8_t* v, int32_t pairs);
    /* The reverse: the pairs written to d whole. */
    int32_t (*joinPairs)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yo, uint8_t* d, int32_t pairs);
};

/* The kernels of a QIMG_PYR_KERNELS_ choice (the best this CPU has when it
 * lacks that one, or for -1); null for the portable loops. */
const PyrKernels* pyrKernelsFor(int32_t choice);

}  // namespace qimg

#endif
