/* Pyramids over bordered planes: creation, windows, reduction, expansion,
 * decomposition into detail layers and collapse. */
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>

#include "foundation/internal/qimg_convert.h"
#include "foundation/internal/qthr_bands.h"
#include "qimg.h"
#include "qimg_internal.h"
#include "qimg_pyrkernels.h"

using namespace qimg;

namespace {

/* Geometry of one level in its own image coordinates. */
struct Lv {
    uint8_t* d;
    int32_t stride, w, h; /* allocation extent (record width and height) */
    int32_t L, T;         /* left and top margins */
    int32_t ox, oy;       /* image coordinate at column L, row T */
    int32_t lx, ly;       /* valid image extent */
    int32_t winW, winH;   /* window size */
    int32_t col(int32_t X) const { return X - ox + L; }
    int32_t row(int32_t Y) const { return Y - oy + T; }
    uint8_t* at(int32_t Y) const { return d + (intptr_t)row(Y) * stride; }
};

Lv lv(const QIMG_BPLANE* p)
{
    Lv v;
    v.d = (uint8_t*)p->data;
    v.stride = p->stride;
    v.w = p->width;
    v.h = p->height;
    v.L = p->margin.left;
    v.T = p->margin.top;
    v.ox = p->originX;
    v.oy = p->originY;
    v.lx = p->limitX;
    v.ly = p->limitY;
    v.winW = p->width - p->margin.left - p->margin.right;
    v.winH = p->height - p->margin.top - p->margin.bottom;
    return v;
}

inline int32_t halveDown(int32_t v)
{
    return v >> 1;
}
inline int32_t halveUp(int32_t v)
{
    return (v + 1) >> 1;
}

QRECT halveMargin(const QRECT& m)
{
    return QRECT{halveDown(m.left), halveDown(m.top), halveUp(m.right), halveUp(m.bottom)};
}

/* Reduces fine into coarse (every coarse sample whose centre lies inside the
 * fine allocation), then mirrors the coarse borders. tmp: fine.w uint16. */
/* Coarse rows crTop .. crBottom - 1 (geometry by value: the byte stores
 * below cannot alias it, so the loops vectorise); kk the vector kernels, if
 * any. */
void reduceRows(const Lv F, QIMG_BPLANE* coarse, uint16_t* tmp, int32_t crTop, int32_t crBottom, const PyrKernels* kk)
{
    const Lv C = lv(coarse);
    /* fine allocation column of coarse allocation column cc: 2 cc + K */
    int32_t K = 2 * (C.ox - C.L) - F.ox + F.L;
    int32_t KR = 2 * (C.oy - C.T) - F.oy + F.T;
    int32_t ccLo = (-K + 1) >> 1; /* smallest cc with 2cc + K >= 0 */
    if (ccLo < 0) ccLo = 0;
    int32_t ccHi = C.w; /* exclusive: 2cc + K < F.w */
    {
        int32_t m = (F.w - K + 1) >> 1;
        if (m < ccHi) ccHi = m;
    }
    for (int32_t cr = crTop; cr < crBottom; ++cr) {
        /* A coarse sample whose centre lies outside the finer allocation (an
         * odd window origin without margins) takes the nearest edge rows, so
         * that no coarse sample is left undefined. */
        int32_t fr = clampI(2 * cr + KR, 0, F.h - 1);
        const uint8_t* mid = F.d + (intptr_t)fr * F.stride;
        const uint8_t* up = fr > 0 ? mid - F.stride : nullptr;
        const uint8_t* dn = fr + 1 < F.h ? mid + F.stride : nullptr;
        int32_t vw;
        if (up && dn) {
            vw = 4;
            for (int32_t c = kk ? kk->sumRows(up, mid, dn, tmp, F.w) : 0; c < F.w; ++c)
                tmp[c] = (uint16_t)(up[c] + 2 * mid[c] + dn[c]);
        } else if (dn || up) {
            const uint8_t* o = dn ? dn : up;
            vw = 2;
            for (int32_t c = 0; c < F.w; ++c) tmp[c] = (uint16_t)(mid[c] + o[c]);
        } else {
            vw = 1;
            for (int32_t c = 0; c < F.w; ++c) tmp[c] = mid[c];
        }
        uint8_t* out = (uint8_t*)C.d + (intptr_t)cr * C.stride;
        int32_t cc = ccLo;
        auto edge = [&](int32_t c) {
            int32_t fc = clampI(2 * c + K, 0, F.w - 1);
            bool l = fc > 0, r = fc + 1 < F.w;
            uint32_t S, hw;
            if (l && r) {
                S = tmp[fc - 1] + 2u * tmp[fc] + tmp[fc + 1];
                hw = 4;
            } else if (l || r) {
                S = (uint32_t)tmp[fc] + (l ? tmp[fc - 1] : tmp[fc + 1]);
                hw = 2;
            } else {
                S = tmp[fc];
                hw = 1;
            }
            uint32_t total = hw * (uint32_t)vw;
            out[c] = (uint8_t)((S + total / 2) / total);
        };
        /* Every coarse sample left of the finer allocation takes its column
         * 0, every one right of it its last column: one value each side. */
        const int32_t leftEnd = ccLo < C.w ? ccLo : C.w, rightFrom = ccHi > ccLo ? ccHi : ccLo;
        if (leftEnd > 0) {
            edge(0);
            memset(out + 1, out[0], (size_t)(leftEnd - 1));
        }
        if (rightFrom < C.w) {
            edge(rightFrom);
            memset(out + rightFrom + 1, out[rightFrom], (size_t)(C.w - rightFrom - 1));
        }
        /* head: centres at fine column 0 */
        for (; cc < ccHi && 2 * cc + K < 1; ++cc) edge(cc);
        int32_t fast = ccHi;
        while (fast > cc && 2 * (fast - 1) + K + 1 >= F.w) --fast;
        if (vw == 4) {
            if (kk && fast > cc) cc += kk->reduceCols(tmp + (2 * cc + K), out + cc, fast - cc);
            for (; cc < fast; ++cc) {
                const uint16_t* q = tmp + (2 * cc + K);
                out[cc] = (uint8_t)((q[-1] + 2u * q[0] + q[1] + 8) >> 4);
            }
        } else {
            for (; cc < fast; ++cc) edge(cc);
        }
        for (; cc < ccHi; ++cc) edge(cc);
    }
}

#ifdef __SSE2__
/* (a + b) >> 1 for each byte, without rounding up. */
inline __m128i floorAvg(__m128i a, __m128i b)
{
    return _mm_add_epi8(_mm_and_si128(a, b),
                        _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), _mm_set1_epi8(0x7F)));
}
#endif

