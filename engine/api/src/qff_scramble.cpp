// The reversible scrambling of "Qyv"-tagged style images: every byte is
// XORed with a keystream from a 32-bit linear congruential generator, so
// scrambling twice gives the bytes back.
#include "qff_internal.h"

extern "C" void QFF_Scramble(uint8_t* bytes, int32_t length)
{
    uint32_t state = 0x51797621u;  // fixed seed, shared by the style-blob writer
    for (int32_t i = 0; bytes && i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] ^= (uint8_t)(state >> 24);
    }
}
