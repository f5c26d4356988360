// Rows of a makeup kernel cut into bands on the engine's workers, in pairs of
// rows: the pixels that share one chroma sample (the half-height chroma
// layouts, the 2 x 2 blocks of the shaded blends) never fall into two bands,
// so the bytes do not depend on the band count.
#ifndef LUMVI_QFM_BANDS_H
#define LUMVI_QFM_BANDS_H

#include <cstdint>

#include "foundation/internal/qthr_bands.h"

namespace qfm {

// body(y0, y1) over [top, bottom): every band but the first starts on an even
// row, every band but the last ends on one (at least 16 rows a band).
template <class Body> void ForRowPairs(QTHR_POOL* pool, int32_t top, int32_t bottom, Body&& body)
{
    if (bottom <= top) return;
    const int32_t first = top & ~1;
    const int32_t pairs = (int32_t)(((int64_t)bottom - first + 1) / 2);
    qthr::ForRowBands(pool, 0, pairs, 8, [&](int32_t p0, int32_t p1) {
        const int32_t y0 = first + 2 * p0, y1 = first + 2 * p1;
        body(y0 > top ? y0 : top, y1 < bottom ? y1 : bottom);
    });
}

}  // namespace qfm

#endif