/* The pairs loop of expandRow for 16 coarse columns at a time: out[2k] the
 * coarse value (rows a and b averaged when b is set), out[2k + 1] the mean of
 * it and its right neighbour. Returns the pairs done. */
int32_t expandPairs16(const uint8_t* a, const uint8_t* b, int32_t pairs, uint8_t* o)
{
    int32_t k = 0;
#ifdef __SSE2__
    for (; k + 16 <= pairs; k += 16) {
        __m128i v = _mm_loadu_si128((const __m128i*)(a + k)), n = _mm_loadu_si128((const __m128i*)(a + k + 1));
        if (b) {
            v = floorAvg(v, _mm_loadu_si128((const __m128i*)(b + k)));
            n = floorAvg(n, _mm_loadu_si128((const __m128i*)(b + k + 1)));
        }
        const __m128i h = floorAvg(v, n);
        _mm_storeu_si128((__m128i*)(o + 2 * k), _mm_unpacklo_epi8(v, h));
        _mm_storeu_si128((__m128i*)(o + 2 * k + 16), _mm_unpackhi_epi8(v, h));
    }
#else
    (void)a, (void)b, (void)o;
#endif
    (void)pairs;
    return k;
}

/* Up-samples coarse into out[] for fine image row Y, columns X0..X1-1. */
void expandRow(const Lv& C, int32_t Y, int32_t X0, int32_t X1, uint8_t* out, const PyrKernels* kk)
{
    int32_t j = Y >> 1;
    bool oddRow = (Y & 1) != 0;
    auto rowOk = [&](int32_t jj) { return jj < C.ly && C.row(jj) >= 0 && C.row(jj) < C.h; };
    /* past the last coarse row that exists: that row */
    int32_t jLast = C.ly - 1 < C.h - 1 - C.T + C.oy ? C.ly - 1 : C.h - 1 - C.T + C.oy;
    if (j > jLast) {
        j = jLast;
        oddRow = false;
    }
    if (!rowOk(j)) {
        memset(out, 0, (size_t)(X1 - X0));
        return;
    }
    int32_t off = C.L - C.ox; /* allocation column of image column i: i + off */
    const uint8_t* a = C.at(j);
    const uint8_t* b = (oddRow && rowOk(j + 1)) ? C.at(j + 1) : nullptr;
    /* last coarse image column that exists */
    int32_t iLast = C.lx - 1;
    if (C.w - 1 - off < iLast) iLast = C.w - 1 - off;
    int32_t X = X0;
    uint8_t* o = out;
    if (iLast < 0 || iLast + off < 0) {
        memset(out, 0, (size_t)(X1 - X0));
        return;
    }
    if (X & 1) {
        int32_t i = X >> 1;
        if (i > iLast) i = iLast;
        int32_t c = i + off;
        if (i + 1 <= iLast)
            o[X - X0] =
                (uint8_t)(b ? (((a[c] + b[c]) >> 1) + ((a[c + 1] + b[c + 1]) >> 1)) >> 1 : (a[c] + a[c + 1]) >> 1);
        else
            o[X - X0] = (uint8_t)(b ? (a[c] + b[c]) >> 1 : a[c]);
        ++X;
    }
    /* pairs (even X, odd X) whose right coarse neighbour exists */
    {
        int32_t pairs = (X1 - X) / 2;
        const int32_t room = iLast - (X >> 1); /* pairs whose right neighbour exists */
        if (room < pairs) pairs = room;
        if (pairs > 0) {
            const int32_t c = (X >> 1) + off;
            int32_t done = kk ? kk->expandPairs(a + c, b ? b + c : nullptr, pairs, o + (X - X0)) : 0;
            done += expandPairs16(a + c + done, b ? b + c + done : nullptr, pairs - done, o + (X - X0) + 2 * done);
            X += 2 * done;
        }
    }
    if (b) {
        for (; X + 1 < X1 && (X >> 1) + 1 <= iLast; X += 2) {
            int32_t c = (X >> 1) + off;
            int32_t v0 = (a[c] + b[c]) >> 1, v1 = (a[c + 1] + b[c + 1]) >> 1;
            o[X - X0] = (uint8_t)v0;
            o[X - X0 + 1] = (uint8_t)((v0 + v1) >> 1);
        }
    } else {
        for (; X + 1 < X1 && (X >> 1) + 1 <= iLast; X += 2) {
            int32_t c = (X >> 1) + off;
            o[X - X0] = a[c];
            o[X - X0 + 1] = (uint8_t)((a[c] + a[c + 1]) >> 1);
        }
    }
    for (; X < X1; ++X) {
        int32_t i = X >> 1;
        if (i > iLast) i = iLast; /* past the last coarse column that exists: that column */
        int32_t c = i + off;
        int32_t v;
        if (!(X & 1))
            v = b ? (a[c] + b[c]) >> 1 : a[c];
        else if (i + 1 <= iLast)
            v = b ? (((a[c] + b[c]) >> 1) + ((a[c + 1] + b[c + 1]) >> 1)) >> 1 : (a[c] + a[c + 1]) >> 1;
        else
            v = b ? (a[c] + b[c]) >> 1 : a[c];
        o[X - X0] = (uint8_t)v;
    }
}

