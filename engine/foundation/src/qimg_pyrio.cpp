/* Moving images into and out of the base levels of a pyramid. */
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "foundation/internal/qimg_convert.h"
#include "foundation/internal/qthr_bands.h"
#include "qimg.h"
#include "qimg_internal.h"
#include "qimg_pyrkernels.h"

using namespace qimg;

namespace {

#ifdef __SSE2__
/* Samples k .. of a row whose sample X is byte A * X, sixteen at a time,
 * while at least one sample follows the sixteen (so that no read or write
 * passes the row's last sample); returns the first sample left. The store
 * writes the bytes between the samples back as they were: it must not run
 * beside a writer of the other channels of the same rows. */
template <int A> int32_t loadStrided(uint8_t* p, const uint8_t* s, int32_t w)
{
    int32_t k = 0;
    if (A == 2) {
        const __m128i lo = _mm_set1_epi16(0xFF);
        for (; k + 16 < w; k += 16) {
            const __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)(s + 2 * k)), lo);
            const __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(s + 2 * k + 16)), lo);
            _mm_storeu_si128((__m128i*)(p + k), _mm_packus_epi16(a, b));
        }
    } else {
        const __m128i lo = _mm_set1_epi32(0xFF);
        for (; k + 16 < w; k += 16) {
            __m128i v[4];
            for (int i = 0; i < 4; ++i) v[i] = _mm_and_si128(_mm_loadu_si128((const __m128i*)(s + 4 * k + 16 * i)), lo);
            _mm_storeu_si128((__m128i*)(p + k),
                             _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3])));
        }
    }
    return k;
}

template <int A> int32_t storeStrided(uint8_t* d, const uint8_t* p, int32_t w)
{
    int32_t k = 0;
    const __m128i z = _mm_setzero_si128();
    if (A == 2) {
        const __m128i keep = _mm_set1_epi16((short)0xFF00);
        for (; k + 16 < w; k += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(p + k));
            __m128i* o = (__m128i*)(d + 2 * k);
            _mm_storeu_si128(o, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(o), keep), _mm_unpacklo_epi8(v, z)));
            _mm_storeu_si128(o + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(o + 1), keep), _mm_unpackhi_epi8(v, z)));
        }
    } else {
        const __m128i keep = _mm_set1_epi32((int)0xFFFFFF00u);
        for (; k + 16 < w; k += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(p + k));
            const __m128i w0 = _mm_unpacklo_epi8(v, z), w1 = _mm_unpackhi_epi8(v, z);
            const __m128i q[4] = {_mm_unpacklo_epi16(w0, z), _mm_unpackhi_epi16(w0, z), _mm_unpacklo_epi16(w1, z),
                                  _mm_unpackhi_epi16(w1, z)};
            __m128i* o = (__m128i*)(d + 4 * k);
            for (int i = 0; i < 4; ++i)
                _mm_storeu_si128(o + i, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(o + i), keep), q[i]));
        }
    }
    return k;
}
#endif

/* Rows top .. bottom - 1 of a level's window (its first sample at base)
 * moved to or from the image rows from y0 (values by value: the byte stores
 * cannot alias them, so the loops vectorise). */
template <int A, typename Get, typename Put>
void xferRows(uint8_t* const base, const int32_t stride, uint8_t* const img, const int32_t pitch, const int32_t x0,
              const int32_t y0, const int32_t w, const bool load, Get get, Put put, int32_t top, int32_t bottom)
{
    for (int32_t r = top; r < bottom; ++r) {
        uint8_t* p = base + (intptr_t)r * stride;
        uint8_t* row = img + (intptr_t)(y0 + r) * pitch;
        int32_t k = 0;
#ifdef __SSE2__
        /* Sample X at byte A * X of the row: sixteen at a time. */
        if constexpr (A == 2 || A == 4)
            k = load ? loadStrided<A>(p, row + A * x0, w) : storeStrided<A>(row + A * x0, p, w);
#endif
        if (load)
            for (; k < w; ++k) p[k] = get(row, x0 + k);
        else
            for (; k < w; ++k) put(row, x0 + k, p[k]);
    }
}

