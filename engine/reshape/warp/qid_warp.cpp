// Point-pair image warp: the warped box, the radial-basis model, and four
// bands of fixed-point grid interpolation and masked blending run on the
// calling thread and the handle's task pool (made at the first warp, as many
// workers as bands the processors we may run on can take; on one processor
// the bands run here).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QID_HAVE_RUN4 1
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "foundation/internal/qsvl_planes.h"
#include "qid_warp.h"
#include "qthr.h"
#include "reshape/internal/qid_internal.h"

struct QID_WARP {
    QMEM_HANDLE mem;
    void* buffer;  // freed at release when set
    int32_t step;
    QRECT box;
    int32_t rotation;
    QSVL_OFFSCREEN copy;  // descriptor of the last no-moved-point call; plane 0 owned
    QID_LOGFN log;
    void* logCtx;
    uint32_t workers;  // task-pool workers; 0: one per processor we may run on, at most one per band
    QTHR_POOL* pool;   // made at the first warp that needs it, for `poolWorkers`
    uint32_t poolWorkers;
};

namespace {

// One grid cell of a row of cells: its source positions (Q11 << u) are
// p + j b + i (a + j c) for column i and row j of the cell.
struct QID_CELL {
    int64_t px, py, ax, ay, bx, by, cx, cy;
    int32_t x0, cols;
    int32_t kind;  // CellKind
};

struct QID_BAND {
    int32_t u;
    int32_t dstPitch;
    int32_t px;
    int32_t srcPitch0, srcPitch1;
    const uint8_t* src0;
    const uint8_t* src1;
    int32_t maxX, maxY;  // (width - 1) x 2048, (height - 1) x 2048
    int32_t step;
    int32_t left, top, right, bottom;
    const QID_RBF* model;
    uint8_t* dst;
    QPOINT* nodes;    // two rows of columns + 1 nodes
    QID_CELL* cells;  // the cells of one row of cells that write something
    int32_t columns;
    uint32_t format;
    int32_t srcWidth;
    QID_WARP* handle;
};

uint64_t NowMs()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Log(const QID_WARP* h, const char* fmt, unsigned long v)
{
    if (!h->log) return;
    char line[96];
    std::snprintf(line, sizeof line, fmt, v);
    h->log(h->logCtx, line);
}

// The layouts the warp reads and writes; their pixel sizes come from the
// foundation.
bool WarpFormat(uint32_t f)
{
    return f == QSVL_PAF_BGR24 || f == QSVL_PAF_RGB24 || f == QSVL_PAF_BGRA32 || f == QSVL_PAF_RGB32 ||
           f == QSVL_PAF_RGBA32 || f == QSVL_PAF_YUYV || f == QSVL_PAF_GRAY;
}

// Three-pixel interpolation (the pixel below-left is not used), Q11 fractions.
// The sum is at most 255 x 2048 x 2048 and every term is positive: 32 bits
// unsigned hold it exactly.
inline int32_t Interp(int32_t a, int32_t b, int32_t d, int64_t fx, int64_t fy)
{
    const uint32_t ux = (uint32_t)fx, uy = (uint32_t)fy;
    return (int32_t)((((uint32_t)a * (2048 - ux) + (uint32_t)b * ux) * (2048 - uy) + (uint32_t)d * 2048 * uy) >> 22);
}

// One destination pixel; PX is the pixel size when known here (0: b.px).
// FULL: the caller knows the position inside the source short of its last
// row and column, and the mask 255 on every tap (Interp of three 255s is 255).
template <int PX, bool FULL = false> void Pixel(const QID_BAND& b, uint8_t* drow, int32_t x, int64_t sx, int64_t sy)
{
    if (!FULL) {
        if (sx < 0 || sy < 0 || sx > b.maxX || sy > b.maxY) return;
        if (sx == b.maxX) sx -= 2048;
        if (sy == b.maxY) sy -= 2048;
    }
    const int64_t X = sx >> 11, Y = sy >> 11, fx = sx & 2047, fy = sy & 2047;
    int32_t m = 255;
    if (!FULL) {
        const uint8_t* m0 = b.src1 + Y * b.srcPitch1 + X;
        m = Interp(m0[0], m0[1], m0[b.srcPitch1 + 1], fx, fy) & 255;
        if (m == 0) return;
    }
    const uint8_t* r0 = b.src0 + Y * b.srcPitch0;
    const uint8_t* r1 = r0 + b.srcPitch0;
    if (b.format == QSVL_PAF_YUYV) {
        uint8_t* d = drow + (size_t)x * 2;
        const int32_t v = Interp(r0[X * 2], r0[X * 2 + 2], r1[X * 2 + 2], fx, fy) & 255;
        d[0] = (uint8_t)(((255 - m) * d[0] + m * v) >> 8);
        if (x & 1) {
            // Chroma pairs: the one holding X, the next to the right (the
            // last pair of a row stands for itself) and that one a row below.
            const int64_t p0 = (X & ~1) * 2;
            const int64_t p1 = (p0 + 4 <= (int64_t)(b.srcWidth & ~1) * 2 - 4) ? p0 + 4 : p0;
            for (int k : {1, 3}) {
                const int32_t c = Interp(r0[p0 + k], r0[p1 + k], r1[p1 + k], fx, fy) & 255;
                uint8_t& t = d[k - 2];
                t = (uint8_t)(((255 - m) * t + m * c) >> 8);
            }
        }
        return;
    }
    const int32_t px = PX > 0 ? PX : b.px, ch = px;
    uint8_t* d = drow + (size_t)x * px;
    for (int32_t c = 0; c < ch; ++c) {
        const int32_t v = Interp(r0[X * px + c], r0[(X + 1) * px + c], r1[(X + 1) * px + c], fx, fy) & 255;
        d[c] = (uint8_t)(((255 - m) * d[c] + m * v) >> 8);
    }
}

// Whether the mask holds only `v` (0 or 255) over columns [x0, x1] of rows
// [y0, y1].
bool MaskAll(const uint8_t* mask, int32_t pitch, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t v)
{
    const int32_t n = x1 - x0 + 1;
    const uint64_t all = v ? ~(uint64_t)0 : 0;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* p = mask + (size_t)y * pitch + x0;
        uint64_t other = 0;
        int32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            other |= w ^ all;
        }
        for (; i < n; ++i) other |= (uint8_t)(p[i] ^ v);
        if (other) return false;
    }
    return true;
}