/* The processed area of a level: its window and the margins that lie inside
 * the valid extent, within the detail's allocation and as far as the coarse
 * level reaches (its first sample lies under the first fine column and row
 * it can serve). For a window over the whole image this is the window; for a
 * smaller window the margins inside the image hold real values too, so that
 * the windows of a tiled edit meet without seams. */
bool area(const Lv& F, const Lv& D, const Lv& C, int32_t& X0, int32_t& X1, int32_t& Y0, int32_t& Y1)
{
    X0 = std::max({F.ox - F.L, D.ox - D.L, 2 * (C.ox - C.L), 0});
    Y0 = std::max({F.oy - F.T, D.oy - D.T, 2 * (C.oy - C.T), 0});
    X1 = std::min({F.ox - F.L + F.w, D.ox - D.L + D.w, F.lx});
    Y1 = std::min({F.oy - F.T + F.h, D.oy - D.T + D.h, F.ly});
    return X1 > X0 && Y1 > Y0;
}

/* Rows top .. bottom - 1 of target = clamp(expand(coarse) + detail), the
 * detail scaled by gain / 256 as QImg_ScalePlane scales it (256: as it is),
 * `up` a row of scratch (values by value: the byte stores cannot alias
 * them). */
void collapseRows(const Lv G, const Lv D, const Lv C, const int32_t X0, const int32_t X1, uint8_t* up, int32_t top,
                  int32_t bottom, const PyrKernels* kk, const int32_t gain)
{
    for (int32_t Y = top; Y < bottom; ++Y) {
        expandRow(C, Y, X0, X1, up, kk);
        const int8_t* dd = (const int8_t*)D.at(Y) + D.col(X0);
        uint8_t* o = G.at(Y) + G.col(X0);
        if (gain == 256) {
            for (int32_t k = kk ? kk->addDetail(up, dd, o, X1 - X0) : 0; k < X1 - X0; ++k)
                o[k] = (uint8_t)clamp255((int32_t)up[k] + dd[k]);
            continue;
        }
        for (int32_t k = kk ? kk->addScaledDetail(up, dd, gain, o, X1 - X0) : 0; k < X1 - X0; ++k)
            o[k] = (uint8_t)clamp255((int32_t)up[k] + clampI((dd[k] * gain + 128) >> 8, -128, 127));
    }
}

/* Rows top .. bottom - 1 of detail = clamp(fine - expand(coarse)). */
void detailRows(const Lv F, const Lv C, const Lv D, const int32_t X0, const int32_t X1, uint8_t* up, int32_t top,
                int32_t bottom, const PyrKernels* kk)
{
    for (int32_t Y = top; Y < bottom; ++Y) {
        expandRow(C, Y, X0, X1, up, kk);
        const uint8_t* f = F.at(Y) + F.col(X0);
        int8_t* o = (int8_t*)D.at(Y) + D.col(X0);
        for (int32_t k = kk ? kk->takeDetail(f, up, o, X1 - X0) : 0; k < X1 - X0; ++k)
            o[k] = (int8_t)clampI((int32_t)f[k] - up[k], -128, 127);
    }
}

/* Bands for `rows` rows of `width` samples: each of kBandSamples samples at
 * least (a pyramid sample takes a nanosecond or two). */
constexpr int32_t kBandSamples = 65536;
int32_t bandsFor(QTHR_POOL* pool, int32_t rows, int32_t width)
{
    return qthr::RowBandCount(pool, rows, qthr::MinRowsFor(width, kBandSamples));
}

/* Scratch rows for the bands of a job: one block of `bytes` a band, taken
 * from the handle beforehand (the bands allocate nothing); one band where
 * there is no room for more. */
struct BandScratch {
    QMEM_HANDLE handle = nullptr;
    uint8_t* p = nullptr;
    int32_t bands = 0, bytes = 0;

    bool take(QMEM_HANDLE h, int32_t want, int32_t rowBytes)
    {
        handle = h;
        bytes = QImg_Align4(rowBytes) + 8;
        for (bands = want > 1 ? want : 1; bands >= 1; bands = bands > 1 ? 1 : 0) {
            p = (int64_t)bands * bytes <= INT32_MAX ? (uint8_t*)QImg_Alloc(h, bands * bytes) : nullptr;
            if (p) return true;
        }
        bands = 0;
        return false;
    }
    uint8_t* row(int32_t k) const { return p + (intptr_t)k * bytes; }
    /* Bands for `rows` rows of `width` samples: as many as the pool would
     * cut, at most those taken. */
    int32_t count(QTHR_POOL* pool, int32_t rows, int32_t width) const
    {
        const int32_t n = bandsFor(pool, rows, width);
        return n < bands ? n : bands;
    }
    ~BandScratch() { QImg_Free(handle, p); }
};

