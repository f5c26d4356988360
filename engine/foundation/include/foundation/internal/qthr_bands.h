// Rows of a kernel cut into bands on the engine's worker pool. Each band
// writes only its own rows and reads nothing another band writes, so the
// result is the same bytes for every number of bands.
#pragma once

#include <cstdint>

#include "qthr.h"

namespace qthr {

// Bands a pool runs at once: its workers and the caller.
inline int32_t BandCount(const QTHR_POOL* pool)
{
    return pool ? (int32_t)QThr_WorkerCount(pool) + 1 : 1;
}

// The number of bands ForRowBands cuts `rows` rows into: four for each
// runner, each of at least minRows rows (one without workers or for fewer
// rows).
inline int32_t RowBandCount(const QTHR_POOL* pool, int32_t rows, int32_t minRows)
{
    if (rows <= 0) return 0;
    int32_t n = BandCount(pool) > 1 ? 4 * BandCount(pool) : 1;
    if (minRows < 1) minRows = 1;
    if ((int64_t)n * minRows > rows) n = rows / minRows > 0 ? rows / minRows : 1;
    return n;
}

// The rows a band needs to hold `work` units of work, `rowWork` units a row
// (16 at least): a band that small costs more to hand to a worker (and to
// wait for, where the machine has taken the worker's processor) than it saves.
inline int32_t MinRowsFor(int32_t rowWork, int32_t work)
{
    if (rowWork < 1) rowWork = 1;
    const int64_t rows = ((int64_t)work + rowWork - 1) / rowWork;
    return rows < 16 ? 16 : (rows > INT32_MAX ? INT32_MAX : (int32_t)rows);
}

// body(band, y0, y1) for band 0 .. n - 1 of [top, bottom) cut into n bands
// (a band's number picks scratch memory the caller took for it beforehand).
// One band runs on this thread.
template <class Body> void ForNumberedBands(QTHR_POOL* pool, int32_t top, int32_t bottom, int32_t n, Body&& body)
{
    const int32_t rows = bottom - top;
    if (rows <= 0 || n < 1) return;
    if (n == 1) {
        body(0, top, bottom);
        return;
    }
    struct Job {
        Body* body;
        int32_t top, rows, n;
    } job{&body, top, rows, n};
    QThr_RunBands(
        pool, n,
        [](void* arg, int32_t k) {
            const Job* j = (const Job*)arg;
            (*j->body)(k, j->top + (int32_t)((int64_t)j->rows * k / j->n),
                       j->top + (int32_t)((int64_t)j->rows * (k + 1) / j->n));
        },
        &job);
}

// body(y0, y1) over [top, bottom) cut into bands of at least minRows rows
// each: four for each runner, so that runners held up by other load leave
// their bands to the others (one band, on this thread, without workers or
// for fewer rows).
// The bodies run at once: they must not allocate from a shared memory pool.
template <class Body> void ForRowBands(QTHR_POOL* pool, int32_t top, int32_t bottom, int32_t minRows, Body&& body)
{
    ForNumberedBands(pool, top, bottom, RowBandCount(pool, bottom - top, minRows),
                     [&](int32_t, int32_t y0, int32_t y1) { body(y0, y1); });
}

}  // namespace qthr