enum CellKind { kCellEmpty, kCellDrawn, kCellFull };

// Whether a cell writes nothing (every source position it reads from is
// outside the source or where the mask is zero on all three taps), or
// reads only inside the source short of its last row and column where the
// mask is 255 on every tap. The positions are bilinear in the pixel's place
// within the cell, so their extremes lie at its four corners
// (p0 + j bx + i (ax + j cx), before the shift); a mask box far larger than
// the cell is not read, the cell is drawn pixel by pixel.
CellKind Classify(const QID_BAND& b, int64_t p0x, int64_t p0y, int64_t ax, int64_t ay, int64_t bx, int64_t by,
                  int64_t cx, int64_t cy, int32_t cols, int32_t rows)
{
    const int64_t i = cols - 1, j = rows - 1;
    const int64_t xs[4] = {p0x >> b.u, (p0x + i * ax) >> b.u, (p0x + j * bx) >> b.u,
                           (p0x + j * bx + i * (ax + j * cx)) >> b.u};
    const int64_t ys[4] = {p0y >> b.u, (p0y + i * ay) >> b.u, (p0y + j * by) >> b.u,
                           (p0y + j * by + i * (ay + j * cy)) >> b.u};
    int64_t lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
    for (int k = 1; k < 4; ++k) {
        lx = xs[k] < lx ? xs[k] : lx;
        hx = xs[k] > hx ? xs[k] : hx;
        ly = ys[k] < ly ? ys[k] : ly;
        hy = ys[k] > hy ? ys[k] : hy;
    }
    if (hx < 0 || hy < 0 || lx > b.maxX || ly > b.maxY) return kCellEmpty;
    // Taps X, X + 1 of row Y and X + 1 of row Y + 1, X = sx >> 11 (at most
    // the last column but one: the last position steps back one pixel).
    const int64_t maxCol = (b.maxX >> 11) - 1, maxRow = (b.maxY >> 11) - 1;
    const int64_t X0 = (lx < 0 ? 0 : lx) >> 11, Y0 = (ly < 0 ? 0 : ly) >> 11;
    const int64_t X1 = (hx >> 11) < maxCol ? (hx >> 11) : maxCol, Y1 = (hy >> 11) < maxRow ? (hy >> 11) : maxRow;
    if ((X1 - X0 + 2) * (Y1 - Y0 + 2) > 4 * (int64_t)cols * rows) return kCellDrawn;
    if (MaskAll(b.src1, b.srcPitch1, (int32_t)X0, (int32_t)X1 + 1, (int32_t)Y0, (int32_t)Y1 + 1, 0)) return kCellEmpty;
    const bool inside = lx >= 0 && ly >= 0 && hx < b.maxX && hy < b.maxY;
    return inside && MaskAll(b.src1, b.srcPitch1, (int32_t)X0, (int32_t)X1 + 1, (int32_t)Y0, (int32_t)Y1 + 1, 255)
               ? kCellFull
               : kCellDrawn;
}