/* target = clamp(expand(coarse) + detail) over the detail's window, written
 * with geometry G (same window as the detail). Each row from its own detail
 * row and the coarse level: bands of rows at once on the pool's workers. */
int32_t collapseStep(QMEM_HANDLE handle, const Lv& G, const QIMG_BPLANE* detail, const QIMG_BPLANE* coarse,
                     QTHR_POOL* pool, const PyrKernels* kk, int32_t gain = 256)
{
    Lv D = lv(detail), C = lv(coarse);
    int32_t X0, X1, Y0, Y1;
    if (!area(G, D, C, X0, X1, Y0, Y1)) return QERR_NONE;
    BandScratch up;
    if (!up.take(handle, bandsFor(pool, Y1 - Y0, X1 - X0), X1 - X0)) return QERR_NO_MEMORY;
    qthr::ForNumberedBands(pool, Y0, Y1, up.count(pool, Y1 - Y0, X1 - X0),
                           [&](int32_t band, int32_t top, int32_t bottom) {
                               collapseRows(G, D, C, X0, X1, up.row(band), top, bottom, kk, gain);
                           });
    return QERR_NONE;
}

/* QImg_MirrorPlaneBorders of a level in parts: each valid row's columns
 * (across), and the rows above and below the valid rows, each a copy of a
 * valid row (top, bottom). Run in any order that mirrors a valid row across
 * before a copy of it is taken, they write the bytes of the whole call. */
struct LevelMirror {
    uint8_t* d = nullptr;
    int32_t w = 0, h = 0, stride = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool any = false;

    explicit LevelMirror(const QIMG_BPLANE* p)
    {
        if (!p || !p->data || bytesPerSample(p->type) != 1) return;
        d = (uint8_t*)p->data;
        w = p->width;
        h = p->height;
        stride = p->stride;
        /* the valid rectangle as QImg_MirrorPlaneBorders finds it and
         * QImg_MirrorBorders clamps it */
        int32_t l = p->margin.left - p->originX, t = p->margin.top - p->originY;
        int32_t r = p->margin.left - p->originX + p->limitX, b = p->margin.top - p->originY + p->limitY;
        l = l < 0 ? 0 : l;
        t = t < 0 ? 0 : t;
        r = r > w ? w : r;
        b = b > h ? h : b;
        x0 = clampI(l, 0, w);
        x1 = clampI(r, 0, w);
        y0 = clampI(t, 0, h);
        y1 = clampI(b, 0, h);
        any = x1 > x0 && y1 > y0;
    }
    /* The valid rows among r0 .. r1 - 1 mirrored across. */
    void across(int32_t r0, int32_t r1) const
    {
        if (!any || (x0 == 0 && x1 == w)) return;
        for (int32_t y = r0 > y0 ? r0 : y0; y < r1 && y < y1; ++y) mirrorRowAcross(d + (intptr_t)y * stride, x0, x1, w);
    }
    void top() const
    {
        if (!any) return;
        for (int32_t k = 1; k <= y0; ++k) {
            int32_t s = y0 + k;
            if (s >= y1) s = y1 - 1;
            memcpy(d + (intptr_t)(y0 - k) * stride, d + (intptr_t)s * stride, (size_t)w);
        }
    }
    /* The rows below the valid ones among r0 .. r1 - 1. */
    void bottom(int32_t r0, int32_t r1) const
    {
        if (!any) return;
        for (int32_t r = r0 > y1 ? r0 : y1; r < r1 && r < h; ++r) {
            int32_t s = 2 * (y1 - 1) - r;
            if (s < y0) s = y0;
            memcpy(d + (intptr_t)r * stride, d + (intptr_t)s * stride, (size_t)w);
        }
    }
};

/* The coarse allocation rows the expansion reads for fine image row Y
 * (expandRow): all rows before the returned one. */
int32_t coarseRowsFor(const Lv& C, int32_t Y)
{
    const int32_t jLast = C.ly - 1 < C.h - 1 - C.T + C.oy ? C.ly - 1 : C.h - 1 - C.T + C.oy;
    int32_t j = Y >> 1;
    if (j > jLast) j = jLast;
    const int32_t r = C.row(j + 1);
    return r < 0 ? 0 : (r >= C.h ? C.h : r + 1);
}

/* One level of the decomposition on one thread, in strips of coarse rows:
 * each strip reduced and mirrored, then every detail row whose coarse rows
 * are done, so that the detail reads the fine rows while the reduction has
 * left them in the cache. The expansion reads only coarse samples inside the
 * picture, which the mirroring leaves as they are, so the rows above the
 * picture are mirrored last. The bytes of reduceRows over the whole level,
 * QImg_MirrorPlaneBorders of it, then detailRows. tmp: the reduction's row,
 * up: the expansion's. */
void decomposeLevelInStrips(const Lv& F, QIMG_BPLANE* coarse, QIMG_BPLANE* det, uint16_t* tmp, uint8_t* up,
                            const PyrKernels* kk)
{
    constexpr int32_t kStrip = 8; /* coarse rows a strip */
    const LevelMirror m(coarse);
    const Lv C = lv(coarse), D = lv(det);
    int32_t X0, X1, Y0, Y1;
    const bool detail = area(F, D, C, X0, X1, Y0, Y1);
    int32_t Y = Y0;
    for (int32_t c0 = 0; c0 < coarse->height; c0 += kStrip) {
        const int32_t c1 = c0 + kStrip < coarse->height ? c0 + kStrip : coarse->height;
        reduceRows(F, coarse, tmp, c0, c1, kk);
        m.across(c0, c1);
        m.bottom(c0, c1);
        if (!detail) continue;
        int32_t Yb = Y;
        while (Yb < Y1 && coarseRowsFor(C, Yb) <= c1) ++Yb;
        if (Yb > Y) detailRows(F, C, D, X0, X1, up, Y, Yb, kk);
        Y = Yb;
    }
    m.top();
    if (detail && Y < Y1) detailRows(F, C, D, X0, X1, up, Y, Y1, kk);
}