/* Moves the window of level lv (clipped to its valid extent and to maxW
 * samples across) between the plane and an image plane whose rows start at
 * img + Y * pitch. Get(row, X) reads image sample X of a row; Put(row, X, v)
 * writes it. On load the level's borders are mirrored afterwards. */
template <int A = 0, typename Get, typename Put>
void xfer(QTHR_POOL* pool, QIMG_BPLANE* lv, QIMG_TILE* tile, uint8_t* img, int32_t pitch, int32_t maxW, bool load,
          Get get, Put put)
{
    if (!lv || !lv->data || !img || lv->type != QIMG_U8) return;
    /* Image area moved: the window on store; on load the window with the
     * margins as far as they lie inside the image, so that mirroring only
     * has to fill what lies past the image edge. */
    int32_t x0 = lv->originX, y0 = lv->originY;
    int32_t x1 = x0 + lv->width - lv->margin.left - lv->margin.right;
    int32_t y1 = y0 + lv->height - lv->margin.top - lv->margin.bottom;
    if (load) {
        x0 -= lv->margin.left;
        y0 -= lv->margin.top;
        x1 += lv->margin.right;
        y1 += lv->margin.bottom;
    }
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > lv->limitX) x1 = lv->limitX;
    if (y1 > lv->limitY) y1 = lv->limitY;
    if (maxW >= 0 && x1 > maxW) x1 = maxW;
    int32_t w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return;
    /* allocation column of image column X: X - originX + margin.left */
    uint8_t* base = (uint8_t*)lv->data + (intptr_t)(y0 - lv->originY + lv->margin.top) * lv->stride +
                    (x0 - lv->originX + lv->margin.left);
    /* Each row moves its own samples (and rewrites only its own bytes between
     * them): bands of rows at once, each of 64 Ki samples at least. */
    const int32_t stride = lv->stride;
    qthr::ForRowBands(pool, 0, h, qthr::MinRowsFor(w, 65536), [&](int32_t top, int32_t bottom) {
        xferRows<A>(base, stride, img, pitch, x0, y0, w, load, get, put, top, bottom);
    });
    if (!load) return;
    if (tile) tileRestore(tile, lv);
    QImg_MirrorPlaneBorders(lv, 0, 0);
    if (tile) tileSave(tile, lv);
}

/* The image rows and columns a transfer of level lv moves: its window (on
 * load with the margins as far as they lie inside the image) clipped to its
 * valid extent and to maxW samples across (as xfer). */
struct Area {
    int32_t x0, y0, x1, y1;
};
Area areaOf(const QIMG_BPLANE* lv, int32_t maxW, bool load)
{
    Area a{lv->originX, lv->originY, lv->originX + lv->width - lv->margin.left - lv->margin.right,
           lv->originY + lv->height - lv->margin.top - lv->margin.bottom};
    if (load) {
        a.x0 -= lv->margin.left;
        a.y0 -= lv->margin.top;
        a.x1 += lv->margin.right;
        a.y1 += lv->margin.bottom;
    }
    if (a.x0 < 0) a.x0 = 0;
    if (a.y0 < 0) a.y0 = 0;
    if (a.x1 > lv->limitX) a.x1 = lv->limitX;
    if (a.y1 > lv->limitY) a.y1 = lv->limitY;
    if (maxW >= 0 && a.x1 > maxW) a.x1 = maxW;
    return a;
}

/* Packed 4:2:2 (luma at bytes 2 X + yo, the chroma pair at 4 X + 1 - yo and
 * 4 X + 3 - yo; yo 0 or 1) moved in one pass over the image: each pair read
 * or written once for the three levels instead of each level's bytes in a
 * pass of its own. Only when the three levels cover the same pairs (the
 * luma's columns twice the chroma's, the same rows); returns whether it
 * moved them. The bytes are those of the three passes (on load the levels'
 * borders are mirrored afterwards, as xfer does). kk: the vector kernels,
 * if any. */