#ifdef QID_HAVE_RUN4
// Pixel<4, true> along one row of a cell, a pixel's four channels in four
// lanes: the first step as pairs (channel of X, channel of X + 1) times
// their weights, the second in 32 bits; the same sums as Interp, so the
// same bytes.
__attribute__((target("avx2"))) void FullRun4(const QID_BAND& b, uint8_t* d, int32_t cols, int64_t px, int64_t py,
                                              int64_t dx, int64_t dy)
{
    const __m128i pairs = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const uint8_t* src = b.src0;
    const int32_t pitch = b.srcPitch0, u = b.u;
    for (int32_t i = 0; i < cols; ++i, px += dx, py += dy, d += 4) {
        const int64_t sx = px >> u, sy = py >> u;
        const int32_t fx = (int32_t)(sx & 2047), fy = (int32_t)(sy & 2047);
        const uint8_t* r0 = src + (sy >> 11) * pitch + (sx >> 11) * 4;
        const __m128i ab = _mm_shuffle_epi8(_mm_loadl_epi64((const __m128i*)r0), pairs);
        const __m128i s1 = _mm_madd_epi16(ab, _mm_set1_epi32((fx << 16) | (2048 - fx)));
        int32_t dv;
        std::memcpy(&dv, r0 + pitch + 4, 4);
        const __m128i e = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(dv));
        __m128i v = _mm_add_epi32(_mm_mullo_epi32(s1, _mm_set1_epi32(2048 - fy)),
                                  _mm_slli_epi32(_mm_mullo_epi32(e, _mm_set1_epi32(fy)), 11));
        v = _mm_srli_epi32(v, 22);
        v = _mm_srli_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 8), v), 8);  // mask 255: (255 v) >> 8
        v = _mm_packus_epi16(_mm_packus_epi32(v, v), v);
        const int32_t out = _mm_cvtsi128_si32(v);
        std::memcpy(d, &out, 4);
    }
}
#endif

