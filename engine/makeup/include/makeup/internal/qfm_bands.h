// Rows of a makeup kernel cut into bands on the engine's workers, in pairs of
// rows: the pixels that share one chroma sample (the half-height chroma
// layouts, the 2 x 2 blocks of the shaded blends) never fall into two bands,
// so the bytes do not depend on the band count.
#ifndef LUMVI_QFM_BANDS_H
#define LUMVI_QFM_BANDS_H

#include <cstdint>
#include <type_traits>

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

// Sums over rows: body(y0, y1, part) over [top, bottom) in at most eight
// bands of at least minRows rows, each adding into a zeroed record of its own
// (plain integer counts), then add(total, part) in band order. Integer sums:
// the same totals for every band count.
template <class Part, class Body, class Add>
void SumRowBands(QTHR_POOL* pool, int32_t top, int32_t bottom, int32_t minRows, Part& total, Body&& body, Add&& add)
{
    constexpr int32_t kMaxBands = 8;
    const int32_t rows = bottom - top;
    if (rows <= 0) return;
    int32_t n = qthr::BandCount(pool) > 1 ? 2 * qthr::BandCount(pool) : 1;
    if (n > kMaxBands) n = kMaxBands;
    if (minRows < 1) minRows = 1;
    if ((int64_t)n * minRows > rows) n = rows / minRows > 1 ? rows / minRows : 1;
    if (n <= 1) {
        body(top, bottom, total);
        return;
    }
    Part parts[kMaxBands] = {};
    struct Job {
        std::remove_reference_t<Body>* body;
        Part* parts;
        int32_t top, rows, n;
    } job{&body, parts, top, rows, n};
    QThr_RunBands(
        pool, n,
        [](void* arg, int32_t k) {
            const Job* j = (const Job*)arg;
            (*j->body)(j->top + (int32_t)((int64_t)j->rows * k / j->n),
                       j->top + (int32_t)((int64_t)j->rows * (k + 1) / j->n), j->parts[k]);
        },
        &job);
    for (int32_t k = 0; k < n; ++k) add(total, parts[k]);
}

// value = weigh(x, y, value) for every pixel of the mask that is not zero
// (x, y in the image), over bands of at least 32 rows; the mask's geometry is
// copied into the band loop, so the compiler keeps it in registers.
template <class Mask, class Weigh> void ReweighMaskPixels(QTHR_POOL* pool, Mask* m, Weigh&& weigh)
{
    const auto r = m->rcMask;
    uint8_t* const data = m->pu8Data;
    const int64_t pitch = m->i32Pitch;
    qthr::ForRowBands(pool, r.top, r.bottom, 32, [=, &weigh](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            uint8_t* row = data + (int64_t)(y - r.top) * pitch - r.left;
            for (int32_t x = r.left; x < r.right; ++x)
                if (row[x] != 0) row[x] = weigh(x, y, row[x]);
        }
    });
}

}  // namespace qfm

#endif
