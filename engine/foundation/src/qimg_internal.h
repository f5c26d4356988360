/* Internal helpers of the image library. */
#ifndef LUMVI_QIMG_INTERNAL_H
#define LUMVI_QIMG_INTERNAL_H

#include <stdint.h>

#include "foundation/internal/qimg_pixel.h"
#include "qimg.h"

namespace qimg {

inline int32_t clampI(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

inline bool is24(uint32_t f)
{
    return f == 0x13u || f == 0x200013u || f == 0x400013u || f == 0x500013u || f == 0x600013u;
}

inline bool isPacked422(uint32_t f)
{
    return f == QIMG_YUYV || f == QIMG_UYVY || f == QIMG_Y8C4C4 || f == QIMG_YYUV || f == QIMG_YVYU2;
}

inline int32_t bytesPerSample(uint32_t type)
{
    return (int32_t)((type >> 4) & 0xF);
}

/* A row's samples left of x0 and from x1 on (of width) mirrored about its
 * edge samples from those in x0 .. x1 - 1 (x0 < x1); a border wider than the
 * valid run takes the farthest valid sample instead of reading past it. */
inline void mirrorRowAcross(uint8_t* row, int32_t x0, int32_t x1, int32_t width)
{
    for (int32_t d = 1; d <= x0; ++d) {
        int32_t s = x0 + d;
        row[x0 - d] = row[s < x1 ? s : x1 - 1];
    }
    for (int32_t c = x1; c < width; ++c) {
        int32_t s = 2 * (x1 - 1) - c;
        row[c] = row[s >= x0 ? s : x0];
    }
}

/* Resolves the planes of a private copy of an image record; false when the
 * layout is unknown or the record has no pixels. */
bool resolved(const QIMG_IMAGE* in, QIMG_IMAGE& out);

/* Addresses of the three channel bytes of pixel (x, y) of a resolved image
 * (5-6-5: all three point at the word; grey: channels 1 and 2 null). */
bool pixelAddr(QIMG_IMAGE& m, int32_t x, int32_t y, uint8_t* c[3]);
/* Packed Y << 16 | Cb << 8 | Cr value (or R, G, B) of a resolved image's pixel; 0 outside it. */
uint32_t pixelOf(QIMG_IMAGE& m, int32_t x, int32_t y);

/* Tile contexts of the base-level transfer (qimg_tile.cpp): on load, the
 * margin samples of windows already stored are put back from the context
 * (before the borders are mirrored), then the overlaps of this window with
 * the windows after it are saved. */
void tileRestore(QIMG_TILE* tile, const QIMG_BPLANE* level);
void tileSave(QIMG_TILE* tile, const QIMG_BPLANE* level);

}  // namespace qimg

#endif