void* BandWorker(void* arg)
{
    QID_BAND& b = *static_cast<QID_BAND*>(arg);
    const uint64_t t0 = b.handle->log ? NowMs() : 0;
    const char* name = b.format == QSVL_PAF_YUYV ? "mtThreadWarpFun" : "mtThreadWarpFunBGRA";
    if (b.handle->log) {
        char fmt[96];
        std::snprintf(fmt, sizeof fmt, "QID_Warp2 %s start  bottom = %%lu\r\n", name);
        Log(b.handle, fmt, (unsigned long)b.bottom);
    }
    const int32_t step = b.step, n = b.columns + 1;
#ifdef QID_HAVE_RUN4
    static const bool run4 = qsvl::CpuHas(qsvl::kCpuAvx2);
#endif
    QPOINT* top = b.nodes;
    QPOINT* bot = b.nodes + n;
    for (int32_t i = 0; i < n; ++i) QID_EvalNode(b.model, QPOINT{b.left + i * step, b.top}, &top[i]);
    for (int32_t y = b.top; y < b.bottom; y += step) {
        for (int32_t i = 0; i < n; ++i) QID_EvalNode(b.model, QPOINT{b.left + i * step, y + step}, &bot[i]);
        const int32_t rows = (b.bottom - y) < step ? (b.bottom - y) : step;
        int32_t live = 0;
        for (int32_t i = 0; i + 1 < n; ++i) {
            const int32_t x0 = b.left + i * step;
            const int32_t cols = (b.right - x0) < step ? (b.right - x0) : step;
            if (cols <= 0) break;
            const QPOINT TL = top[i], TR = top[i + 1], BL = bot[i], BR = bot[i + 1];
            QID_CELL c;
            c.px = (int64_t)TL.x * step * step;
            c.py = (int64_t)TL.y * step * step;
            c.ax = (int64_t)(TR.x - TL.x) * step;
            c.ay = (int64_t)(TR.y - TL.y) * step;
            c.bx = (int64_t)(BL.x - TL.x) * step;
            c.by = (int64_t)(BL.y - TL.y) * step;
            c.cx = (int64_t)BR.x + TL.x - BL.x - TR.x;
            c.cy = (int64_t)BR.y + TL.y - BL.y - TR.y;
            c.x0 = x0;
            c.cols = cols;
            c.kind = Classify(b, c.px, c.py, c.ax, c.ay, c.bx, c.by, c.cx, c.cy, cols, rows);
            if (c.kind != kCellEmpty) b.cells[live++] = c;
        }
        // Whole rows across the cells, so that the picture, the mask and the
        // destination are read in order; with the pixel size fixed for the
        // usual layouts.
        // A copy of the band's settings in this frame: the byte stores
        // below cannot alias it, so they need no reload.
        auto span = [&](auto size) {
            const QID_BAND lb = b;
            for (int32_t j = 0; j < rows; ++j) {
                uint8_t* drow = b.dst + (size_t)(y + j) * b.dstPitch;
                for (int32_t k = 0; k < live; ++k) {
                    const QID_CELL& c = b.cells[k];
                    int64_t px = c.px + j * c.bx, py = c.py + j * c.by;
                    const int64_t dx = c.ax + j * c.cx, dy = c.ay + j * c.cy;
#ifdef QID_HAVE_RUN4
                    if (decltype(size)::value == 4 && c.kind == kCellFull && run4) {
                        FullRun4(lb, drow + (size_t)c.x0 * 4, c.cols, px, py, dx, dy);
                        continue;
                    }
#endif
                    if (c.kind == kCellFull)
                        for (int32_t i2 = 0; i2 < c.cols; ++i2) {
                            Pixel<decltype(size)::value, true>(lb, drow, c.x0 + i2, px >> lb.u, py >> lb.u);
                            px += dx;
                            py += dy;
                        }
                    else
                        for (int32_t i2 = 0; i2 < c.cols; ++i2) {
                            Pixel<decltype(size)::value>(lb, drow, c.x0 + i2, px >> lb.u, py >> lb.u);
                            px += dx;
                            py += dy;
                        }
                }
            }
        };
        if (b.format != QSVL_PAF_YUYV && b.px == 4)
            span(std::integral_constant<int, 4>());
        else if (b.format != QSVL_PAF_YUYV && b.px == 3)
            span(std::integral_constant<int, 3>());
        else
            span(std::integral_constant<int, 0>());
        QPOINT* t = top;
        top = bot;
        bot = t;
    }
    if (b.handle->log) {
        char fmt[96];
        std::snprintf(fmt, sizeof fmt, "QID_Warp2 %s start  bottom = %d , time = %%lu\r\n", name, b.bottom);
        Log(b.handle, fmt, (unsigned long)(NowMs() - t0));
    }
    return nullptr;
}

struct Edge {
    const QPOINT* s;
    const QPOINT* d;
    int32_t n;
};

// Smallest non-negative / largest bounded value over a run of pixels.
struct Lowest {
    int32_t v = 0;
    bool first = true;
    void Add(int32_t a)
    {
        if (first) {
            v = a < 0 ? 0 : a;
            first = false;
        } else if (a >= 0 && a < v) {
            v = a;
        }
    }
};
struct Highest {
    int32_t v, bound;
    bool first = true;
    explicit Highest(int32_t b) : v(0), bound(b) {}
    void Add(int32_t a)
    {
        if (first) {
            v = a > bound ? bound : a;
            first = false;
        } else if (a <= bound && a > v) {
            v = a;
        }
    }
};