bool xferPacked422(QTHR_POOL* pool, QIMG_BPLANE* const base[3], QIMG_TILE* const tiles[3], uint8_t* img, int32_t pitch,
                   int32_t lw, int32_t yo, bool load, const PyrKernels* kk)
{
    for (int i = 0; i < 3; ++i)
        if (!base[i] || !base[i]->data || base[i]->type != QIMG_U8) return false;
    const Area l = areaOf(base[0], lw, load), u = areaOf(base[1], lw / 2, load), v = areaOf(base[2], lw / 2, load);
    if (u.x0 != v.x0 || u.x1 != v.x1 || u.y0 != v.y0 || u.y1 != v.y1) return false;
    if (l.x0 != 2 * u.x0 || l.x1 != 2 * u.x1 || l.y0 != u.y0 || l.y1 != u.y1) return false;
    const int32_t n = u.x1 - u.x0;
    if (n <= 0 || u.y1 <= u.y0) return true;
    uint8_t* first[3];
    for (int i = 0; i < 3; ++i) {
        const QIMG_BPLANE* lv = base[i];
        const int32_t x0 = i == 0 ? l.x0 : u.x0;
        first[i] = (uint8_t*)lv->data + (intptr_t)(u.y0 - lv->originY + lv->margin.top) * lv->stride +
                   (x0 - lv->originX + lv->margin.left);
    }
    const int32_t uo = 1 - yo, vo = 3 - yo;
    /* Each row moves only its own pairs: bands of rows at once. */
    qthr::ForRowBands(pool, 0, u.y1 - u.y0, 32, [&](int32_t top, int32_t bottom) {
        for (int32_t r = top; r < bottom; ++r) {
            uint8_t* ys = first[0] + (intptr_t)r * base[0]->stride;
            uint8_t* us = first[1] + (intptr_t)r * base[1]->stride;
            uint8_t* vs = first[2] + (intptr_t)r * base[2]->stride;
            uint8_t* d = img + (intptr_t)(u.y0 + r) * pitch + 4 * u.x0;
            if (load) {
                int32_t k = kk ? kk->splitPairs(d, yo, ys, us, vs, n) : 0;
#ifdef __SSE2__
                /* Sixteen pairs at a time: luma and chroma bytes apart,
                 * then the chroma's U and V. */
                const __m128i lo = _mm_set1_epi16(0xFF);
                auto low = [&](__m128i w) { return yo ? _mm_srli_epi16(w, 8) : _mm_and_si128(w, lo); };
                auto high = [&](__m128i w) { return yo ? _mm_and_si128(w, lo) : _mm_srli_epi16(w, 8); };
                for (; k + 16 <= n; k += 16) {
                    __m128i w[4];
                    for (int i = 0; i < 4; ++i) w[i] = _mm_loadu_si128((const __m128i*)(d + 4 * k + 16 * i));
                    _mm_storeu_si128((__m128i*)(ys + 2 * k), _mm_packus_epi16(low(w[0]), low(w[1])));
                    _mm_storeu_si128((__m128i*)(ys + 2 * k + 16), _mm_packus_epi16(low(w[2]), low(w[3])));
                    const __m128i c0 = _mm_packus_epi16(high(w[0]), high(w[1]));
                    const __m128i c1 = _mm_packus_epi16(high(w[2]), high(w[3]));
                    _mm_storeu_si128((__m128i*)(us + k),
                                     _mm_packus_epi16(_mm_and_si128(c0, lo), _mm_and_si128(c1, lo)));
                    _mm_storeu_si128((__m128i*)(vs + k),
                                     _mm_packus_epi16(_mm_srli_epi16(c0, 8), _mm_srli_epi16(c1, 8)));
                }
#endif
                for (; k < n; ++k) {
                    ys[2 * k] = d[4 * k + yo];
                    ys[2 * k + 1] = d[4 * k + yo + 2];
                    us[k] = d[4 * k + uo];
                    vs[k] = d[4 * k + vo];
                }
                continue;
            }
            int32_t k = kk ? kk->joinPairs(ys, us, vs, yo, d, n) : 0;
#ifdef __SSE2__
            /* Sixteen pairs at a time: chroma interleaved, then with the luma. */
            for (; k + 16 <= n; k += 16) {
                const __m128i cu = _mm_loadu_si128((const __m128i*)(us + k)),
                              cv = _mm_loadu_si128((const __m128i*)(vs + k));
                const __m128i y0 = _mm_loadu_si128((const __m128i*)(ys + 2 * k)),
                              y1 = _mm_loadu_si128((const __m128i*)(ys + 2 * k + 16));
                /* U V pairs in the order the layout has them */
                const __m128i c0 = _mm_unpacklo_epi8(cu, cv);
                const __m128i c1 = _mm_unpackhi_epi8(cu, cv);
                __m128i* o = (__m128i*)(d + 4 * k);
                if (yo == 0) {
                    _mm_storeu_si128(o, _mm_unpacklo_epi8(y0, c0));
                    _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(y0, c0));
                    _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(y1, c1));
                    _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(y1, c1));
                } else {
                    _mm_storeu_si128(o, _mm_unpacklo_epi8(c0, y0));
                    _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(c0, y0));
                    _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(c1, y1));
                    _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(c1, y1));
                }
            }
