// Cascade searches of the locator: integer square roots, and the eye, nose
// and mouth searches. The trained cascades are not built in yet, so every
// search reports no hit and the locator takes its geometric fallbacks.
#include "qfp_locate_internal.h"

extern "C" uint32_t QFP_ISqrt64(uint32_t low, uint32_t high)
{
    uint64_t v = ((uint64_t)high << 32) | low;
    uint64_t rem = 0, root = 0;
    for (int i = 0; i < 32; ++i) {
        root <<= 1;
        rem = (rem << 2) | (v >> 62);
        v <<= 2;
        uint64_t trial = (root << 1) | 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return (uint32_t)root;
}

extern "C" int32_t QFP_ISqrt32(uint32_t v)
{
    uint32_t rem = 0, root = 0;
    for (int i = 0; i < 16; ++i) {
        root <<= 1;
        rem = (rem << 2) | (v >> 30);
        v <<= 2;
        uint32_t trial = (root << 1) | 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return (int32_t)root;
}

int32_t qfpFindNoseAndMouth(QMEM_HANDLE, const QFP_LIMAGE*, QPOINT*, int32_t, int32_t* noseCount,
                            int32_t* mouthCount, QRECT*)
{
    *noseCount = 0;
    *mouthCount = 0;
    return QFACE_OK;
}