// Runs of edge pixels four at a time: `at` gives the k-th pixel of the run,
// `add` takes its displacement, in the run's order.
template <class At, class Add> void EdgeRun(const Edge& e, int32_t count, At at, Add add)
{
    for (int32_t j = 0; j < count; j += 4) {
        int32_t xs[4], ys[4];
        for (int k = 0; k < 4; ++k) at(j + k < count ? j + k : count - 1, xs[k], ys[k]);
        float f[4][2];
        QID_MapPoint4(e.s, e.d, e.n, xs, ys, f);
        for (int k = 0; k < 4 && j + k < count; ++k) add(j + k, (int32_t)f[k][0], (int32_t)f[k][1]);
    }
}

QRECT WarpedBox(const Edge& e, int32_t rotation, int32_t W, int32_t H, int32_t dstW, int32_t dstH)
{
    QRECT r;
    if (rotation == 90 || rotation == 270) {
        Lowest L, T;
        Highest R(dstW), B(dstH);
        const bool r90 = rotation == 90;
        EdgeRun(
            e, W, [&](int32_t j, int32_t& x, int32_t& y) { x = j, y = r90 ? 0 : H - 1; },
            [&](int32_t j, int32_t dx, int32_t) { L.Add(j + dx); });
        EdgeRun(
            e, W, [&](int32_t j, int32_t& x, int32_t& y) { x = j, y = r90 ? H - 1 : 0; },
            [&](int32_t j, int32_t dx, int32_t) { R.Add(j + dx); });
        EdgeRun(
            e, H, [&](int32_t j, int32_t& x, int32_t& y) { x = r90 ? W - 1 : 0, y = j; },
            [&](int32_t j, int32_t, int32_t dy) { T.Add(j + dy); });
        EdgeRun(
            e, H, [&](int32_t j, int32_t& x, int32_t& y) { x = r90 ? 0 : W - 1, y = j; },
            [&](int32_t j, int32_t, int32_t dy) { B.Add(j + dy); });
        r = QRECT{L.v, T.v, R.v, B.v};
    } else {
        Lowest L, T;
        Highest R(dstW - W), B(dstH - H);
        EdgeRun(
            e, H, [&](int32_t j, int32_t& x, int32_t& y) { x = 0, y = j; },
            [&](int32_t, int32_t dx, int32_t) { L.Add(dx); });
        EdgeRun(
            e, H, [&](int32_t j, int32_t& x, int32_t& y) { x = W - 1, y = j; },
            [&](int32_t, int32_t dx, int32_t) { R.Add(dx); });
        EdgeRun(
            e, W, [&](int32_t j, int32_t& x, int32_t& y) { x = j, y = 0; },
            [&](int32_t, int32_t, int32_t dy) { T.Add(dy); });
        EdgeRun(
            e, W, [&](int32_t j, int32_t& x, int32_t& y) { x = j, y = H - 1; },
            [&](int32_t, int32_t, int32_t dy) { B.Add(dy); });
        r = QRECT{L.v, T.v, W + R.v, H + B.v};
    }
    // Kept inside the destination.
    r.left = r.left < 0 ? 0 : r.left;
    r.top = r.top < 0 ? 0 : r.top;
    r.right = r.right > dstW ? dstW : r.right;
    r.bottom = r.bottom > dstH ? dstH : r.bottom;
    return r;
}

void FreeCopy(QID_WARP* h)
{
    if (h->copy.ppu8Plane[0]) QMem_Free(h->mem, h->copy.ppu8Plane[0]);
    std::memset(&h->copy, 0, sizeof h->copy);
}

}  // namespace

extern "C" {

int32_t QID_CreateWarp(QMEM_HANDLE mem, QID_HANDLE* out)
{
    if (!out) return QID_BAD_ARG;
    QID_WARP* h = (QID_WARP*)QMem_Alloc(mem, (int32_t)sizeof(QID_WARP));
    if (!h) return QID_NO_MEMORY;
    std::memset(h, 0, sizeof *h);
    h->mem = mem;
    *out = h;
    return QID_OK;
}

void QID_ReleaseWarp(QID_HANDLE* p)
{
    if (!p || !*p) return;
    QID_WARP* h = *p;
    FreeCopy(h);
    if (h->pool) QThr_Destroy(h->pool);
    if (h->buffer) QMem_Free(h->mem, h->buffer);
    QMem_Free(h->mem, h);
    *p = nullptr;
}

void QID_SetRotation(QID_HANDLE h, int32_t degrees)
{
    if (h) h->rotation = degrees;
}

void QID_SetLog(QID_HANDLE h, QID_LOGFN fn, void* ctx)
{
    if (!h) return;
    h->log = fn;
    h->logCtx = ctx;
}

void QID_SetWorkerCount(QID_HANDLE h, uint32_t n)
{
    if (h) h->workers = n;
}

int32_t QID_GetStep(QID_HANDLE h)
{
    return h ? h->step : 0;
}

void QID_GetBox(QID_HANDLE h, QRECT* box)
{
    if (h && box) *box = h->box;
}

}  // extern "C"