#endif
            for (; k < n; ++k) {
                d[4 * k + yo] = ys[2 * k];
                d[4 * k + yo + 2] = ys[2 * k + 1];
                d[4 * k + uo] = us[k];
                d[4 * k + vo] = vs[k];
            }
        }
    });
    if (load) {
        for (int i = 0; i < 3; ++i) {
            if (tiles[i]) tileRestore(tiles[i], base[i]);
            QImg_MirrorPlaneBorders(base[i], 0, 0);
            if (tiles[i]) tileSave(tiles[i], base[i]);
        }
    }
    return true;
}

/* Plain byte mapping: sample X at byte a * X + b of the row. */
void xferBytes(QTHR_POOL* pool, QIMG_BPLANE* lv, QIMG_TILE* tile, uint8_t* img, int32_t pitch, int32_t maxW, bool load,
               int32_t a, int32_t b)
{
    if (a == 1) {  // contiguous bytes: plain row copies
        xfer(
            pool, lv, tile, img + b, pitch, maxW, load, [](const uint8_t* row, int32_t X) { return row[X]; },
            [](uint8_t* row, int32_t X, uint8_t v) { row[X] = v; });
        return;
    }
    if (a == 2) {  // every second byte (packed 4:2:2 luma, interleaved chroma)
        xfer<2>(
            pool, lv, tile, img + b, pitch, maxW, load, [](const uint8_t* row, int32_t X) { return row[2 * X]; },
            [](uint8_t* row, int32_t X, uint8_t v) { row[2 * X] = v; });
        return;
    }
    if (a == 4) {  // every fourth byte (packed 4:2:2 chroma)
        xfer<4>(
            pool, lv, tile, img + b, pitch, maxW, load, [](const uint8_t* row, int32_t X) { return row[4 * X]; },
            [](uint8_t* row, int32_t X, uint8_t v) { row[4 * X] = v; });
        return;
    }
    xfer(
        pool, lv, tile, img, pitch, maxW, load, [=](const uint8_t* row, int32_t X) { return row[a * X + b]; },
        [=](uint8_t* row, int32_t X, uint8_t v) { row[a * X + b] = v; });
}

inline int32_t lumaOf(int32_t r, int32_t g, int32_t b)
{
    return (3736 * b + 9798 * r + 19235 * g + 16384) >> 15;
}