/* The first coarse allocation row of part k of n of a coarse level of h
 * rows (whole strips of decomposeLevelInStrips). */
int32_t partRow(int32_t h, int32_t k, int32_t n)
{
    return k >= n ? h : (int32_t)((int64_t)h * k / n) & ~7;
}

/* The first detail row from Y on (before Y1) whose expansion reads no coarse
 * allocation row before c. */
int32_t detailFrom(const Lv& C, int32_t Y, int32_t Y1, int32_t c)
{
    const int32_t jLast = C.ly - 1 < C.h - 1 - C.T + C.oy ? C.ly - 1 : C.h - 1 - C.T + C.oy;
    while (Y < Y1 && C.row((Y >> 1) < jLast ? Y >> 1 : jLast) < c) ++Y;
    return Y;
}

/* The detail rows of part k of n: those whose expansion reads only the
 * part's coarse rows; the rows between two parts' (reading both) are left
 * to the join. */
void partDetailRows(const Lv& C, int32_t Y0, int32_t Y1, int32_t k, int32_t n, int32_t& top, int32_t& bottom)
{
    const int32_t c0 = partRow(C.h, k, n), c1 = partRow(C.h, k + 1, n);
    top = k == 0 ? Y0 : detailFrom(C, Y0, Y1, c0);
    bottom = top;
    if (k + 1 >= n) {
        bottom = Y1;
        return;
    }
    while (bottom < Y1 && coarseRowsFor(C, bottom) <= c1) ++bottom;
    const int32_t next = detailFrom(C, top, Y1, c1);
    if (bottom > next) bottom = next;
}

bool sharedDetail(const QIMG_BPLANE& lvl, const QIMG_BPLANE& det)
{
    if (!lvl.data || !det.data || det.stride != lvl.stride) return false;
    const uint8_t* a = (const uint8_t*)lvl.data;
    const uint8_t* d = (const uint8_t*)det.data;
    int32_t rows = lvl.height > lvl.margin.top + 1 ? lvl.height : lvl.margin.top + 1;
    return d >= a && d < a + (intptr_t)rows * lvl.stride;
}

int32_t createPlane(QMEM_HANDLE handle, QIMG_PYRPLANE* pp, uint32_t type, int32_t W, int32_t H, int32_t ww, int32_t wh,
                    QRECT m, QRECT dm, int32_t levels, int32_t share)
{
    if (levels < 1) levels = 1;
    pp->levels = levels;
    pp->level = nullptr;
    pp->detail = nullptr;
    int32_t count = levels * 2 - 1;
    QIMG_BPLANE* block = (QIMG_BPLANE*)QImg_Alloc(handle, (int32_t)(count * sizeof(QIMG_BPLANE)));
    if (!block) {
        pp->levels = 0;
        return QERR_NO_MEMORY;
    }
    memset(block, 0, count * sizeof(QIMG_BPLANE));
    pp->level = block;
    pp->detail = levels > 1 ? block + levels : nullptr;
    int32_t lx = W, ly = H;
    for (int32_t l = 0; l < levels; ++l) {
        QRECT lm{m.left > dm.left ? m.left : dm.left, m.top > dm.top ? m.top : dm.top,
                 m.right > dm.right ? m.right : dm.right, m.bottom > dm.bottom ? m.bottom : dm.bottom};
        int32_t size[2] = {ww, wh};
        int32_t rc = QImg_AllocBorderedPlane(handle, &pp->level[l], type, &lm, size, lx, ly);
        if (rc != 0) return rc;
        if (l + 1 < levels) {
            QIMG_BPLANE* d = &pp->detail[l];
            uint32_t dtype = type + 0x100;
            if (share) {
                QIMG_BPLANE& L = pp->level[l];
                d->type = dtype;
                d->margin = dm;
                d->width = dm.left + ww + dm.right;
                d->height = dm.top + wh + dm.bottom;
                d->stride = L.stride;
                d->data = (uint8_t*)L.data + (intptr_t)(lm.top - dm.top) * L.stride + (lm.left - dm.left);
                d->originX = 0;
                d->originY = 0;
                d->limitX = lx;
                d->limitY = ly;
            } else {
                rc = QImg_AllocBorderedPlane(handle, d, dtype, &dm, size, lx, ly);
                if (rc != 0) return rc;
            }
        }
        m = halveMargin(m);
        ww = halveUp(ww);
        wh = halveUp(wh);
        lx = halveUp(lx);
        ly = halveUp(ly);
    }
    return QERR_NONE;
}

}  // namespace