namespace {

// Grid step and interpolation shift by the picture's longer side.
void GridStep(int32_t W, int32_t H, int32_t* step, int32_t* u)
{
    const int32_t m = W > H ? W : H;
    if (m <= 80) {
        *step = 4;
        *u = 4;
    } else if (m <= 160) {
        *step = 8;
        *u = 6;
    } else if (m <= 320) {
        *step = 16;
        *u = 8;
    } else {
        *step = 32;
        *u = 10;
    }
}

// No point moves: outCopy (if any) receives src with plane 0 copied into a
// block the handle keeps.
int32_t CopyUnmoved(QID_HANDLE h, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* outCopy)
{
    if (!outCopy) return QID_OK;
    const int64_t bytes = (int64_t)src->i32Height * src->pi32Pitch[0];
    if (bytes > INT32_MAX) return QID_NO_MEMORY;
    FreeCopy(h);
    uint8_t* buf = (uint8_t*)QMem_Alloc(h->mem, (int32_t)bytes);
    if (!buf) return QID_NO_MEMORY;
    std::memcpy(buf, src->ppu8Plane[0], (size_t)bytes);
    *outCopy = *src;
    outCopy->ppu8Plane[0] = buf;
    h->copy = *outCopy;
    return QID_OK;
}

// Four horizontal bands of the warped box, each with its row of grid nodes.
int32_t SetUpBands(QID_HANDLE h, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, const QRECT& box, int32_t step,
                   int32_t u, const QID_RBF* model, QID_BAND* bands)
{
    const int32_t W = src->i32Width, H = src->i32Height, px = QSVL_PixelBytes(src->u32PixelArrayFormat);
    const int32_t rows = box.bottom - box.top, per = (rows + 3) / 4;
    const int32_t span = box.right - box.left;
    const int32_t columns = span / step + (span % step ? 1 : 0);
    int32_t rc = QID_OK;
    for (int k = 0; rc == QID_OK && k < 4; ++k) {
        QID_BAND& b = bands[k];
        b.u = u;
        b.dstPitch = dst->pi32Pitch[0];
        b.px = px;
        b.srcPitch0 = src->pi32Pitch[0];
        b.srcPitch1 = src->pi32Pitch[1];
        b.src0 = src->ppu8Plane[0];
        b.src1 = src->ppu8Plane[1];
        b.maxX = (W - 1) * 2048;
        b.maxY = (H - 1) * 2048;
        b.step = step;
        b.left = box.left;
        b.right = box.right;
        b.top = box.top + k * per;
        b.bottom = k == 3 ? box.bottom : (box.top + (k + 1) * per < box.bottom ? box.top + (k + 1) * per : box.bottom);
        if (b.top > box.bottom) b.top = box.bottom;
        if (b.bottom < b.top) b.bottom = b.top;
        b.model = model;
        b.dst = dst->ppu8Plane[0];
        b.columns = columns;
        b.format = src->u32PixelArrayFormat;
        b.srcWidth = W;
        b.handle = h;
        b.nodes = (QPOINT*)QMem_Alloc(h->mem, (int32_t)sizeof(QPOINT) * 2 * (columns + 1));
        b.cells = (QID_CELL*)QMem_Alloc(h->mem, (int32_t)sizeof(QID_CELL) * (columns + 1));
        if (!b.nodes || !b.cells) rc = QID_NO_MEMORY;
    }
    return rc;
}

// The four bands on the handle's pool, kept between calls: this thread and
// the workers each take the next band not yet taken, so a worker that a
// loaded machine has not started yet is never waited for (one processor:
// every band here).
int32_t RunBands(QID_HANDLE h, QID_BAND* bands)
{
    uint32_t want = h->workers;
    if (want == 0) want = QThr_ProcessorCount() < 4 ? QThr_ProcessorCount() : 4;
    if (want <= 1) {
        for (int k = 0; k < 4; ++k) BandWorker(&bands[k]);
        return QID_OK;
    }
    if (h->pool && h->poolWorkers != want) {
        QThr_Destroy(h->pool);
        h->pool = nullptr;
    }
    if (!h->pool) {
        h->pool = QThr_Create(h->mem, want);
        if (!h->pool) return QID_NO_MEMORY;
        h->poolWorkers = want;
    }
    QThr_RunBands(
        h->pool, 4, [](void* arg, int32_t k) { BandWorker(&static_cast<QID_BAND*>(arg)[k]); }, bands);
    return QID_OK;
}

}  // namespace