bool resolvedCopy(const QIMG_IMAGE* in, QIMG_IMAGE& m)
{
    m = *in;
    if (QImg_ResolvePlanes(&m) != 0) return false;
    if (QIMG_FMT_PLANAR(m.format)) return m.plane[0] != nullptr;
    return m.data != nullptr;
}

}  // namespace

extern "C" {

void QImg_TransferLevel(QIMG_BPLANE* level, QIMG_TILE* tile, void* image, int32_t imagePitch, uint32_t imageType,
                        int32_t channels, int32_t channel, int32_t load)
{
    QTHR_POOL* const pool = nullptr;
    if (!level || !image || bytesPerSample(imageType) != 1 || channels < 1) return;
    xferBytes(pool, level, tile, (uint8_t*)image, imagePitch, -1, load != 0, channels, channel);
}

void QImg_PyrTransferPlanes(QIMG_BPLANE* base[3], QIMG_TILE* tiles[3], const QIMG_IMAGE* image, int32_t load)
{
    QImg_PyrTransferPlanesBands(base, tiles, image, load, nullptr);
}

void QImg_PyrTransferPlanesBands(QIMG_BPLANE* base[3], QIMG_TILE* tiles[3], const QIMG_IMAGE* image, int32_t load,
                                 QTHR_POOL* pool)
{
    QImg_PyrTransferPlanesWith(base, tiles, image, load, pool, -1);
}

void QImg_PyrTransferPlanesWith(QIMG_BPLANE* base[3], QIMG_TILE* tiles[3], const QIMG_IMAGE* image, int32_t load,
                                QTHR_POOL* pool, int32_t kernels)
{
    QIMG_TILE* none[3] = {nullptr, nullptr, nullptr};
    QIMG_TILE** t = tiles ? tiles : none;
    QIMG_IMAGE m;
    if (!base || !image || !resolvedCopy(image, m)) return;
    bool ld = load != 0;
    uint32_t f = m.format;
    switch (f) {
    case QIMG_P444:
    case QIMG_P444_B:
    case QIMG_P422:
    case QIMG_P420:
        for (int i = 0; i < 3; ++i) xferBytes(pool, base[i], t[i], m.plane[i], m.pitch[i], -1, ld, 1, 0);
        return;
    case QIMG_SP422:
    case QIMG_NV12:
    case QIMG_NV21:
        xferBytes(pool, base[0], t[0], m.plane[0], m.pitch[0], -1, ld, 1, 0);
        xferBytes(pool, base[1], t[1], m.plane[1], m.pitch[1], -1, ld, 2, 0);
        xferBytes(pool, base[2], t[2], m.plane[1], m.pitch[1], -1, ld, 2, 1);
        return;
    default:
        break;
    }
    if (is24(f)) {
        for (int i = 0; i < 3; ++i) xferBytes(pool, base[i], t[i], m.data, m.pitch[0], -1, ld, 3, i);
        return;
    }
    /* Packed 4:2:2 moves whole pairs (whole groups of 8 for 0x22000013). */
    int32_t unit = f == QIMG_Y8C4C4 ? 8 : 2;
    int32_t lw = (m.width / unit) * unit;
    switch (f) {
    case QIMG_YUYV:
        if (xferPacked422(pool, base, t, m.data, m.pitch[0], lw, 0, ld, pyrKernelsFor(kernels))) return;
        xferBytes(pool, base[0], t[0], m.data, m.pitch[0], lw, ld, 2, 0);
        xferBytes(pool, base[1], t[1], m.data, m.pitch[0], lw / 2, ld, 4, 1);
        xferBytes(pool, base[2], t[2], m.data, m.pitch[0], lw / 2, ld, 4, 3);
        return;
    case QIMG_UYVY:
        if (xferPacked422(pool, base, t, m.data, m.pitch[0], lw, 1, ld, pyrKernelsFor(kernels))) return;
        xferBytes(pool, base[0], t[0], m.data, m.pitch[0], lw, ld, 2, 1);
        xferBytes(pool, base[1], t[1], m.data, m.pitch[0], lw / 2, ld, 4, 0);
        xferBytes(pool, base[2], t[2], m.data, m.pitch[0], lw / 2, ld, 4, 2);
        return;
    case QIMG_YVYU2:
        xfer(
            pool, base[0], t[0], m.data, m.pitch[0], lw, ld,
            [](const uint8_t* row, int32_t X) { return row[2 * (X & ~1) + ((X & 1) ? 0 : 2)]; },
            [](uint8_t* row, int32_t X, uint8_t v) { row[2 * (X & ~1) + ((X & 1) ? 0 : 2)] = v; });
        xferBytes(pool, base[1], t[1], m.data, m.pitch[0], lw / 2, ld, 4, 1);
        xferBytes(pool, base[2], t[2], m.data, m.pitch[0], lw / 2, ld, 4, 3);
        return;
    case QIMG_Y8C4C4:
        xfer(
            pool, base[0], t[0], m.data, m.pitch[0], lw, ld,
            [](const uint8_t* row, int32_t X) { return row[16 * (X >> 3) + (X & 7)]; },
            [](uint8_t* row, int32_t X, uint8_t v) { row[16 * (X >> 3) + (X & 7)] = v; });
        for (int i = 1; i < 3; ++i) {
            int32_t o = i == 1 ? 8 : 12;
            xfer(
                pool, base[i], t[i], m.data, m.pitch[0], lw / 2, ld,
                [o](const uint8_t* row, int32_t X) { return row[16 * (X >> 2) + o + (X & 3)]; },
                [o](uint8_t* row, int32_t X, uint8_t v) { row[16 * (X >> 2) + o + (X & 3)] = v; });
        }
        return;
    default:
        return; /* 0x23000013, 5-6-5 and grey: nothing to move */
    }
}

void QImg_PyrTransferLuma(QIMG_BPLANE* base, QIMG_TILE* tile, const QIMG_IMAGE* image, int32_t load)
{
    QImg_PyrTransferLumaBands(base, tile, image, load, nullptr);
}

void QImg_PyrTransferLumaBands(QIMG_BPLANE* base, QIMG_TILE* tile, const QIMG_IMAGE* image, int32_t load,
                               QTHR_POOL* pool)
{
    QIMG_IMAGE m;
    if (!base || !image || !resolvedCopy(image, m)) return;
    bool ld = load != 0;
    uint32_t f = m.format;
    if (QIMG_FMT_PLANAR(f)) {
        xferBytes(pool, base, tile, m.plane[0], m.pitch[0], -1, ld, 1, 0);
        return;
    }
    switch (f) {
    case QIMG_YCBCR24:
    case QIMG_BYTES24_A:
    case QIMG_BYTES24_B:
        xferBytes(pool, base, tile, m.data, m.pitch[0], -1, ld, 3, 0);
        return;
    case QIMG_YUYV:
        xferBytes(pool, base, tile, m.data, m.pitch[0], -1, ld, 2, 0);
        return;
    case QIMG_UYVY:
        xferBytes(pool, base, tile, m.data, m.pitch[0], -1, ld, 2, 1);
        return;
    case QIMG_YYUV:
    case QIMG_YVYU2: {
        int32_t odd = f == QIMG_YYUV ? 1 : 0, even = f == QIMG_YYUV ? 0 : 2;
        xfer(
            pool, base, tile, m.data, m.pitch[0], -1, ld,
            [=](const uint8_t* row, int32_t X) { return row[2 * (X & ~1) + ((X & 1) ? odd : even)]; },
            [=](uint8_t* row, int32_t X, uint8_t v) { row[2 * (X & ~1) + ((X & 1) ? odd : even)] = v; });
        return;
    }
    case QIMG_Y8C4C4:
        xfer(
            pool, base, tile, m.data, m.pitch[0], -1, ld,
            [](const uint8_t* row, int32_t X) { return row[16 * (X >> 3) + (X & 7)]; },
            [](uint8_t* row, int32_t X, uint8_t v) { row[16 * (X >> 3) + (X & 7)] = v; });
        return;
    case QIMG_BGR24:
    case QIMG_RGB24: {
        int32_t ri = f == QIMG_RGB24 ? 0 : 2, bi = 2 - ri;
        xfer(
            pool, base, tile, m.data, m.pitch[0], -1, ld,
            [=](const uint8_t* row, int32_t X) {
                const uint8_t* px = row + 3 * X;
                return (uint8_t)lumaOf(px[ri], px[1], px[bi]);
            },
            [=](uint8_t* row, int32_t X, uint8_t v) {
                uint8_t* px = row + 3 * X;
                int32_t d = (int32_t)v - lumaOf(px[ri], px[1], px[bi]);
                if (d == 0) return;
                for (int c = 0; c < 3; ++c) px[c] = (uint8_t)clamp255(px[c] + d);
            });
        return;
    }
    case QIMG_RGB565:
        xfer(
            pool, base, tile, m.data, m.pitch[0], -1, ld,
            [](const uint8_t* row, int32_t X) {
                uint32_t w = row[2 * X] | (uint32_t)row[2 * X + 1] << 8;
                return (uint8_t)lumaOf(((w >> 11) & 31) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3);
            },
            [](uint8_t* row, int32_t X, uint8_t v) {
                uint32_t w = row[2 * X] | (uint32_t)row[2 * X + 1] << 8;
                int32_t r = ((w >> 11) & 31) << 3, g = ((w >> 5) & 63) << 2, b = (w & 31) << 3;
                int32_t d = (int32_t)v - lumaOf(r, g, b);
                if (d == 0) return;
                r = clamp255(r + d);
                g = clamp255(g + d);
                b = clamp255(b + d);
                w = (uint32_t)(r >> 3) << 11 | (uint32_t)(g >> 2) << 5 | (uint32_t)(b >> 3);
                row[2 * X] = (uint8_t)w;
                row[2 * X + 1] = (uint8_t)(w >> 8);
            });
        return;
    default:
        return;
    }
}

int32_t QImg_PyrStoreImage(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load)
{
    return QImg_PyrStoreImageTiled(p, image, load, nullptr);
}

int32_t QImg_PyrStoreImageBands(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load, QTHR_POOL* pool)
{
    return QImg_PyrStoreImageTiledBands(p, image, load, nullptr, pool);
}

int32_t QImg_PyrStoreImageTiled(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load, QIMG_TILE* const tiles[3])
{
    return QImg_PyrStoreImageTiledBands(p, image, load, tiles, nullptr);
}

int32_t QImg_PyrStoreImageTiledBands(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load, QIMG_TILE* const tiles[3],
                                     QTHR_POOL* pool)
{
    return QImg_PyrStoreImageWith(p, image, load, tiles, pool, -1);
}

int32_t QImg_PyrStoreImageWith(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load, QIMG_TILE* const tiles[3],
                               QTHR_POOL* pool, int32_t kernels)
{
    if (!p || !image || !p->planes || p->planeCount < 1) return QERR_NONE;
    int32_t channels = QIMG_FMT_CHANNELS(image->format);
    QIMG_TILE* t[3] = {tiles ? tiles[0] : nullptr, tiles ? tiles[1] : nullptr, tiles ? tiles[2] : nullptr};
    /* A grey image carries only luma: it always goes through plane 0. */
    if (p->planeCount == channels && image->format != QIMG_GRAY && p->planeCount >= 3) {
        QIMG_BPLANE* base[3] = {p->planes[0].level, p->planes[1].level, p->planes[2].level};
        QImg_PyrTransferPlanesWith(base, t, image, load, pool, kernels);
    } else {
        QImg_PyrTransferLumaBands(p->planes[0].level, t[0], image, load, pool);
    }
    return QERR_NONE;
}

}  // extern "C"