extern "C" {

int32_t QImg_PyrCreate(QMEM_HANDLE handle, QIMG_PYRAMID* p, uint32_t format, int32_t width, int32_t height,
                       const int32_t window[2], const QRECT* margin, const QRECT* detailMargin, int32_t lumaLevels,
                       int32_t chromaLevels, int32_t shareDetail)
{
    if (!p) return QERR_NULL_ARG;
    p->planeCount = 0;
    p->planes = nullptr;
    if (width < 1 || height < 1) return QERR_SIZE;
    int32_t count = chromaLevels < 1 ? 1 : QIMG_FMT_CHANNELS(format);
    if (count < 1) count = 1;
    p->planes = (QIMG_PYRPLANE*)QImg_Alloc(handle, (int32_t)(count * sizeof(QIMG_PYRPLANE)));
    if (!p->planes) return QERR_NO_MEMORY;
    memset(p->planes, 0, count * sizeof(QIMG_PYRPLANE));
    p->planeCount = count;
    uint32_t type = format & 0xFFF0u;
    QRECT m{0, 0, 0, 0}, dm{0, 0, 0, 0};
    if (margin) m = *margin;
    if (detailMargin) dm = *detailMargin;
    int32_t ww = window ? window[0] : width, wh = window ? window[1] : height;
    bool halfW = format >= 0x20000000u;
    bool halfH = (format >> 29) == 2u;
    for (int32_t q = 0; q < count; ++q) {
        int32_t W = width, H = height, qw = ww, qh = wh;
        QRECT qm = m;
        if (q > 0) {
            if (halfW) {
                W /= 2;
                qw = halveUp(qw);
                qm.left = halveDown(qm.left);
                qm.right = halveUp(qm.right);
            }
            if (halfH) {
                H /= 2;
                qh = halveUp(qh);
                qm.top = halveDown(qm.top);
                qm.bottom = halveUp(qm.bottom);
            }
        }
        int32_t rc = createPlane(handle, &p->planes[q], type, W, H, qw, qh, qm, dm, q == 0 ? lumaLevels : chromaLevels,
                                 shareDetail);
        if (rc != 0) return rc;
    }
    return QERR_NONE;
}

void QImg_PyrRelease(QMEM_HANDLE handle, QIMG_PYRAMID* p)
{
    if (!p) return;
    for (int32_t q = 0; p->planes && q < p->planeCount; ++q) {
        QIMG_PYRPLANE& pp = p->planes[q];
        if (!pp.level) continue;
        for (int32_t l = 0; l + 1 < pp.levels && pp.detail; ++l)
            if (!sharedDetail(pp.level[l], pp.detail[l])) QImg_FreeBorderedPlane(handle, &pp.detail[l]);
        for (int32_t l = 0; l < pp.levels; ++l) QImg_FreeBorderedPlane(handle, &pp.level[l]);
        QImg_Free(handle, pp.level);
    }
    if (p->planes) QImg_Free(handle, p->planes);
    p->planes = nullptr;
    p->planeCount = 0;
}

int32_t QImg_PyrReset(QMEM_HANDLE handle, QIMG_PYRAMID* p, uint32_t format, int32_t width, int32_t height,
                      const int32_t window[2], const QRECT* margin, const QRECT* detailMargin, int32_t lumaLevels,
                      int32_t chromaLevels, int32_t shareDetail)
{
    if (!p) return QERR_NULL_ARG;
    /* Blocks are given back and taken again at the new shape, so a level
     * never keeps a block that is too small for it. */
    QImg_PyrRelease(handle, p);
    return QImg_PyrCreate(handle, p, format, width, height, window, margin, detailMargin, lumaLevels, chromaLevels,
                          shareDetail);
}

void QImg_PyrSetWindow(QIMG_PYRAMID* p, int32_t x, int32_t y, int32_t width, int32_t height, int32_t fullWidth,
                       int32_t fullHeight)
{
    if (!p || !p->planes || p->planeCount < 1 || !p->planes[0].level) return;
    int32_t l0x = p->planes[0].level[0].limitX, l0y = p->planes[0].level[0].limitY;
    for (int32_t q = 0; q < p->planeCount; ++q) {
        QIMG_PYRPLANE& pp = p->planes[q];
        if (!pp.level) continue;
        int32_t rx = (q > 0 && pp.level[0].limitX * 2 <= l0x + 1 && l0x > 1) ? 2 : 1;
        int32_t ry = (q > 0 && pp.level[0].limitY * 2 <= l0y + 1 && l0y > 1) ? 2 : 1;
        int32_t w = width / rx, h = height / ry, fw = fullWidth / rx, fh = fullHeight / ry;
        int32_t px = x / rx, py = y / ry;
        for (int32_t l = 0; l < pp.levels; ++l) {
            for (int32_t k = 0; k < 2; ++k) {
                if (k == 1 && (!pp.detail || l + 1 >= pp.levels)) continue;
                QIMG_BPLANE& b = k == 0 ? pp.level[l] : pp.detail[l];
                b.originX = px >> l;
                b.originY = py >> l;
                int32_t overX = w + b.originX - fw, overY = h + b.originY - fh;
                b.width = b.margin.left + w + b.margin.right - (overX > 0 ? overX : 0);
                b.height = b.margin.top + h + b.margin.bottom - (overY > 0 ? overY : 0);
            }
            /* Rounded up, as at creation: an odd window needs its last
             * coarse sample (the halved-down size would leave it unset). */
            w = halveUp(w);
            h = halveUp(h);
            fw = halveUp(fw);
            fh = halveUp(fh);
        }
    }
}

int32_t QImg_PyrDecomposePlane(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QIMG_SRCLEVEL* sources)
{
    return QImg_PyrDecomposePlaneBands(handle, plane, sources, nullptr);
}

int32_t QImg_PyrDecomposePlaneBands(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QIMG_SRCLEVEL* sources, QTHR_POOL* pool)
{
    return QImg_PyrDecomposePlaneWith(handle, plane, sources, pool, -1);
}

int32_t QImg_PyrDecomposePlaneWith(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QIMG_SRCLEVEL* sources, QTHR_POOL* pool,
                                   int32_t kernels)
{
    return QImg_PyrDecomposePlaneFrom(handle, plane, sources, 0, pool, kernels);
}

int32_t QImg_PyrDecomposePartBytes(const QIMG_PYRPLANE* plane, int32_t l)
{
    if (!plane || !plane->level || l < 0 || l + 1 >= plane->levels || !plane->detail) return 0;
    if (plane->level[0].type != QIMG_U8 || sharedDetail(plane->level[l], plane->detail[l])) return 0;
    const int32_t w = plane->level[l].width;
    return 3 * QImg_Align4(w + 2) + 8;
}

void QImg_PyrDecomposeLevelPart(QIMG_PYRPLANE* plane, int32_t l, int32_t k, int32_t n, uint8_t* scratch)
{
    if (QImg_PyrDecomposePartBytes(plane, l) == 0 || k < 0 || k >= n || !scratch) return;
    constexpr int32_t kStrip = 8; /* coarse rows a strip, as decomposeLevelInStrips */
    const PyrKernels* kk = pyrKernelsFor(-1);
    const Lv F = lv(&plane->level[l]);
    QIMG_BPLANE* coarse = &plane->level[l + 1];
    const LevelMirror m(coarse);
    const Lv C = lv(coarse), D = lv(&plane->detail[l]);
    uint16_t* tmp = (uint16_t*)scratch;
    uint8_t* up = scratch + 2 * QImg_Align4(F.w + 2);
    int32_t X0, X1, Y0, Y1, Y = 0, Yend = 0;
    const bool detail = area(F, D, C, X0, X1, Y0, Y1);
    if (detail) partDetailRows(C, Y0, Y1, k, n, Y, Yend);
    const int32_t cEnd = partRow(coarse->height, k + 1, n);
    for (int32_t c0 = partRow(coarse->height, k, n); c0 < cEnd; c0 += kStrip) {
        const int32_t c1 = c0 + kStrip < cEnd ? c0 + kStrip : cEnd;
        reduceRows(F, coarse, tmp, c0, c1, kk);
        m.across(c0, c1);
        if (!detail) continue;
        int32_t Yb = Y;
        while (Yb < Yend && coarseRowsFor(C, Yb) <= c1) ++Yb;
        if (Yb > Y) detailRows(F, C, D, X0, X1, up, Y, Yb, kk);
        Y = Yb;
    }
    if (detail && Y < Yend) detailRows(F, C, D, X0, X1, up, Y, Yend, kk);
}

void QImg_PyrDecomposeLevelJoin(QIMG_PYRPLANE* plane, int32_t l, int32_t n, uint8_t* scratch)
{
    if (QImg_PyrDecomposePartBytes(plane, l) == 0 || n < 1 || !scratch) return;
    const PyrKernels* kk = pyrKernelsFor(-1);
    const Lv F = lv(&plane->level[l]);
    QIMG_BPLANE* coarse = &plane->level[l + 1];
    QIMG_BPLANE* det = &plane->detail[l];
    const LevelMirror m(coarse);
    m.bottom(0, coarse->height);
    m.top();
    const Lv C = lv(coarse), D = lv(det);
    uint8_t* up = scratch + 2 * QImg_Align4(F.w + 2);
    int32_t X0, X1, Y0, Y1;
    if (area(F, D, C, X0, X1, Y0, Y1)) {
        for (int32_t k = 1; k < n; ++k) {
            int32_t a0, a1, b0, b1;
            partDetailRows(C, Y0, Y1, k - 1, n, a0, a1);
            partDetailRows(C, Y0, Y1, k, n, b0, b1);
            if (b0 > a1) detailRows(F, C, D, X0, X1, up, a1, b0, kk);
        }
    }
    QImg_MirrorPlaneBorders(det, 0, 0);
}

int32_t QImg_PyrDecomposePlaneFrom(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QIMG_SRCLEVEL* sources, int32_t from,
                                   QTHR_POOL* pool, int32_t kernels)
{
    if (!plane || !plane->level || plane->levels < 1) return QERR_NONE;
    if (plane->level[0].type != QIMG_U8) return QERR_NONE;
    auto overlay = [&](int32_t l) {
        if (!sources || !sources[l].data) return;
        QIMG_SRCLEVEL& s = sources[l];
        QIMG_PLANE inner;
        QImg_GetInnerPlane(&inner, &plane->level[l]);
        int32_t sw = s.width - s.margin.left - s.margin.right, sh = s.height - s.margin.top - s.margin.bottom;
        int32_t w = sw < inner.width ? sw : inner.width, h = sh < inner.height ? sh : inner.height;
        if (w <= 0 || h <= 0) return;
        s.margin.right = s.width - s.margin.left - w;
        s.margin.bottom = s.height - s.margin.top - h;
        const uint8_t* sd = (const uint8_t*)s.data + (intptr_t)s.margin.top * s.stride + s.margin.left;
        QImg_CopyRows(inner.data, inner.stride, sd, s.stride, w, h);
    };
    if (from <= 0) overlay(0);
    int32_t maxW = 0;
    for (int32_t l = 0; l < plane->levels; ++l)
        if (plane->level[l].width > maxW) maxW = plane->level[l].width;
    /* Each band a row of sums (reduce) and a row of the coarse level
     * enlarged (detail): every coarse row from the fine rows alone, every
     * detail row from its own fine row and the coarse level, so bands of
     * rows run at once on the pool's workers. */
    BandScratch scratch;
    if (!scratch.take(handle, bandsFor(pool, plane->level[0].height, plane->level[0].width), 3 * QImg_Align4(maxW + 2)))
        return QERR_NO_MEMORY;
    const int32_t upAt = 2 * QImg_Align4(maxW + 2);
    const PyrKernels* kk = pyrKernelsFor(kernels);
    for (int32_t l = from > 0 ? from : 0; l + 1 < plane->levels; ++l) {
        Lv F = lv(&plane->level[l]);
        QIMG_BPLANE* coarse = &plane->level[l + 1];
        QIMG_BPLANE* det = &plane->detail[l];
        /* On one thread the level runs in strips: where no source level is
         * laid over the coarse one between the reduction and the detail, and
         * the detail does not overwrite the fine level the reduction reads. */
        if (scratch.count(pool, coarse->height, coarse->width) == 1 &&
            scratch.count(pool, det->height, det->width) == 1 && (!sources || !sources[l + 1].data) &&
            !sharedDetail(plane->level[l], *det)) {
            decomposeLevelInStrips(F, coarse, det, (uint16_t*)scratch.row(0), scratch.row(0) + upAt, kk);
            QImg_MirrorPlaneBorders(det, 0, 0);
            continue;
        }
        qthr::ForNumberedBands(pool, 0, coarse->height, scratch.count(pool, coarse->height, coarse->width),
                               [&](int32_t band, int32_t top, int32_t bottom) {
                                   reduceRows(F, coarse, (uint16_t*)scratch.row(band), top, bottom, kk);
                               });
        QImg_MirrorPlaneBorders(coarse, 0, 0);
        overlay(l + 1);
        Lv C = lv(coarse);
        Lv D = lv(det);
        int32_t X0, X1, Y0, Y1;
        if (area(F, D, C, X0, X1, Y0, Y1)) {
            qthr::ForNumberedBands(pool, Y0, Y1, scratch.count(pool, Y1 - Y0, X1 - X0),
                                   [&](int32_t band, int32_t top, int32_t bottom) {
                                       detailRows(F, C, D, X0, X1, scratch.row(band) + upAt, top, bottom, kk);
                                   });
        }
        QImg_MirrorPlaneBorders(det, 0, 0);
    }
    return QERR_NONE;
}

int32_t QImg_PyrDecompose(QMEM_HANDLE handle, QIMG_PYRAMID* p)
{
    if (!p || !p->planes) return QERR_NONE;
    for (int32_t q = 0; q < p->planeCount; ++q) {
        int32_t rc = QImg_PyrDecomposePlane(handle, &p->planes[q], nullptr);
        if (rc != 0) return rc;
    }
    return QERR_NONE;
}

int32_t QImg_PyrCollapsePlane(QMEM_HANDLE handle, QIMG_PYRPLANE* plane)
{
    return QImg_PyrCollapsePlaneBands(handle, plane, nullptr);
}

int32_t QImg_PyrCollapsePlaneBands(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QTHR_POOL* pool)
{
    return QImg_PyrCollapsePlaneWith(handle, plane, pool, -1);
}

int32_t QImg_PyrCollapsePlaneWith(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QTHR_POOL* pool, int32_t kernels)
{
    if (!plane || !plane->level || plane->levels < 2 || plane->level[0].type != QIMG_U8) return QERR_NONE;
    const PyrKernels* kk = pyrKernelsFor(kernels);
    for (int32_t l = plane->levels - 2; l >= 0; --l) {
        Lv G = lv(&plane->level[l]);
        int32_t rc = collapseStep(handle, G, &plane->detail[l], &plane->level[l + 1], pool, kk);
        if (rc != 0) return rc;
        QImg_MirrorPlaneBorders(&plane->level[l], 0, 0);
    }
    return QERR_NONE;
}

int32_t QImg_PyrExpandLevelInto(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                const QIMG_BPLANE* coarse)
{
    return QImg_PyrExpandLevelIntoBands(handle, target, detail, coarse, nullptr);
}

int32_t QImg_PyrExpandLevelIntoBands(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                     const QIMG_BPLANE* coarse, QTHR_POOL* pool)
{
    return QImg_PyrExpandLevelIntoWith(handle, target, detail, coarse, pool, -1);
}

int32_t QImg_PyrExpandLevelIntoWith(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                    const QIMG_BPLANE* coarse, QTHR_POOL* pool, int32_t kernels)
{
    return QImg_PyrExpandLevelIntoScaledWith(handle, target, detail, coarse, 256, pool, kernels);
}

int32_t QImg_PyrExpandLevelIntoScaledBands(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                           const QIMG_BPLANE* coarse, int32_t gain, QTHR_POOL* pool)
{
    return QImg_PyrExpandLevelIntoScaledWith(handle, target, detail, coarse, gain, pool, -1);
}

int32_t QImg_PyrExpandLevelIntoScaledWith(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                          const QIMG_BPLANE* coarse, int32_t gain, QTHR_POOL* pool, int32_t kernels)
{
    if (!target || !detail || !coarse || !target->data || target->type != QIMG_U8) return QERR_NONE;
    Lv G = lv(detail);
    G.d = (uint8_t*)target->data + (intptr_t)(target->margin.top - detail->margin.top) * target->stride +
          (target->margin.left - detail->margin.left);
    G.stride = target->stride;
    int32_t rc = collapseStep(handle, G, detail, coarse, pool, pyrKernelsFor(kernels), gain);
    if (rc == 0) QImg_MirrorPlaneBorders(target, 0, 0);
    return rc;
}

}  // extern "C"