extern "C" {

int32_t QID_Warp2(QID_HANDLE h, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* outCopy, QSVL_OFFSCREEN* dst,
                  int32_t origin[2], const QPOINT* srcPts, const QPOINT* dstPts, int32_t n)
{
    if (!h) return QID_BAD_ARG;
    const uint64_t t0 = NowMs();
    Log(h, "QID_Warp2 start %lu\r\n", (unsigned long)t0);
    if (!srcPts || !dstPts || !origin || n < 3 || !src || !dst) return QID_BAD_ARG;
    if (!WarpFormat(src->u32PixelArrayFormat)) return QID_BAD_ARG;
    const int32_t px = QSVL_PixelBytes(src->u32PixelArrayFormat);
    const int32_t W = src->i32Width, H = src->i32Height;
    if (W < 2 || H < 2 || !QSVL_PitchHolds(src, 0, W, px)) return QID_BAD_ARG;
    if (src->u32PixelArrayFormat == QSVL_PAF_YUYV && (W & 1)) return QID_BAD_ARG;
    int32_t step, u;
    GridStep(W, H, &step, &u);
    h->step = step;

    bool moved = false;
    for (int32_t i = 0; i < n; ++i) moved = moved || srcPts[i].x != dstPts[i].x || srcPts[i].y != dstPts[i].y;
    if (!moved) return CopyUnmoved(h, src, outCopy);
    if (!QSVL_PitchHolds(src, 1, W, 1)) return QID_BAD_ARG;
    if (dst->u32PixelArrayFormat != src->u32PixelArrayFormat || dst->i32Width < 1 || dst->i32Height < 1)
        return QID_BAD_ARG;
    if (!dst->ppu8Plane[0]) return QID_NO_MEMORY;
    if (!QSVL_PitchHolds(dst, 0, dst->i32Width, px)) return QID_BAD_ARG;

    const Edge e{srcPts, dstPts, n};
    const QRECT box = WarpedBox(e, h->rotation, W, H, dst->i32Width, dst->i32Height);
    h->box = box;
    origin[0] = box.left;
    origin[1] = box.top;
    Log(h, "QID_Warp2 start----1 %lu\r\n", (unsigned long)(NowMs() - t0));
    if (box.right <= box.left || box.bottom <= box.top) return QID_OK;

    QID_RBF* model = nullptr;
    int32_t rc = QID_BuildRBF(&model, srcPts, dstPts, n);
    if (rc != QID_OK) return rc;
    QID_BAND* bands = (QID_BAND*)QMem_Alloc(h->mem, (int32_t)sizeof(QID_BAND) * 4);
    rc = bands ? QID_OK : QID_NO_MEMORY;
    if (bands) std::memset(bands, 0, sizeof(QID_BAND) * 4);
    if (rc == QID_OK) rc = SetUpBands(h, src, dst, box, step, u, model, bands);
    Log(h, "QID_Warp2 start----2 %lu\r\n", (unsigned long)(NowMs() - t0));
    if (rc == QID_OK) rc = RunBands(h, bands);
    if (bands)
        for (int k = 0; k < 4; ++k) {
            if (bands[k].nodes) QMem_Free(h->mem, bands[k].nodes);
            if (bands[k].cells) QMem_Free(h->mem, bands[k].cells);
        }
    if (bands) QMem_Free(h->mem, bands);
    QID_FreeRBF(model);
    Log(h, "QID_Warp2 start----3 %lu\r\n", (unsigned long)(NowMs() - t0));
    return rc;
}

}  // extern "C"
