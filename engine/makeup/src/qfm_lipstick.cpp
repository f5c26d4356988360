// Lipstick and gloss: the lipstick colour blended through the rendering lip
// mask, after gloss highlights cut from the brightest lip pixels under a
// highlight model bent onto the lip shape.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "makeup/internal/qfm_bands.h"
#include "makeup/internal/qfm_masks.h"
#include "makeup/internal/qfm_pixel.h"
#include "makeup/internal/qfm_render.h"

namespace {

using namespace qfm;

inline uint8_t& At(QFM_MASK& m, int32_t x, int32_t y)
{
    return m.pu8Data[(int64_t)(y - m.rcMask.top) * m.i32Pitch + (x - m.rcMask.left)];
}

// Whether image pixel (x, y) lies in the mask (outside its box: no).
inline bool Covers(const QFM_MASK& m, int32_t x, int32_t y)
{
    const QRECT& r = m.rcMask;
    if (x < r.left || y < r.top || x >= r.right || y >= r.bottom) return false;
    return m.pu8Data[(int64_t)(y - r.top) * m.i32Pitch + (x - r.left)] != 0;
}

// Eight bytes of a row as one word (any alignment).
inline uint64_t Word8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Image row y as PixelAt reads it (Y << 16 | Cb << 8 | Cr), for loops over
// the pixels of a row: the engine's packed layout straight from its bytes.
struct ImageRow {
    const QSVL_OFFSCREEN* img;
    const uint8_t* p;
    int32_t y;
    ImageRow(const QSVL_OFFSCREEN* i, int32_t row)
        : img(i),
          p(i->u32PixelArrayFormat == QFM_FMT_YUYV ? i->ppu8Plane[0] + (int64_t)row * i->pi32Pitch[0] : nullptr), y(row)
    {
    }
    // x >= 0
    uint32_t operator[](int32_t x) const
    {
        if (!p) return qfm::PixelAt(img, x, y);
        const uint8_t* q = p + 4 * (x >> 1);
        return (uint32_t)(q[3] | q[1] << 8 | p[2 * x] << 16);
    }
};

// Mask row y for the image columns [x0, x1): a pointer indexed by the
// image's x where the mask holds it, and the columns it holds (none: x0 == x1).
struct MaskRow {
    const uint8_t* p = nullptr;  // the row's first byte
    int32_t left = 0, x0 = 0, x1 = 0;
    MaskRow(const QFM_MASK& m, int32_t y, int32_t from, int32_t to)
    {
        const QRECT& r = m.rcMask;
        if (y < r.top || y >= r.bottom || !m.pu8Data) return;
        x0 = std::max(from, r.left), x1 = std::min(to, r.right);
        if (x0 >= x1) {
            x0 = x1 = 0;
            return;
        }
        p = m.pu8Data + (int64_t)(y - r.top) * m.i32Pitch;
        left = r.left;
    }
    // Covers(m, x, y)
    bool Covers(int32_t x) const { return x >= x0 && x < x1 && p[x - left] != 0; }
    // to[x - from] = Covers(x) ? 1 : 0 for the columns [from, to) the row was made for
    void CoversInto(uint8_t* to, int32_t from, int32_t end) const
    {
        if (x0 >= x1) {
            std::memset(to, 0, (size_t)(end - from));
            return;
        }
        std::memset(to, 0, (size_t)(x0 - from));
        for (int32_t x = x0; x < x1; ++x) to[x - from] = p[x - left] != 0 ? 1 : 0;
        std::memset(to + (x1 - from), 0, (size_t)(end - x1));
    }
};

// The lip mask's box (clipped to the image) read once: per pixel its luma
// and its redness as RednessOf gives it. The teeth guard, the rim that
// follows the lips' colour, the skin clearing and the hair test each look at
// every pixel of that box; each reads the image itself where it is not held.
struct BoxPixels {
    QMEM_HANDLE h;
    QRECT c{};
    int32_t cw = 0;
    uint8_t* lum = nullptr;  // cw a row, then the redness plane as large
    uint8_t* red = nullptr;
    explicit BoxPixels(QMEM_HANDLE hm) : h(hm) {}
    ~BoxPixels()
    {
        if (lum) QMem_Free(h, lum);
    }
    BoxPixels(const BoxPixels&) = delete;
    BoxPixels& operator=(const BoxPixels&) = delete;
    // the planes when they hold box r, else null
    const BoxPixels* For(const QRECT& r) const
    {
        return lum && r.left == c.left && r.top == c.top && r.right == c.right && r.bottom == c.bottom ? this : nullptr;
    }
    int64_t Row(int32_t y) const { return (int64_t)(y - c.top) * cw; }
};

// Takes `px`'s planes for box r (clipped to the image); false when there is
// no box or no memory.
bool HoldBoxPixels(const QSVL_OFFSCREEN* img, const QRECT& r, BoxPixels& px)
{
    if (px.lum) QMem_Free(px.h, px.lum);
    px.lum = px.red = nullptr;
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QRECT c;
    QFM_IntersectRect(&c, &r, &inside);
    const int64_t cw = c.right - c.left, n = cw * (c.bottom - c.top);
    if (c.right <= c.left || c.bottom <= c.top || 2 * n >= 0x7FFFFFF0) return false;
    px.lum = (uint8_t*)QMem_Alloc(px.h, (int32_t)(2 * n));
    if (!px.lum) return false;
    px.c = c, px.cw = (int32_t)cw, px.red = px.lum + n;
    return true;
}

// Reads the box `px` holds, in bands of rows on the pool's workers (no
// memory taken: it may run beside the caller's own work).
void FillBoxPixels(QTHR_POOL* pool, const QSVL_OFFSCREEN* img, BoxPixels& px)
{
    const QRECT c = px.c;
    static const GreenRedTable quotient;
    qthr::ForRowBands(pool, c.top, c.bottom, 16, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            const ImageRow row(img, y);
            uint8_t* lum = px.lum + px.Row(y);
            uint8_t* red = px.red + px.Row(y);
            if (row.p) {  // the packed layout: the two pixels of a pair share their chroma
                for (int32_t x = c.left; x < c.right;) {
                    const uint8_t* q = row.p + 4 * (x >> 1);
                    const ChromaTerms k = ChromaOf(q[1], q[3]);
                    for (const int32_t end = std::min(c.right, (x | 1) + 1); x < end; ++x) {
                        const int32_t Y = row.p[2 * x];
                        int32_t v[3];
                        YccToRgb(Y, k, v);
                        lum[x - c.left] = (uint8_t)Y;
                        red[x - c.left] = (uint8_t)(255 - quotient.q[v[1]][v[0]]);
                    }
                }
                continue;
            }
            for (int32_t x = c.left; x < c.right; ++x) {
                const uint32_t q = row[x];
                int32_t v[3];
                YccToRgb((int32_t)(q >> 16) & 0xFF, ChromaOf((q >> 8) & 0xFF, q & 0xFF), v);
                lum[x - c.left] = (uint8_t)(q >> 16);
                red[x - c.left] = (uint8_t)(255 - quotient.q[v[1]][v[0]]);
            }
        }
    });
}

// Reads the box of m (clipped to the image) into `px`, in bands of rows on
// the pool's workers.
void ReadBoxPixels(QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK& m, BoxPixels& px)
{
    if (HoldBoxPixels(img, m.rcMask, px)) FillBoxPixels(pool, img, px);
}

// One half of the highlight model (rows [r0, r1)) bent onto four lip points.
int32_t PlaceHighlightHalf(QMEM_HANDLE h, const QFM_MODEL& model, const uint8_t* plane, QFM_PLANE& work, int32_t r0,
                           int32_t r1, const QPOINT from[4], const QPOINT to[4], OwnedImage& out, QPOINT* origin)
{
    QFM_FillPlane(&work, 0);
    for (int32_t y = r0; y < r1; ++y)
        std::memcpy(work.pu8Data + (int64_t)y * work.i32Pitch, plane + (int64_t)y * model.pi32Pitch[0],
                    (size_t)model.i32Width);
    const QSVL_OFFSCREEN src = {QFM_FMT_GRAY, model.i32Width, model.i32Height, {work.pu8Data}, {work.i32Pitch}};
    const int32_t rc = QFM_WarpByControlPoints(h, &src, &out.img, origin, from, to, 4, 0, QFM_WARP_TPS);
    // Points on one line bend nothing: that half has no highlight.
    return rc == QFM_ERR_POINTCOUNT || rc == QFM_ERR_SIZE ? 0 : rc;
}

// Gloss step 1: the rendering lip mask copied into `out`, and t, half the
// mean of its non-zero pixels inside the image. False (out keeping the copy)
// when there is no such pixel.
bool CopyLipsWithThreshold(const QSVL_OFFSCREEN* img, const QFM_MASK& R, OwnedMask& out, uint8_t* t)
{
    QFM_CopyMaskOverlap(&R, &out.m);
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QRECT c;
    QFM_IntersectRect(&c, &out.m.rcMask, &inside);
    int64_t sum = 0, count = 0;
    for (int32_t y = c.top; y < c.bottom; ++y)
        for (int32_t x = c.left; x < c.right; ++x) {
            const uint8_t v = At(out.m, x, y);
            if (v) {
                sum += v;
                ++count;
            }
        }
    if (c.right <= c.left || c.bottom <= c.top || count == 0) return false;
    *t = (uint8_t)((sum / count) / 2);
    return true;
}

// Gloss step 2: the background below t reached from the corners is cut from
// `out`, the lips get their own values back and the mouth opening (reached
// from the middle of the inner lip points) is marked 1.
int32_t CutLipBackground(QMEM_HANDLE h, const QPOINT S[6], const QFM_MASK& R, uint8_t t, OwnedMask& out)
{
    const int32_t mw = out.m.rcMask.right - out.m.rcMask.left, mh = out.m.rcMask.bottom - out.m.rcMask.top;
    QFM_PLANE pl;
    QFM_MaskToPlane(&pl, &out.m);
    const int32_t corners[4][2] = {{0, 0}, {0, mh - 1}, {mw - 1, 0}, {mw - 1, mh - 1}};
    for (auto& k : corners) QFM_FloodFill(h, &pl, &pl, k[0], k[1], QFM_IsLess, t, nullptr, 1);
    uint8_t* d = out.m.pu8Data;
    const int32_t p = out.m.i32Pitch;
    for (int32_t x = 0; x < mw; ++x) d[x] = d[(int64_t)(mh - 1) * p + x] = 0;
    for (int32_t y = 0; y < mh; ++y) d[(int64_t)y * p] = d[(int64_t)y * p + mw - 1] = 0;
    // Background pixels reached from the corners (value 1) with at least two
    // open sides are cut loose: from the pixel's neighbour in each direction,
    // a walk over values below t that meets a 0 before a value of t or more
    // counts. In raster order the walks left and up meet values already
    // updated, those right and down the original ones, so each direction's
    // outcome follows from its neighbour's: one pass instead of a walk per
    // pixel (the result is the same).
    {
        auto step = [t](uint8_t v, uint8_t next) -> uint8_t { return v == 0 ? 1 : (v >= t ? 0 : next); };
        Scratch downBuf(h, (int64_t)mw * mh), rowBuf(h, 2 * (int64_t)mw);
        if (!downBuf.p || !rowBuf.p) return QFM_ERR_NOMEM;
        uint8_t* down = downBuf.bytes();  // outcome of the walk down from each pixel, original values
        uint8_t* up = rowBuf.bytes();     // per column: the walk up from the current row, updated values
        uint8_t* right = up + mw;         // per pixel of the current row: the walk right, original values
        std::memset(down + (int64_t)(mh - 1) * mw, 0, (size_t)mw);
        for (int32_t y = mh - 2; y >= 0; --y)
            for (int32_t x = 0; x < mw; ++x)
                down[(int64_t)y * mw + x] = step(d[(int64_t)(y + 1) * p + x], down[(int64_t)(y + 1) * mw + x]);
        std::memset(up, 0, (size_t)mw);
        for (int32_t y = 1; y < mh - 1; ++y) {
            const uint8_t* row = d + (int64_t)y * p;
            for (int32_t x = 0; x < mw; ++x) up[x] = step(d[(int64_t)(y - 1) * p + x], up[x]);
            right[mw - 1] = 0;
            for (int32_t x = mw - 2; x >= 0; --x) right[x] = step(row[x + 1], right[x + 1]);
            uint8_t left = 0;  // the walk left from x, over the updated row
            for (int32_t x = 1; x < mw - 1; ++x) {
                left = step(row[x - 1], left);
                if (row[x] != 1) continue;
                if (left + right[x] + up[x] + down[(int64_t)y * mw + x] >= 2) d[(int64_t)y * p + x] = 0;
            }
        }
    }
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x)
            if (d[(int64_t)y * p + x] == 1) d[(int64_t)y * p + x] = R.pu8Data[(int64_t)y * R.i32Pitch + x];
    QFM_FloodFill(h, &pl, &pl, (S[4].x + S[5].x) / 2 - out.m.rcMask.left, (S[4].y + S[5].y) / 2 - out.m.rcMask.top,
                  QFM_IsLess, t, nullptr, 1);
    return 0;
}

// Gloss step 3: the two halves of the highlight model bent onto the lip shape
// and merged into G, then smoothed over its pixels; *placed is false when
// neither half was placed (G then stays empty).
int32_t PlaceHighlight(QMEM_HANDLE h, const QPOINT S[6], const QFM_MODEL& model, OwnedMask& G, bool* placed)
{
    const QPOINT* A = model.pAnchors;
    *placed = false;
    QFM_PLANE work;
    if (QFM_AllocPlane(h, &work, model.i32Width, model.i32Height) != 0) return QFM_ERR_NOMEM;
    Scratch holdWork(h, 0);
    holdWork.p = work.pu8Data;
    const int32_t half = model.i32Height / 2;
    const QPOINT f1[4] = {A[0], A[1], A[2], A[4]}, t1[4] = {S[0], S[1], S[2], S[4]};
    const QPOINT f2[4] = {A[0], A[2], A[3], A[5]}, t2[4] = {S[0], S[2], S[3], S[5]};
    OwnedImage P1(h), P2(h);
    QPOINT o1 = {0, 0}, o2 = {0, 0};
    int32_t rc = PlaceHighlightHalf(h, model, model.ppu8Plane[0], work, 0, half, f1, t1, P1, &o1);
    if (rc == 0) rc = PlaceHighlightHalf(h, model, model.ppu8Plane[0], work, half, 2 * half, f2, t2, P2, &o2);
    if (rc != 0) return rc;
    QRECT g = {0, 0, 0, 0};
    bool any = false;
    for (auto* P : {&P1, &P2}) {
        if (!P->img.ppu8Plane[0]) continue;
        const QPOINT o = P == &P1 ? o1 : o2;
        const QRECT r = {o.x, o.y, o.x + P->img.i32Width, o.y + P->img.i32Height};
        if (!any)
            g = r;
        else
            QFM_UnionRect(&g, &g, &r);
        any = true;
    }
    if (!any) return 0;
    if (QFM_AllocMask(h, &G.m, &g) != 0) return QFM_ERR_NOMEM;
    QFM_FillMask(&G.m, 0);
    for (auto* P : {&P1, &P2}) {
        if (!P->img.ppu8Plane[0]) continue;
        const QPOINT o = P == &P1 ? o1 : o2;
        for (int32_t y = 0; y < P->img.i32Height; ++y) {
            const uint8_t* s = P->img.ppu8Plane[0] + (int64_t)y * P->img.pi32Pitch[0];
            for (int32_t x = 0; x < P->img.i32Width; ++x) {
                uint8_t& gv = At(G.m, o.x + x, o.y + y);
                if (P == &P1)
                    gv = s[x];
                else if (s[x] && s[x] > gv)
                    gv = s[x];
            }
        }
    }
    *placed = true;
    QRECT ge;
    QFM_GetMaskExtent(&ge, &G.m, QFM_IsGreater, 0);
    if (ge.right > ge.left && ge.bottom > ge.top) {
        QFM_MASK view;
        QFM_ClipMask(&view, &G.m, &ge);
        rc = QFM_BoxMean(h, view.pu8Data, view.i32Pitch, 16, view.pu8Data, view.i32Pitch, 16, ge.right - ge.left,
                         ge.bottom - ge.top, 5);
        if (rc != 0) return rc;
    }
    return 0;
}

// Gloss step 4: under the highlight, `out` keeps the luma of the brightest lip
// pixels (the top w/2048 to w/16384 of them, stretched), then is smoothed.
int32_t KeepBrightestLips(QMEM_HANDLE h, const QSVL_OFFSCREEN* img, int32_t w, OwnedMask& G, OwnedMask& out)
{
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    const int32_t mw = out.m.rcMask.right - out.m.rcMask.left, mh = out.m.rcMask.bottom - out.m.rcMask.top;
    QRECT I;
    QFM_IntersectRect(&I, &out.m.rcMask, &G.m.rcMask);
    QFM_IntersectRect(&I, &I, &inside);
    Scratch histBuf(h, 256 * 4);
    if (!histBuf.p) return QFM_ERR_NOMEM;
    int32_t* hist = (int32_t*)histBuf.p;
    std::memset(hist, 0, 256 * 4);
    int64_t J = 0;
    for (int32_t y = I.top; y < I.bottom; ++y)
        for (int32_t x = I.left; x < I.right; ++x) {
            uint8_t& o = At(out.m, x, y);
            o = (o >= 5 && At(G.m, x, y) >= 5) ? (uint8_t)QFM_GetLuma(img, x, y) : 0;
            if (o) {
                ++hist[o];
                ++J;
            }
        }
    int32_t p1 = -1, p2 = -1;
    int64_t cum = 0;
    for (int32_t b = 255; b >= 0 && (p1 < 0 || p2 < 0); --b) {
        cum += hist[b];
        if (p1 < 0 && cum * 2048 >= (int64_t)w * J) p1 = b;
        if (p2 < 0 && cum * 16384 >= (int64_t)w * J) p2 = b;
    }
    if (p1 < 0) p1 = 0;
    if (p2 < 0) p2 = 0;
    const int32_t P2v = p1 == p2 ? p2 + 1 : p2;
    uint8_t T[256];
    for (int32_t j = 0; j < 256; ++j) {
        int32_t v = j < p1 ? 0 : (j < P2v ? (j - p1) * P2v / (P2v - p1) : P2v);
        T[j] = (uint8_t)(v > 255 ? 255 : v);
    }
    for (int32_t y = I.top; y < I.bottom; ++y)
        for (int32_t x = I.left; x < I.right; ++x) At(out.m, x, y) = T[At(out.m, x, y)];
    return QFM_BoxMean(h, out.m.pu8Data, out.m.i32Pitch, 16, out.m.pu8Data, out.m.i32Pitch, 16, mw, mh, 3);
}

int32_t BuildGlossMask(QMEM_HANDLE h, const QSVL_OFFSCREEN* img, const QPOINT S[6], const QFM_MASK& R, int32_t w,
                       const QFM_MODEL& model, OwnedMask& out)
{
    // Without a highlight model there is no highlight to cut: no gloss.
    if (model.u32Format == 0 || !model.ppu8Plane[0]) return 0;
    if (model.i32AnchorCount != 6 || !model.pAnchors) return QFM_ERR_POINTCOUNT;
    if (model.u32Format != QFM_FMT_GRAY) return QFM_ERR_MODEL_PLANE;
    if (QFM_AllocMask(h, &out.m, &R.rcMask) != 0) return QFM_ERR_NOMEM;
    uint8_t t = 0;
    if (!CopyLipsWithThreshold(img, R, out, &t)) return 0;
    int32_t rc = CutLipBackground(h, S, R, t, out);
    if (rc != 0) return rc;
    OwnedMask G(h);
    bool placed = false;
    rc = PlaceHighlight(h, S, model, G, &placed);
    if (rc != 0) return rc;
    if (!placed) return 0;  // no highlight: the mask keeps the lips' own values outside it
    return KeepBrightestLips(h, img, w, G, out);
}

// A closed mouth: the lip mask's opening (its hole between the lips, drawn
// from the inner lip points) is filled when the pixels there look like the
// lips themselves, so the colour covers the whole mouth. Over an open mouth
// (teeth, the dark inside) the opening stays clear. `out` gets the mask to
// blend through; false when there is nothing to change (use `view` as it is).
// Fitted inner curves a little apart on shut lips hold the dark line where
// the lips meet: up to `seam` rows of each column that are not lip-like count
// as that line, not as an open mouth (a shut mouth's seam was left bare).
// With `meanwhile` the hole fill (one pass over the box that no band can
// share) is handed to a worker while the caller runs meanwhile(arg), which
// takes no memory from h; *ranMeanwhile tells whether it ran.
bool CloseShutLips(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK& view, int32_t seam,
                   OwnedMask& out, void (*meanwhile)(void*) = nullptr, void* arg = nullptr,
                   bool* ranMeanwhile = nullptr)
{
    const QRECT& r = view.rcMask;
    const int32_t w = r.right - r.left, ht = r.bottom - r.top;
    if (w < 3 || ht < 3) return false;
    if (QFM_AllocMask(h, &out.m, &r) != 0) return false;
    Scratch holesBuf(h, (int64_t)w * ht);
    if (!holesBuf.p) return false;
    uint8_t* holes = holesBuf.bytes();
    // Rows, then columns, in bands at once: integer sums, added band by band.
    struct Lips {
        int64_t n, sy, scb, scr;
    } lips{};
    SumRowBands(
        pool, 0, ht, 16, lips,
        [&](int32_t y0, int32_t y1, Lips& s) {
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t* m = view.pu8Data + (int64_t)y * view.i32Pitch;
                std::memcpy(out.m.pu8Data + (int64_t)y * out.m.i32Pitch, m, (size_t)w);
                uint8_t* hole = holes + (int64_t)y * w;
                int32_t k = 0;
                for (; k + 8 <= w; k += 8) {  // eight at a time: 255 where a byte has a bit over 31
                    const uint64_t high = (Word8(m + k) & 0xE0E0E0E0E0E0E0E0ull) >> 5;
                    const uint64_t set = ((high + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 7;
                    const uint64_t v = set * 255;
                    std::memcpy(hole + k, &v, 8);
                }
                for (; k < w; ++k) hole[k] = m[k] < 32 ? 0 : 255;
                const ImageRow row(img, r.top + y);
                if (!row.p) {
                    for (int32_t x = 0; x < w; ++x)
                        if (m[x] >= 192) {
                            const uint32_t px = row[r.left + x];
                            s.sy += (px >> 16) & 0xFF, s.scb += (px >> 8) & 0xFF, s.scr += px & 0xFF;
                            ++s.n;
                        }
                    continue;
                }
                // the packed row read in place (the view lies inside the image: every
                // pixel is read, those outside the lips added as zeros): luma at 2x,
                // the pair's Cb and Cr at 4 (x / 2) + 1 and + 3
                const uint8_t* p = row.p;
                int64_t n = 0, sy = 0, scb = 0, scr = 0;
                for (int32_t x = 0; x < w; ++x) {
                    const int32_t X = r.left + x;
                    const int32_t take = -(int32_t)(m[x] >= 192);  // all ones where the pixel counts
                    const uint8_t* q = p + 4 * (X >> 1);
                    n -= take;
                    sy += p[2 * X] & take, scb += q[1] & take, scr += q[3] & take;
                }
                s.n += n, s.sy += sy, s.scb += scb, s.scr += scr;
            }
        },
        [](Lips& t, const Lips& s) { t.n += s.n, t.sy += s.sy, t.scb += s.scb, t.scr += s.scr; });
    const int64_t n = lips.n, sy = lips.sy, scb = lips.scb, scr = lips.scr;
    if (n == 0) return false;
    // pixels below 32 not reached from the border are the opening (marked 128)
    struct HoleFill {
        QMEM_HANDLE h;
        uint8_t* holes;
        int32_t w, ht, rc;
    } fill{h, holes, w, ht, 0};
    const QTHR_FUNC fillHoles = [](void* a) -> void* {
        HoleFill* f = static_cast<HoleFill*>(a);
        f->rc = QFM_FillHoles(f->h, f->holes, f->w, f->w, f->ht, QFM_IsLess, 1, 128);
        return nullptr;
    };
    if (meanwhile) {
        const int32_t task = pool ? QThr_Submit(pool, fillHoles, &fill) : -1;
        meanwhile(arg);
        if (ranMeanwhile) *ranMeanwhile = true;
        if (task < 0 || QThr_Withdraw(pool, task) == 0) {  // (no worker took it)
            fillHoles(&fill);
        } else {
            QThr_Wait(pool, task);
        }
    } else {
        fillHoles(&fill);
    }
    if (fill.rc != 0) return false;
    const int32_t mY = (int32_t)(sy / n), mCb = (int32_t)(scb / n), mCr = (int32_t)(scr / n);
    // The opening's pixels in bands of rows (each row and its pixels read in
    // order), each band counting per column the pixels that are not
    // lip-like: a column's seam is taken from its whole count after.
    const int32_t bands = qthr::RowBandCount(pool, ht, 16);
    Scratch countBuf(h, (int64_t)bands * w * (int64_t)sizeof(int32_t)),
        sumBuf(h, (int64_t)bands * 2 * (int64_t)sizeof(int64_t));
    if (!countBuf.p || !sumBuf.p) return false;
    int32_t* const others = static_cast<int32_t*>(countBuf.p);  // per band, per column
    int64_t* const sums = static_cast<int64_t*>(sumBuf.p);      // per band: the hole's pixels, the lip-like
    struct Opening {
        int64_t hole, lipLike;
    } opening{};
    qthr::ForNumberedBands(pool, 0, ht, bands, [&](int32_t b, int32_t y0, int32_t y1) {
        int32_t* const other = others + (int64_t)b * w;
        std::memset(other, 0, (size_t)w * sizeof(int32_t));
        int64_t hole = 0, lipLike = 0;
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* const inHole = holes + (int64_t)y * w;
            const ImageRow row(img, r.top + y);
            for (int32_t x = 0; x < w; ++x) {
                if (inHole[x] != 128) continue;
                ++hole;
                const uint32_t px = row[r.left + x];
                const int32_t Y = (px >> 16) & 0xFF, Cb = (px >> 8) & 0xFF, Cr = px & 0xFF;
                // lip-like: no brighter than the lips by much (teeth are) and of
                // their hue; or brighter but no less red than they are (a pale
                // lower lip between inner curves fitted above and below it, its
                // colour off the mean that the shade under it pulls down: teeth
                // and highlights are less red than the lips)
                const bool lip = mY - Y <= 50 && std::abs(Cb - mCb) <= 10 &&
                                 ((Y - mY <= 20 && std::abs(Cr - mCr) <= 10) || Cr >= mCr);
                lipLike += lip;
                other[x] += !lip;
            }
        }
        sums[2 * b] = hole, sums[2 * b + 1] = lipLike;
    });
    for (int32_t b = 0; b < bands; ++b) opening.hole += sums[2 * b], opening.lipLike += sums[2 * b + 1];
    for (int32_t x = 0; x < w; ++x) {
        int32_t other = 0;  // of this column: the hole's pixels not lip-like
        for (int32_t b = 0; b < bands; ++b) other += others[(int64_t)b * w + x];
        opening.lipLike += std::min(other, seam);  // the seam's line
    }
    if (opening.hole == 0 || opening.lipLike * 100 < opening.hole * 60) return false;
    qthr::ForRowBands(pool, 0, ht, 16, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t& v = out.m.pu8Data[(int64_t)y * out.m.i32Pitch + x];
                if (holes[(int64_t)y * w + x] == 128) v = 255;
            }
    });
    return true;
}

// A closed curve through n points (Catmull-Rom, 8 steps a segment) at
// 1/32768 pixel, in `out` (n * 8 points).
bool ClosedOutline(QMEM_HANDLE h, const QPOINT* P, int32_t n, QFM_POINTLIST* out)
{
    out->pPoints = (QPOINT*)QMem_Alloc(h, n * 8 * (int32_t)sizeof(QPOINT));
    if (!out->pPoints) return false;
    out->i32Count = n * 8;
    for (int32_t i = 0; i < n; ++i) {
        const QPOINT& a = P[(i + n - 1) % n];
        const QPOINT& b = P[i];
        const QPOINT& c = P[(i + 1) % n];
        const QPOINT& d = P[(i + 2) % n];
        for (int32_t k = 0; k < 8; ++k) {
            // weights times 1024 at t = k / 8
            const int64_t k2 = k * k, k3 = k2 * k;
            const int64_t w0 = -k3 + 16 * k2 - 64 * k, w1 = 3 * k3 - 40 * k2 + 1024, w2 = -3 * k3 + 32 * k2 + 64 * k,
                          w3 = k3 - 8 * k2;
            out->pPoints[i * 8 + k] = QPOINT{(int32_t)((w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x) * 32),
                                             (int32_t)((w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y) * 32)};
        }
    }
    return true;
}

// The outline's turning as the sign of the normals that point to the side
// away from the lips (out of the outer outline, into the opening): positive
// area (image coordinates) means clockwise.
double OutlineTurn(const QPOINT* P, int32_t n, bool lipsInside)
{
    int64_t area = 0;
    for (int32_t i = 0; i < n; ++i) {
        const QPOINT a = P[i], b = P[(i + 1) % n];
        area += ((int64_t)a.x / 256) * (b.y / 256) - ((int64_t)b.x / 256) * (a.y / 256);
    }
    return (area > 0 ? 1.0 : -1.0) * (lipsInside ? 1.0 : -1.0);
}

// The unit normal away from the lips at point i of the outline (at 1/32768
// pixel), from its neighbours; false where they coincide.
bool OutlineNormal(const QPOINT* P, int32_t n, int32_t i, double turn, double& nx, double& ny)
{
    const QPOINT a = P[(i + n - 1) % n], b = P[(i + 1) % n];
    const double tx = (b.x - a.x) / 32768.0, ty = (b.y - a.y) / 32768.0, tl = std::sqrt(tx * tx + ty * ty);
    if (tl < 1e-6) return false;
    nx = turn * ty / tl, ny = -turn * tx / tl;
    return true;
}

// How the lines across an outline are read.
struct OutlineLines {
    const QSVL_OFFSCREEN* img;
    const QPOINT* stop;  // the polygon the lips' side stops short of (or, with stopOutside, inside)
    int32_t stopCount;
    bool stopOutside;
    int32_t into;   // pixels on the side away from the lips
    int32_t reach;  // pixels on the lips' side
    bool lipsInside;
    int32_t* lum;        // room for the luma of a line's samples
    int32_t light = 80;  // redness counts in full from this luma on, less in proportion below it
};

// One line's profile: the samples k = first .. into along the normal (3
// features each in `f`, `count` of them, their luma in the lines' `lum`), the
// lip's colour and luma on it and the redness beyond the lips; `paleUpper`: a
// line of the upper lip whose lips' side is no redder than the skin beyond
// (its colour stands in for the lips').
struct LineProfile {
    int32_t first = 0, count = 0;
    double ref[3] = {0, 0, 0}, far = 0, farBlue = 0;
    int32_t refY = 0;
    bool paleUpper = false;
    bool lower = false;      // a line of the outer outline's lower lip
    double shadeRed = -1e9;  // outer outline: a dark shade beyond it less red than this is no lip
};

// Reads the line through (px, py) along the normal (nx, ny): from `reach`
// pixels into the lips, stopping short of `stop`, to `into` pixels beyond.
// False when it is too short or leaves the image. `known`: the line's first
// sample as an earlier reading of the same line found it (null: not read yet).
bool ReadLine(const OutlineLines& L, double px, double py, double nx, double ny, int32_t win, int32_t* f,
              LineProfile& line, const int32_t* known = nullptr)
{
    int32_t first = known ? *known : -L.reach;  // into the lips, stopping short of `stop`
    for (int32_t k = -1; !known && k >= -L.reach; --k) {
        const double d = QFM_PolygonInsideDistance(L.stop, L.stopCount, px + k * nx, py + k * ny);
        if (L.stopOutside ? d < 1.0 : d > -1.0) {
            first = k + 1;
            break;
        }
    }
    const int32_t count = L.into - first + 1;
    if (count < 5) return false;
    for (int32_t k = first; k <= L.into; ++k) {
        const int32_t x = (int32_t)std::floor(px + k * nx), y = (int32_t)std::floor(py + k * ny);
        if (x < 0 || y < 0 || x >= L.img->i32Width || y >= L.img->i32Height) return false;
        const uint32_t q = qfm::PixelAt(L.img, x, y);
        int32_t* v = f + 3 * (k - first);
        L.lum[k - first] = (int32_t)((q >> 16) & 0xFF);
        // chroma against luma: a shadow keeps the colour of what it falls on
        const int32_t Y = std::max<int32_t>((int32_t)((q >> 16) & 0xFF), 48);
        v[0] = ((int32_t)((q >> 8) & 0xFF) - 128) * 128 / Y;
        v[1] = ((int32_t)(q & 0xFF) - 128) * 128 / Y;
        // redness; in the dark (hair, the shadow at a lip's edge) green against red says little
        v[2] = qfm::RednessOf(q) * std::min<int32_t>((int32_t)((q >> 16) & 0xFF), L.light) / (2 * L.light);
    }
    line.first = first;
    line.count = count;
    // the lip's colour and luma on this line: the medians of the samples on
    // the lips' side of the fitted outline (highlights and lines in the lip aside)
    double ref[3] = {0, 0, 0}, far = 0;
    {
        const int32_t m = std::max(1, std::min(count, -first + 1));
        int32_t* tmp = f + 3 * count;  // room for one channel of the lips' side
        for (int c = 0; c < 4; ++c) {
            for (int32_t k = 0; k < m; ++k) tmp[k] = c < 3 ? f[3 * k + c] : L.lum[k];
            std::nth_element(tmp, tmp + m / 2, tmp + m);
            if (c < 3)
                ref[c] = tmp[m / 2];
            else
                line.refY = tmp[m / 2];
        }
    }
    double farBlue = 0;
    for (int32_t k = 0; k < win; ++k) {
        far += f[3 * (count - 1 - k) + 2] / (double)win;
        farBlue += f[3 * (count - 1 - k)] / (double)win;
    }
    for (int c = 0; c < 3; ++c) line.ref[c] = ref[c];
    line.far = far;
    line.farBlue = farBlue;
    return true;
}

// How much bluer than the skin beyond it (chroma against luma, as the lines
// read it) a band inside the outer outline is to count as lip.
constexpr double kPaleLipBlue = 8;

// How much yellower than the lip's colour on a line of the outer outline
// (-Cb / Cr: orange shaded skin against a pink or red lip) a sample beyond
// the fitted outline, darker than three quarters of the lip's luma, is to
// count as the shadow under the lip.
constexpr double kShadowYellower = 0.2;

// How near the yellowness (-Cb / Cr, as the lines read them) of a dim band
// under the lower lip is to that of what lies beyond it for the band to be
// a shade of the same skin: a full lower lip's shaded foot differs from the
// skin under it in hue.
constexpr double kShadeSameHue = 0.11;

// What lies beyond a dim band under the lower lip is a grey beard when its
// chroma (its length, as the lines read it: against luma) is under
// kGreyChroma and under kGreyBeyond of the band's: sean_guru2_crop's beard
// reads 10 to 27, the skin under the lips of kim1_crop, franck_02045 and
// audrey 32 and more (and beside a full red lip no more than half as
// chromatic as the lip, so the share alone tells no beard).
constexpr double kGreyChroma = 26;
constexpr double kGreyBeyond = 0.875;

// Two sides of a line across the outline differ plainly when their colours
// (chroma and redness as the lines read them) lie 8 levels and more apart:
// the square of that.
constexpr double kPlainEdge = 64;

// How much less red (as the lines read it, about twice as many levels of
// redness) than the skin just beyond the outline a band inside a pale upper
// lip is to count as its shine.
constexpr double kShineBelowSkin = 6;

// The edge on a read line: where the colour of the few (`win`) pixels on the
// lips' side differs most from that of the few beyond, the lips' side being
// the redder (lips are redder than skin, hair and teeth: the edge between
// teeth and lip is no outline) and the nearer to the lip's colour on the line
// (a lighter band within the lip, the shadow under it are no edge either),
// the nearer the fitted outline the likelier. The edge lies between samples
// `split` and `split` + 1, `diff` apart; the score, negative for none.
double FindLineEdge(const OutlineLines& L, const int32_t* f, const LineProfile& line, int32_t win, int32_t& split,
                    double& diff, int32_t* dimSplit)
{
    *dimSplit = -1;
    const int32_t first = line.first, count = line.count;
    const double* ref = line.ref;
    const double far = line.far;
    // an edge inside the fitted outline takes the colour off what lies
    // between: only when that is no redder than what lies beyond the lips
    // (hair, cheek), plus a quarter of the way to the lips' redness (a
    // lighter, less red band of the lip itself keeps its colour)
    const double bandLimit = far + std::max(0.0, ref[2] - far) / 4;
    // on a pale line of the upper lip: the redness of the few pixels just beyond the fitted outline
    double near = 0;
    int32_t nearN = 0;
    for (int32_t k = -first + 1; line.paleUpper && k <= std::min(count - 1, -first + win); ++k, ++nearN)
        near += f[3 * k + 2];
    if (nearN > 0) near /= nearN;
    // Beyond the fitted outer outline: where the shadow under the lip (or the
    // crease at its edge) begins, darker than the lip and plainly yellower
    // (the orange of shaded skin against a pink or red lip), the lip ends.
    // That shadow reads redder than the lip, and its far edge was taken for
    // the lip's: the colour ran some 6 px down onto it under a glossy lower lip.
    int32_t shadow = count;
    for (int32_t k = -first + 1; L.lipsInside && k < count; ++k)
        if (L.lum[k] * 4 < line.refY * 3 && f[3 * k + 1] > 0 && ref[1] > 0 &&
            -f[3 * k] * ref[1] >= (-ref[0] + kShadowYellower * ref[1]) * f[3 * k + 1]) {
            shadow = k;
            break;
        }
    // Nor does the lip go on into a dark shade that is not of its red: two
    // samples beyond the fitted outline darker than three quarters of the
    // lip's luma and less red than half-way from the skin to the lips along
    // the outline. Under a lip barely redder than the skin such a shade reads
    // redder than the lip itself, and the far edge of it was taken for the
    // lip's (the outline carried some 6 px down onto it). The lip ends where
    // the light falls most steeply on the way into the shade (from the sample
    // inside the fitted outline on), not where the shade is darkest.
    bool dark = false, atPoint = false;
    for (int32_t k = -first + 1; L.lipsInside && k + 1 < std::min(count, shadow); ++k) {
        if (L.lum[k] * 4 >= line.refY * 3 || L.lum[k + 1] * 4 >= line.refY * 3 || f[3 * k + 2] >= line.shadeRed ||
            f[3 * k + 5] >= line.shadeRed)
            continue;
        int32_t steep = k - 1;
        for (int32_t j = k - 1; j >= std::max(1, -first - 1); --j)
            if (L.lum[j] - L.lum[j + 1] > L.lum[steep] - L.lum[steep + 1]) steep = j;
        atPoint = first + steep <= 1;
        shadow = steep + 1;
        dark = true;
        break;
    }
    // the score of an edge between samples j and j + 1 (negative: none);
    // `anyRedness`: the lips' side need not be the redder
    auto edgeAt = [&](int32_t j, bool anyRedness, double& d2) -> double {
        double in[3] = {0, 0, 0}, out[3] = {0, 0, 0};
        int32_t ni = 0, no = 0;
        for (int32_t k = std::max(0, j - win + 1); k <= j; ++k, ++ni)
            for (int c = 0; c < 3; ++c) in[c] += f[3 * k + c];
        for (int32_t k = j + 1; k <= std::min(count - 1, j + win); ++k, ++no)
            for (int c = 0; c < 3; ++c) out[c] += f[3 * k + c];
        double inRef = 0, outRef = 0;
        d2 = 0;
        for (int c = 0; c < 3; ++c) {
            in[c] /= ni, out[c] /= no;
            d2 += (in[c] - out[c]) * (in[c] - out[c]);
            inRef += (in[c] - ref[c]) * (in[c] - ref[c]);
            outRef += (out[c] - ref[c]) * (out[c] - ref[c]);
        }
        // (beside the opening the lips' side may be mostly teeth: no colour of the lip to go by)
        if (!anyRedness && (in[2] < out[2] + 2 || (L.lipsInside && inRef >= outRef))) return -1;
        if (first + j + 1 < -1) {
            double band = 0, blue = 0;
            for (int32_t k = j + 1; k <= -first; ++k) band += f[3 * k + 2], blue += f[3 * k];
            if (band / (-first - j) > bandLimit) return -1;
            // nor when it is plainly bluer (pinker) than what lies beyond: a
            // pale patch of a lower lip, as little red as an orange skin,
            // was left bare
            if (L.lipsInside && blue / (-first - j) > line.farBlue + kPaleLipBlue) return -1;
            // nor, on a pale line of the upper lip, when it is plainly less
            // red than the skin just beyond the fitted outline (past the
            // sample next to the edge, half lip): the glossy top of an upper
            // lip is paler than the skin above it, and was left bare with the
            // outline moved in onto the redder lip under it; skin the outline
            // overran goes on under it as red as beyond
            if (nearN > 0 && (band - f[3 * (j + 1) + 2]) / (-first - j - 1) < near - kShineBelowSkin) return -1;
        }
        // and out past it only over what is nearly as red as the lip (not a
        // moustache's fringe, the shadow under the lip)
        if (L.lipsInside && first + j > 1) {
            double band = 0;
            for (int32_t k = -first + 1; k <= j; ++k) band += f[3 * k + 2];
            if (band / (first + j) < far + (ref[2] - far) * 3 / 4) return -1;
        }
        const double at = std::fabs(first + j + 0.5);
        return d2 * (1.0 - 0.5 * at / L.reach);
    };
    double best = -1;
    for (int32_t j = 1; j + 2 < count; ++j) {
        double d2 = 0;
        const double score = edgeAt(j, false, d2);
        if (score > best) {
            best = score;
            split = j;
            diff = d2;
        }
    }
    // An edge found past the shadow's start, or none: the lip ends where the
    // shadow begins, whatever the redness there. (An edge short of it stays.)
    // Where no plain edge was found, a fall into a dark shade within a pixel
    // of the fitted outline is the lip's edge (the outline lies on it: a line
    // whose lip is as little red as the skin beyond was taken for one on skin
    // and pulled in after its neighbours, a notch cut into a full lower lip);
    // one further out is not sought (over orange skin as red as a pale lip,
    // falling into the chin's shade, it carried the colour 6 px out).
    // A strong edge past the fall (16 levels and more) is the lip's own: the
    // red rim of a full lower lip under a broad highlight is darker than the
    // lip's luma on its line too, and ends in a plain step to the skin.
    const bool plain = best >= 0 && diff >= kPlainEdge;
    if (shadow < count && (!dark   ? best < 0 || split >= shadow
                           : plain ? split >= shadow && diff < 4 * kPlainEdge
                                   : atPoint)) {
        double d2 = 0;
        best = shadow - 1 >= 1 && shadow + 1 < count ? edgeAt(shadow - 1, true, d2) : -1;
        split = shadow - 1;
        // (a fall of light into such a shade is the edge however little the
        // colour changes there)
        diff = dark ? std::max(d2, kPlainEdge) : d2;
    }
    // On the lower lip, an edge out past the fitted outline (more than a
    // pixel), no step of 16 levels and more, over a band as red as the lip
    // but dim (its mean luma under seven eighths of the lip's on the line):
    // that band is the shade under a pale lower lip, of the lip's own hue on
    // a soft frame and never as dark as the shade above. Its edge is where
    // the light falls most steeply on the way into it (from `win` samples
    // inside the fitted outline on), kept in `dimSplit` (-1: none): the
    // line's move goes no further out than that. (On lips read over windows
    // of 2 samples, a few pixels high, such a band is the lip's own soft rim.)
    // What lies beyond a grey beard (kGreyChroma) gives no skin's hue or
    // light to tell the band by, and the step into it may be strong: a dim
    // band over it is the skin's shade too (sean_guru2_crop: the colour ran
    // some 7 px down over the orange shade under a pale lower lip, as red as
    // the lip, to the beard's edge).
    if (L.lipsInside && line.lower && win >= 3 && best >= 0 && first + split > 1) {
        double dim = 0, beyond = 0, inCb = 0, inCr = 0, outCb = 0, outCr = 0;
        int32_t nb = 0;
        const int32_t ni = first + split;
        for (int32_t k = -first + 1; k <= split; ++k) dim += L.lum[k], inCb -= f[3 * k], inCr += f[3 * k + 1];
        dim /= ni;
        for (int32_t k = split + 1; k < std::min(count, split + 1 + win); ++k, ++nb)
            beyond += L.lum[k], outCb -= f[3 * k], outCr += f[3 * k + 1];
        const double outChroma = nb > 0 ? std::hypot(outCb / nb, outCr / nb) : 0;
        const bool beard =
            nb > 0 && outChroma < kGreyChroma && outChroma < kGreyBeyond * std::hypot(inCb / ni, inCr / ni);
        if (nb > 0 && dim * 8 < line.refY * 7 &&
            (beard || (diff < 4 * kPlainEdge && beyond <= dim * nb && inCr > 0 && outCr > 0 &&
                       std::fabs(outCb / outCr - inCb / inCr) < kShadeSameHue))) {
            int32_t steep = split - 1;
            for (int32_t j = split - 1; j >= std::max(1, -first - win); --j)
                if (L.lum[j] - L.lum[j + 1] > L.lum[steep] - L.lum[steep + 1]) steep = j;
            *dimSplit = steep;
        }
    }
    return best;
}

// How much bluer (chroma against luma) a pale upper lip's side of its top
// edge is than the skin beyond, and how rough that skin may be (the mean
// step of luma from one sample to the next: a moustache is rougher).
constexpr double kPinkTop = 5;
constexpr int32_t kPinkTopRough = 8;

// A pale upper lip, as little red as the skin above it (a glossy one's shine
// less red still), shows its top edge in its pink alone: on a line of it read
// out past the fitted outline, the edge between samples `split` and `split`
// + 1 (less than `upTo` pixels past the outline) where the few (`win`)
// samples on the lips' side are plainly bluer (kPinkTop) than the few past
// the sample next to it (half lip), those are as blue as the skin at the
// line's far end (within half that: the skin goes on beyond them), all the
// band from the fitted outline out to the edge is pinker than them and no
// darker, and what lies beyond is skin: as light as three quarters of the
// lip's luma and smooth (a moustache or stubble is darker or rough, a dark
// one over the lip's edge bluer or less blue further out). The score,
// negative for none.
double FindPinkTop(const OutlineLines& L, const int32_t* f, const LineProfile& line, int32_t win, int32_t upTo,
                   int32_t& split, double& step2)
{
    const int32_t first = line.first, count = line.count;
    double best = -1;
    for (int32_t j = std::max(1, -first); j + 3 < count && first + j < upTo; ++j) {
        double in = 0, out = 0, bandBlue = 0, bandY = 0, outY = 0;
        int32_t ni = 0, no = 0, nb = 0;
        for (int32_t k = std::max(0, j - win + 1); k <= j; ++k, ++ni) in += f[3 * k];
        for (int32_t k = j + 2; k <= std::min(count - 1, j + 1 + win); ++k, ++no) out += f[3 * k], outY += L.lum[k];
        for (int32_t k = -first; k <= j; ++k, ++nb) bandBlue += f[3 * k], bandY += L.lum[k];
        in /= ni, out /= no, outY /= no, bandBlue /= nb, bandY /= nb;
        if (in - out < kPinkTop || std::fabs(out - line.farBlue) > kPinkTop / 2 || bandBlue < out + kPinkTop / 2 ||
            bandY < outY || outY * 4 < line.refY * 3)
            continue;
        int32_t rough = 0;
        for (int32_t k = j + 2; k + 1 < count; ++k) rough += std::abs(L.lum[k + 1] - L.lum[k]);
        if (rough > kPinkTopRough * (count - j - 3)) continue;
        const double score = (in - out) * (in - out) * (1.0 - 0.5 * std::fabs(first + j + 0.5) / L.reach);
        if (score > best) best = score, split = j, step2 = (in - out) * (in - out);
    }
    return best;
}

// The lip's colour along the outline and how much redder it is than what
// lies beyond: medians over the read lines (`tmp` holds n values); false
// when no line was read.
bool CommonLipColour(const int32_t* lineRef, const int32_t* lineOk, int32_t n, int32_t* tmp, double common[3],
                     double& commonLift)
{
    int32_t lines = 0;
    for (int32_t i = 0; i < n; ++i) lines += lineOk[i];
    if (lines == 0) return false;
    for (int c = 0; c < 4; ++c) {
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i)
            if (lineOk[i]) tmp[m++] = c < 3 ? lineRef[4 * i + c] : lineRef[4 * i + 2] - lineRef[4 * i + 3];
        std::nth_element(tmp, tmp + m / 2, tmp + m);
        (c < 3 ? common[c] : commonLift) = tmp[m / 2];
    }
    return true;
}

// A line of the lower lip (the outer outline's second half) whose fitted
// point lies on skin and that found no edge (`lineOk` 2) keeps no point
// there (it would hold the colour down on the chin between neighbours moved
// up onto the lip): its move runs between those of the nearest lines either
// side that found the edge (`lineOk` 3, an eighth of the outline away at
// most), and only pulls it in towards the lips. `tmp` holds n values.
void MoveSkinLines(const int32_t* lineOk, int32_t n, int32_t* move, int32_t* tmp)
{
    const int32_t gap = std::max<int32_t>(1, n / 8);
    for (int32_t i = 0; i < n; ++i) {
        if (lineOk[i] != 2) continue;
        int32_t before = 0, after = 0;
        while (before < gap && lineOk[(i - before - 1 + n) % n] != 3) ++before;
        while (after < gap && lineOk[(i + after + 1) % n] != 3) ++after;
        const int32_t mb = move[(i - before - 1 + n) % n], ma = move[(i + after + 1) % n];
        if (before < gap && after < gap)
            tmp[i] = (mb * (after + 1) + ma * (before + 1)) / (before + after + 2);
        else
            tmp[i] = before < gap ? mb : (after < gap ? ma : 0);
    }
    for (int32_t i = 0; i < n; ++i)
        if (lineOk[i] == 2) move[i] = std::min(tmp[i], 0);
}

// A line of the lower lip (the outer outline's second half) that found no
// edge (`lineOk` 1) between lines that found it far out (half their reach
// and 4 pixels and more beyond the fitted points, a sixteenth of the
// outline away at most, on both sides) has its edge past its own reach: its
// move runs between theirs (a move of 0 held the colour off a notch at the
// bottom of a full lower lip whose points lay well inside it). Moves of a
// pixel or three are the fit's ordinary give, no sign of a lip past the
// reach. `far` in 1/16 pixel; `tmp` holds n values.
void MoveLinesPastReach(const int32_t* lineOk, int32_t n, int32_t far, int32_t* move, int32_t* tmp)
{
    const int32_t gap = std::max<int32_t>(1, n / 16);
    for (int32_t i = 0; i < n; ++i) {
        tmp[i] = move[i];
        if (lineOk[i] != 1 || i <= n / 2) continue;
        int32_t before = 0, after = 0;
        while (before < gap && lineOk[(i - before - 1 + n) % n] != 3) ++before;
        while (after < gap && lineOk[(i + after + 1) % n] != 3) ++after;
        if (before >= gap || after >= gap) continue;
        const int32_t mb = move[(i - before - 1 + n) % n], ma = move[(i + after + 1) % n];
        if (mb < far || ma < far) continue;
        tmp[i] = (mb * (after + 1) + ma * (before + 1)) / (before + after + 2);
    }
    std::memcpy(move, tmp, (size_t)n * sizeof(int32_t));
}

// The moves smoothed along the outline (the median of 7, then the mean of 5)
// and faded out towards the corners (its first and middle points), where the
// normal is no guide. `tmp` holds n values.
void SmoothMoves(int32_t n, bool lipsInside, int32_t* move, int32_t* tmp)
{
    for (int32_t i = 0; i < n; ++i) {
        int32_t w[7];
        for (int32_t k = -3; k <= 3; ++k) w[k + 3] = move[(i + k + n) % n];
        std::nth_element(w, w + 3, w + 7);
        tmp[i] = w[3];
    }
    const int32_t fade = std::max<int32_t>(1, n / 12);
    for (int32_t i = 0; i < n; ++i) {
        int32_t sum = 0;
        for (int32_t k = -2; k <= 2; ++k) sum += tmp[(i + k + n) % n];
        int32_t mv = sum / 5;
        // fading out over the points nearest the corners (the first and the middle one)
        const int32_t fromCorner = std::min({i, n - i, std::abs(i - n / 2)});
        if (fromCorner < fade) mv = mv * fromCorner / fade;
        // the inner outline only widens the opening: no colour is laid nearer the teeth than the points say,
        // and only where the points are plainly off (2 pixels and more): a pixel's
        // move would only take colour off the lips' rim at teeth well placed
        if (!lipsInside && mv > -32) mv = 0;
        move[i] = mv;
    }
}

// The inner outline widens the opening over what is no lip (teeth the
// fitted points lay on, the mouth's dark inside): where half or more of what
// the moves of the points nearby (a sixteenth of the outline either side)
// would take off the lips is plainly redder than the skin, those points keep
// their place. A glossy lower lip's broad highlight is paler and less red
// than the lip around it, and its lower edge was taken for the opening's:
// the whole band was left bare. Teeth are no redder than the skin. `band`
// holds per point the samples its move takes off and the red ones.
void KeepLipBands(int32_t n, const int32_t* band, int32_t* move)
{
    const int32_t reach = std::max<int32_t>(1, n / 16);
    int64_t taken = 0, red = 0;
    for (int32_t k = -reach; k <= reach; ++k) taken += band[2 * ((k + n) % n)], red += band[2 * ((k + n) % n) + 1];
    for (int32_t i = 0; i < n; ++i) {
        const bool lip = red * 2 >= taken && taken > 0;
        // the window moves on by one point
        const int32_t out = (i - reach + n) % n, in = (i + reach + 1) % n;
        taken += band[2 * in] - band[2 * out];
        red += band[2 * in + 1] - band[2 * out + 1];
        if (lip) move[i] = 0;
    }
}

// The upper lip's lines that took the pink edge of a pale lip's top (lineOk
// 4) keep it unless half as many lines and more found such an edge beaten by
// a plain colour edge nearer the lips (`band` -1 at 2 * i): there the lip's
// top was found by its colour, and the pink further out is lit skin above
// it, paler than the shade beyond (a smile's pale upper lip under a bright,
// pinkish skin: the colour was carried 1 to 3 px onto it). Lines that give
// the pink up take their outcome without it (`band` at 2 * i and 2 * i + 1:
// lineOk and move).
void KeepPinkTops(int32_t n, int32_t* lineOk, const int32_t* band, int32_t* move)
{
    int32_t taken = 0, beaten = 0;
    for (int32_t i = 0; i < n; ++i) {
        taken += lineOk[i] == 4;
        beaten += lineOk[i] != 4 && band[2 * i] == -1;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (lineOk[i] != 4) continue;
        if (beaten * 2 < taken) {
            lineOk[i] = 3;
        } else {
            lineOk[i] = band[2 * i];
            move[i] = band[2 * i + 1];
        }
    }
}

// How grey a pixel may be for its hue to count (its chroma's length, Cb and
// Cr from 128), and how much pinker (in degrees of hue) the lips' side of an
// edge is to be than the side beyond, on the mean of the lines about it.
constexpr int32_t kHueGrey = 6;
constexpr double kHueEdge = 3;

// A colour's hue in degrees: the angle of (Cb, Cr) from the Cr axis
// towards Cb (chroma centred on 0).
double HueDegrees(double cb, double cr)
{
    return std::atan2(cb, cr) * (180.0 / 3.14159265358979323846);
}

// A pale pink lower lip by an orange or tanned skin differs from it in hue
// more than in light or redness: on a blurred frame the change is a few
// degrees spread over several pixels, too faint for one line alone, so the
// lines of the lower lip (between the corners' fades) take a single edge
// that holds along the lip: the path through their samples, a sample's step
// at most from one line to the next, along which the lips' side (the `win`
// samples before the edge) is the pinkest against the side beyond (the
// `win` after), the nearer the fitted outline the likelier. Where that edge
// is plain along the lines about it (a twelfth of the outline either side,
// kHueEdge on their mean; a degree on the line itself) and nearer the lips
// than the line's own, and what the move takes off is of the skin's hue
// (no nearer the lips' than a third of the way from the skin beyond the
// line's own edge), the outline moves in to it: a lower lip whose fitted
// points lay on the chin (franck_04117, some 10 px below the lip) or whose
// corner ran out onto the orange skin beside it. A glossy lip's pale rim
// stays (pinker than the skin past it). Outward it moves nothing (a beard
// or stubble past the lip is less pink still). `lineOk` and `move` as
// FitOutline keeps them.
void FollowLowerLipHue(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QPOINT* P, int32_t n,
                       double turn, const int32_t* lineFirst, int32_t into, int32_t reach, int32_t win, int32_t* lineOk,
                       int32_t* move)
{
    const int32_t fade = std::max<int32_t>(1, n / 12), i0 = n / 2 + fade, i1 = n - fade;
    const int32_t lines = i1 - i0 + 1, span = into + reach + 1;  // samples k = -reach .. into, at k + reach
    if (lines < 3 || span < 2 * win + 1) return;
    // per line and sample: the hue (NaN: too grey, or not read), then per
    // line and edge (between samples k and k + 1): the contrast (NaN: a side
    // too grey), the path's best sum and its step back
    const int64_t cells = (int64_t)lines * span;
    Scratch buf(h, cells * (3 * (int64_t)sizeof(double) + (int64_t)sizeof(int32_t)) +
                       (int64_t)lines * (int64_t)sizeof(int32_t));
    if (!buf.p) return;
    double* hue = reinterpret_cast<double*>(buf.p);
    double* contrast = hue + cells;
    double* sum = contrast + cells;
    int32_t* back = reinterpret_cast<int32_t*>(sum + cells);
    int32_t* path = back + cells;
    const double nan = std::nan("");
    // each line reads the image alone and writes only its own rows: in bands of lines at once
    qthr::ForRowBands(pool, 0, lines, 16, [&](int32_t a0, int32_t a1) {
        for (int64_t j = (int64_t)a0 * span; j < (int64_t)a1 * span; ++j) hue[j] = contrast[j] = nan;
        for (int32_t a = a0; a < a1; ++a) {
            const int32_t i = i0 + a;
            double* u = hue + (int64_t)a * span + reach;  // u[k]
            double* c = contrast + (int64_t)a * span + reach;
            double nx, ny;
            if (!lineOk[i] || !OutlineNormal(P, n, i, turn, nx, ny)) continue;
            const double px = P[i].x / 32768.0, py = P[i].y / 32768.0;
            const int32_t first = std::max(lineFirst[i], -reach);
            bool inside = true;
            for (int32_t k = first; k <= into && inside; ++k) {
                const int32_t x = (int32_t)std::floor(px + k * nx), y = (int32_t)std::floor(py + k * ny);
                inside = x >= 0 && y >= 0 && x < img->i32Width && y < img->i32Height;
                if (!inside) break;
                const uint32_t q = qfm::PixelAt(img, x, y);
                const int32_t cb = (int32_t)((q >> 8) & 0xFF) - 128, cr = (int32_t)(q & 0xFF) - 128;
                u[k] = cb * cb + cr * cr < kHueGrey * kHueGrey ? nan : HueDegrees(cb, cr);
            }
            if (!inside) {
                for (int32_t k = -reach; k <= into; ++k) u[k] = nan;
                continue;
            }
            for (int32_t k = first + win - 1; k + win <= into; ++k) {
                double in = 0, out = 0;
                for (int32_t t = 0; t < win; ++t) in += u[k - t], out += u[k + 1 + t];
                c[k] = (in - out) / win;  // NaN when a side has a grey sample
            }
        }
    });
    // the path: each line's edge at most a sample from the previous line's
    for (int32_t a = 0; a < lines; ++a) {
        const double* c = contrast + (int64_t)a * span;
        double* s = sum + (int64_t)a * span;
        int32_t* b = back + (int64_t)a * span;
        for (int32_t j = 0; j < span; ++j) {
            const double here = (std::isnan(c[j]) ? 0.0 : c[j]) - 2.0 * std::fabs(j - reach + 0.5) / reach;
            double before = 0;
            b[j] = j;
            if (a > 0) {
                const double* p = s - span;
                before = p[j];
                if (j > 0 && p[j - 1] > before) before = p[j - 1], b[j] = j - 1;
                if (j + 1 < span && p[j + 1] > before) before = p[j + 1], b[j] = j + 1;
            }
            s[j] = before + here;
        }
    }
    {
        const double* s = sum + (int64_t)(lines - 1) * span;
        int32_t j = 0;
        for (int32_t t = 1; t < span; ++t)
            if (s[t] > s[j]) j = t;
        for (int32_t a = lines - 1; a >= 0; --a) {
            path[a] = j;
            j = back[(int64_t)a * span + j];
        }
    }
    auto along = [&](int32_t a) {
        const double v = contrast[(int64_t)a * span + path[a]];
        return std::isnan(v) ? 0.0 : v;
    };
    // Whether moving line a in to the edge between samples k and k + 1
    // takes off skin: pixels nearer the lips than its own edge, of the skin's
    // hue (no nearer the lips' than a third of the way from the skin beyond
    // that edge). False also where the move would take nothing off.
    auto TakesSkin = [&](int32_t a, int32_t k) {
        const int32_t i = i0 + a;
        const int32_t m = (int32_t)std::lround((k + 1.5) * 16);
        // the line's own edge: the sample it takes in last
        const int32_t own = lineOk[i] >= 3 ? (int32_t)std::floor(move[i] / 16.0 - 1.5) : 0;
        if (m >= (lineOk[i] >= 3 ? move[i] : 0) || own - k < win || k - win + 1 < -reach) return false;
        const double* u = hue + (int64_t)a * span + reach;
        double lip = 0, band = 0, skin = 0;
        int32_t bandN = 0, skinN = 0;
        for (int32_t t = 0; t < win; ++t) lip += u[k - t] / win;
        for (int32_t t = k + 1; t <= own; ++t)
            if (!std::isnan(u[t])) band += u[t], ++bandN;
        for (int32_t t = own + 1; t <= std::min(into, own + win); ++t)
            if (!std::isnan(u[t])) skin += u[t], ++skinN;
        if (bandN == 0 || std::isnan(lip)) return false;
        band /= bandN;
        return skinN == 0 || (band - skin / skinN) * 3 <= lip - skin / skinN;
    };
    const int32_t about = std::max<int32_t>(1, n / 12);
    // per line: 1 moved to the hue's edge, -1 kept by its own (what the move
    // would take off is of the lips' hue), 0 neither
    int32_t* took = reinterpret_cast<int32_t*>(sum);  // (room no longer needed)
    int32_t* wanted = took + lines;
    for (int32_t a = 0; a < lines; ++a) {
        took[a] = 0;
        const int32_t k = path[a] - reach;  // the edge between samples k and k + 1
        const double here = contrast[(int64_t)a * span + path[a]];
        if (std::isnan(here) || here < 1) continue;
        // a peak of the hue's fall, not the end of the line read (the lips
        // growing pinker on inwards: the lip's edge is no nearer than that)
        const double inner = path[a] > 0 ? contrast[(int64_t)a * span + path[a] - 1] : nan;
        if (std::isnan(inner) || inner > here) continue;
        double run = 0;
        int32_t runN = 0;
        for (int32_t t = std::max(0, a - about); t <= std::min(lines - 1, a + about); ++t, ++runN) run += along(t);
        if (run < kHueEdge * runN) continue;
        const int32_t m = (int32_t)std::lround((k + 1.5) * 16);
        if (!TakesSkin(a, k)) {
            took[a] = -1;
            continue;
        }
        took[a] = 1;
        wanted[a] = m;
    }
    // a line between lines that took the hue's edge (a 16th of the outline
    // away at most, either side) whose own path said nothing plain takes
    // the edge between theirs, when it lies nearer the lips than its own: a
    // line or two left out made a notch or a point in the lip's edge
    const int32_t gap = std::max<int32_t>(1, n / 16);
    for (int32_t a = 0; a < lines; ++a) {
        if (took[a] != 0) continue;
        int32_t before = 1, after = 1;
        while (before <= gap && a - before >= 0 && took[a - before] != 1) ++before;
        while (after <= gap && a + after < lines && took[a + after] != 1) ++after;
        if (before > gap || after > gap || a - before < 0 || a + after >= lines) continue;
        const int32_t i = i0 + a;
        const int32_t m = (wanted[a - before] * after + wanted[a + after] * before) / (before + after);
        if (TakesSkin(a, (int32_t)std::floor(m / 16.0 - 1.5))) move[i] = m, lineOk[i] = 5;
    }
    for (int32_t a = 0; a < lines; ++a)
        if (took[a] == 1) move[i0 + a] = wanted[a], lineOk[i0 + a] = 5;
}

// Each point moved along its normal by its move (1/16 pixel, towards the
// lips' side); the normals from the unmoved outline.
void ApplyMoves(QMEM_HANDLE h, QFM_POINTLIST& outline, const int32_t* move, double turn)
{
    const int32_t n = outline.i32Count;
    Scratch keepBuf(h, (int64_t)n * (int64_t)sizeof(QPOINT));
    if (!keepBuf.p) return;
    QPOINT* was = reinterpret_cast<QPOINT*>(keepBuf.p);
    std::memcpy(was, outline.pPoints, (size_t)n * sizeof(QPOINT));
    for (int32_t i = 0; i < n; ++i) {
        double nx, ny;
        if (!OutlineNormal(was, n, i, turn, nx, ny)) continue;
        const double d = move[i] / 16.0;
        outline.pPoints[i].x = was[i].x + (int32_t)std::lround(d * nx * 32768);
        outline.pPoints[i].y = was[i].y + (int32_t)std::lround(d * ny * 32768);
    }
}

// Redness in the dark says little (green against red in the sensor's
// noise): the lines count it in proportion to the light under a luma of 80.
// On a dim face (the skin beyond the outer outline, the median of the lines'
// last samples, under kDimSkin) dark lips lie under that too and read no
// redder than the skin (faceapi_sample5's child: the outline found no edge
// above points fitted on the upper lip's lower part, its top rows left
// bare): there the full count starts at half the skin's luma (16 at least).
// `tmp` holds n values.
constexpr int32_t kDimSkin = 96;

int32_t LinesLight(const QSVL_OFFSCREEN* img, const QPOINT* P, int32_t n, double turn, int32_t into, int32_t win,
                   int32_t* tmp)
{
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        double nx, ny;
        if (!OutlineNormal(P, n, i, turn, nx, ny)) continue;
        int32_t sum = 0, k = into - win + 1;
        for (; k <= into; ++k) {
            const int32_t x = (int32_t)std::floor(P[i].x / 32768.0 + k * nx),
                          y = (int32_t)std::floor(P[i].y / 32768.0 + k * ny);
            if (x < 0 || y < 0 || x >= img->i32Width || y >= img->i32Height) break;
            sum += (int32_t)(qfm::PixelAt(img, x, y) >> 16) & 0xFF;
        }
        if (k > into) tmp[m++] = sum / win;
    }
    if (m == 0) return 80;
    std::nth_element(tmp, tmp + m / 2, tmp + m);
    return tmp[m / 2] < kDimSkin ? std::max(16, tmp[m / 2] / 2) : 80;
}

// A lip outline moved onto the lips' own edge. The fitted points lie a few
// pixels off it: the outer ones inside a full lower lip (a bare rim left
// under the colour), up in a moustache over a thin upper lip, out on the
// cheek at a corner; the inner ones of an open smile on the teeth. Along the
// outline's normal at each of its points the pixels from `into` pixels on the
// side away from the lips to `reach` pixels on the lips' side (never into the
// polygon `stop` of n points, or, with `stopOutside`, never out of it) are
// split where their colour (chroma and redness) changes most: that is the
// edge, when the two sides differ plainly. The moves are smoothed along the
// outline and fade out towards the corners (its first and middle points),
// where the normal is no guide. `lipsInside`: the lips lie inside the curve
// (the outer outline) or outside it (the inner one). The curve is at 1/32768
// pixel. `skinRed` (of Common): the outer outline writes there the redness
// of the skin beyond the lips, the inner one reads it (negative: not known).
// The fit's steps are apart so that two outlines' passes over their lines
// run in the same bands (FitOutlines).
struct OutlineFit {
    OutlineFit(QMEM_HANDLE hm, QTHR_POOL* pl, const QSVL_OFFSCREEN* im, bool inside, const QPOINT* stopAt,
               int32_t stops, bool outside, int32_t in, int32_t r, QFM_POINTLIST& line)
        : h(hm), pool(pl), img(im), lipsInside(inside), stop(stopAt), stopCount(stops), stopOutside(outside), into(in),
          reach(r), outline(line), n(line.i32Count),
          span(in + in / 2 + r + 1),  // the longest line: a pale upper lip's (below)
          // The lines are read in bands of points at once: a line reads the
          // image alone and writes only its own point's entries, its samples in
          // room of its band's own, so the moves are those of one line after
          // the other.
          bands(qthr::RowBandCount(pl, n, 12)),
          buf(hm, n < 16 || r < 2 ? 0
                                  : (int64_t)n * 11 * (int64_t)sizeof(int32_t) +
                                        (int64_t)bands * span * 5 * (int64_t)sizeof(int32_t))
    {
        if (!buf.p) return;
        move = reinterpret_cast<int32_t*>(buf.p);  // per point: the move towards the lips' side in 1/16 pixel
        smooth = move + n;
        lineRef = smooth + n;  // per point: the lip's colour on its line (3) and the redness beyond (1)
        // per point: its line was read (1), found no edge on skin (2), an edge (3), a pale upper lip's pink top (4),
        // the lower lip's hue edge (5: no guide for the lines about it)
        lineOk = lineRef + 4 * n;
        band = lineOk + n;         // per point (inner outline): the samples its move takes off the lips (2 * i), and
                                   // how many of them are as red as lip (2 * i + 1)
        lineFirst = band + 2 * n;  // per point: the first sample of its line (read in the first pass)
        cap = lineFirst + n;       // per point: the furthest move out past a dim band under the lower lip
        // each band's room: the profile's features, 3 a sample, then room for a channel and the luma
        room = cap + n;
        P = outline.pPoints;
        turn = OutlineTurn(P, n, lipsInside);
        win = std::clamp(reach / 3, 2, 6);
        // (the skin lies in shade under a lower lip: the lighter count is the upper lip's lines' alone)
        light = lipsInside ? LinesLight(img, P, n, turn, into, win, smooth) : 80;
        ok = true;
    }
    OutlineFit(const OutlineFit&) = delete;
    OutlineFit& operator=(const OutlineFit&) = delete;

    // Two passes over the lines: the first reads the lip's colour on each,
    // the second finds the edges. Where a line's lips' side is mostly a
    // highlight (the bright, pale band on a full lower lip) its colour is no
    // redder than the skin beyond (less than half as much redder than it as
    // the lips are along the outline): the lip's colour along the whole
    // outline stands for it, else the highlight's lower edge would be taken
    // for the lip's and the red rim under it left bare.
    // The first pass over the lines [i0, i1) of band b.
    void FirstLines(int32_t b, int32_t i0, int32_t i1)
    {
        int32_t* f;
        OutlineLines L = Reader(b, f);
        for (int32_t i = i0; i < i1; ++i) {
            L.light = i < n / 2 ? light : 80;
            move[i] = 0;
            lineOk[i] = 0;
            double nx, ny;
            LineProfile line;
            if (!OutlineNormal(P, n, i, turn, nx, ny) ||
                !ReadLine(L, P[i].x / 32768.0, P[i].y / 32768.0, nx, ny, win, f, line))
                continue;
            for (int c = 0; c < 3; ++c) lineRef[4 * i + c] = (int32_t)line.ref[c];
            lineRef[4 * i + 3] = (int32_t)std::lround(line.far);
            lineOk[i] = 1;
            lineFirst[i] = line.first;
        }
    }

    // The lip's colour along the whole outline, after the first pass: false
    // when there is none (the outline stays).
    bool Common(int32_t* skinRed)
    {
        if (!CommonLipColour(lineRef, lineOk, n, smooth, common, commonLift)) return false;
        // what the inner outline takes off the lips counts as lip when plainly
        // redder than the skin (an eighth of the way to the lips' redness)
        if (lipsInside) *skinRed = (int32_t)std::lround(common[2] - commonLift);
        lipRed = *skinRed < 0 ? INT32_MAX : *skinRed + std::max(0, (int32_t)common[2] - *skinRed) / 8;
        return true;
    }

    // The second pass over the lines [i0, i1) of band b.
    void SecondLines(int32_t b, int32_t i0, int32_t i1)
    {
        int32_t* f;
        OutlineLines L = Reader(b, f);
        for (int32_t i = i0; i < i1; ++i) {
            L.light = i < n / 2 ? light : 80;
            move[i] = 0;
            cap[i] = INT32_MAX;
            band[2 * i] = band[2 * i + 1] = 0;
            if (!lineOk[i]) continue;
            double nx, ny;
            if (!OutlineNormal(P, n, i, turn, nx, ny)) continue;
            // on skin: the lips' side of the line no redder than what lies
            // beyond, plus a quarter of how much redder the lips are along the
            // outline, and less red than the lips by that quarter (a line whose
            // two sides are both lip lies inside a full lip: its edge is out past
            // its reach)
            const bool onSkin = lipsInside && commonLift > 0 &&
                                lineRef[4 * i + 2] - lineRef[4 * i + 3] < commonLift / 4 &&
                                lineRef[4 * i + 2] < common[2] - commonLift / 4;
            LineProfile line;
            if (!ReadLine(L, P[i].x / 32768.0, P[i].y / 32768.0, nx, ny, win, f, line, &lineFirst[i])) continue;
            const bool pale = lipsInside && commonLift > 0 && line.ref[2] - line.far < commonLift / 2;
            if (pale)
                for (int c = 0; c < 3; ++c) line.ref[c] = common[c];
            line.paleUpper = pale && i < n / 2;
            line.lower = lipsInside && i > n / 2;
            if (lipsInside && commonLift > 0) line.shadeRed = line.far + commonLift / 2;
            int32_t split = 0;
            double diff = 0;
            int32_t dimSplit = -1;
            double best = FindLineEdge(L, f, line, win, split, diff, &dimSplit);
            // (no further in than the fitted outline: this only stops a move out)
            cap[i] = dimSplit < 0 ? INT32_MAX : std::max(0, (int32_t)std::lround((line.first + dimSplit + 1.5) * 16));
            // A pale upper lip's top edge by its pink (its fitted points lay
            // some 5 px inside it, the glossy band along its top left bare),
            // the line read out half as far again for the skin beyond: such
            // an edge past the one found moves the outline out to it (the
            // line's outcome without it kept in `band`, below), unless a
            // plain colour edge nearer the lips is a step more than twice as
            // large (the line marked so in `band`: -1).
            bool pink = false;
            OutlineLines top = L;
            top.into = into + into / 2;
            LineProfile topLine;
            if (pale && i < n / 2 &&
                ReadLine(top, P[i].x / 32768.0, P[i].y / 32768.0, nx, ny, win, f, topLine, &lineFirst[i])) {
                int32_t topSplit = 0;
                double step2 = 0;
                const double pinkBest = FindPinkTop(top, f, topLine, win, into, topSplit, step2);
                const bool plain = best >= 0 && diff >= kPlainEdge;
                if (pinkBest >= 0 && (!plain || (topSplit > split && 4 * step2 >= diff))) {
                    band[2 * i] = plain ? 3 : 1;
                    band[2 * i + 1] =
                        plain ? std::min<int32_t>((int32_t)std::lround((line.first + split + 1.5) * 16), 0) : 0;
                    best = pinkBest, split = topSplit, diff = kPlainEdge, pink = true;
                } else if (pinkBest >= 0 && topSplit > split) {
                    band[2 * i] = -1;
                }
            }
            // plainly different sides: 8 levels and more apart; a line on skin
            // without such an edge takes its neighbours' moves (below)
            if (best < 0 || diff < kPlainEdge) {
                if (onSkin && i > n / 2) lineOk[i] = 2;
                continue;
            }
            lineOk[i] = pink ? 4 : 3;
            // the edge lies between samples split and split + 1; on the outer
            // outline the pixel across it, part lip, is taken in (the soft edge
            // then reaches the edge), beside teeth it is not
            move[i] = (int32_t)std::lround((line.first + split + (lipsInside ? 1.5 : 0.5)) * 16);
            // a pale line of the upper lip is no bare rim under a highlight but
            // mostly the teeth of an open smile under a thin lip: it finds no lip
            // to follow and moves the outline no further out (the edge of a red
            // patch of skin above the lip beyond it was taken for the lip's)
            if (pale && i < n / 2 && !pink) move[i] = std::min(move[i], 0);
            // (the sample next to the edge is half lip, half what lies beyond)
            if (!lipsInside)
                for (int32_t k = split + 2; k <= -line.first; ++k) {
                    ++band[2 * i];
                    band[2 * i + 1] += f[3 * k + 2] > lipRed;
                }
        }
    }

    // The moves kept, smoothed and laid on the outline.
    void Finish()
    {
        if (!lipsInside) KeepLipBands(n, band, move);
        if (lipsInside) KeepPinkTops(n, lineOk, band, move);
        if (lipsInside) FollowLowerLipHue(h, pool, img, P, n, turn, lineFirst, into, reach, win, lineOk, move);
        // (after the hue's edge, which reads the skin beyond each line's own edge)
        for (int32_t i = 0; i < n; ++i)
            if (lineOk[i] == 3) move[i] = std::min(move[i], cap[i]);
        if (lipsInside) MoveLinesPastReach(lineOk, n, std::max(into * 8, 64), move, smooth);
        MoveSkinLines(lineOk, n, move, smooth);
        SmoothMoves(n, lipsInside, move, smooth);
        ApplyMoves(h, outline, move, turn);
    }

    // The line reader of band b, with its room's features in f.
    OutlineLines Reader(int32_t b, int32_t*& f) const
    {
        f = room + (int64_t)b * 5 * span;
        return OutlineLines{img, stop, stopCount, stopOutside, into, reach, lipsInside, f + 4 * span};
    }

    QMEM_HANDLE h;
    QTHR_POOL* pool;
    const QSVL_OFFSCREEN* img;
    bool lipsInside;
    const QPOINT* stop;
    int32_t stopCount;
    bool stopOutside;
    int32_t into, reach;
    QFM_POINTLIST& outline;
    int32_t n, span, bands;
    Scratch buf;
    bool ok = false;  // the lines can be read (else the outline stays)
    int32_t *move = nullptr, *smooth = nullptr, *lineRef = nullptr, *lineOk = nullptr, *band = nullptr,
            *lineFirst = nullptr, *cap = nullptr, *room = nullptr;
    const QPOINT* P = nullptr;
    double turn = 0;
    int32_t win = 0, light = 80;
    double common[3] = {0, 0, 0}, commonLift = 0;
    int32_t lipRed = INT32_MAX;
};

// The outer outline (lips inside) and the inner one fitted: each pass over
// their lines runs both outlines' bands in one job (the inner outline's
// lines read no more of the outer's than the skin's redness, known after
// the outer's first pass), so the runners wait twice, not four times.
// `skinRed` as for the outlines' fits.
void FitOutlines(QTHR_POOL* pool, OutlineFit& outer, OutlineFit& inner, int32_t* skinRed)
{
    // pass(fit, band, first line, end) over both fits' bands, one task each
    auto lines = [&](auto pass) {
        const int32_t first = outer.ok ? outer.bands : 0, count = first + (inner.ok ? inner.bands : 0);
        qthr::ForNumberedBands(pool, 0, count, count, [&](int32_t k, int32_t, int32_t) {
            OutlineFit& f = k < first ? outer : inner;
            const int32_t b = k < first ? k : k - first;
            pass(f, b, (int32_t)((int64_t)f.n * b / f.bands), (int32_t)((int64_t)f.n * (b + 1) / f.bands));
        });
    };
    lines([](OutlineFit& f, int32_t b, int32_t i0, int32_t i1) { f.FirstLines(b, i0, i1); });
    outer.ok = outer.ok && outer.Common(skinRed);
    inner.ok = inner.ok && inner.Common(skinRed);
    lines([](OutlineFit& f, int32_t b, int32_t i0, int32_t i1) { f.SecondLines(b, i0, i1); });
    if (outer.ok) outer.Finish();
    if (inner.ok) inner.Finish();
}

// The skin read above an upper lip is smooth: its lumas this close together.
constexpr int32_t kSmoothSkinAbove = 24;

// How much pinker than the skin around the lips (degrees of hue) a pixel the
// rim's fade took colour off is to count as lip.
constexpr double kPinkerRim = 4;

// The rim's fade reaches a pixel plainly pinker than the skin (`pink`, mw a
// row) only from outside, through pixels further out (of a lower `depth`,
// mw a row) faded as much or more: each such pixel keeps at least the least
// value of its four neighbours further out than it (0 outside the mask),
// never more than it had before the fade (`was`, mw a row). A light pink
// band of a lower lip inside its redder edge, as little red as an orange
// skin, is no skin the outline overran: faded, it showed as a streak of
// weaker colour along the lip's rim (cage2_crop). Teeth and skin (greyer, or
// of the skin's hue) keep the fade. `order` is room for mw * mh indices.
void KeepFadeToTheOutside(const uint8_t* was, const uint8_t* pink, const uint8_t* depth, int32_t* order, int32_t mw,
                          int32_t mh, QFM_MASK& m)
{
    // the faded pink pixels from the outermost in: counted by depth, then
    // placed (the others take no part)
    int32_t start[257] = {};
    const int32_t n = mw * mh;
    for (int32_t j = 0; j < n; ++j)
        if (pink[j]) ++start[depth[j] + 1];
    for (int32_t d = 0; d < 256; ++d) start[d + 1] += start[d];
    const int32_t pinks = start[256];
    for (int32_t j = 0; j < n; ++j)
        if (pink[j]) order[start[depth[j]]++] = j;
    for (int32_t t = 0; t < pinks; ++t) {
        const int32_t j = order[t];
        const int32_t x = j % mw, y = j / mw, d = depth[j];
        uint8_t& v = m.pu8Data[(int64_t)y * m.i32Pitch + x];
        int32_t least = 256;
        auto from = [&](int32_t nx, int32_t ny) {
            if (nx < 0 || ny < 0 || nx >= mw || ny >= mh) {
                least = 0;
                return;
            }
            if (depth[(int64_t)ny * mw + nx] < d)
                least = std::min<int32_t>(least, m.pu8Data[(int64_t)ny * m.i32Pitch + nx]);
        };
        from(x - 1, y), from(x + 1, y), from(x, y - 1), from(x, y + 1);
        if (least <= v || least > 255) continue;
        v = (uint8_t)std::min<int32_t>(least, was[j]);
    }
}

// Per column of `c` (cw of them) in `above`: the outline's top row, then
// the skin's luma and redness a few rows above it (the mean of a 5 x 4 box,
// rows 4 to 7 above the top); -1 as the top where the column has no top or
// the skin there is no smooth skin (a moustache's hair, an image edge).
void SkinAboveTheUpperLip(const QSVL_OFFSCREEN* img, const QFM_MASK& whole, const QRECT& c, int32_t* above)
{
    const int32_t cw = c.right - c.left;
    for (int32_t i = 0; i < cw; ++i) above[i] = -1;
    const int32_t y0 = std::max(whole.rcMask.top, 0), y1 = std::min(whole.rcMask.bottom, img->i32Height);
    int32_t left = cw;
    for (int32_t y = y0; y < y1 && left > 0; ++y) {
        const MaskRow inWhole(whole, y, c.left, c.right);
        for (int32_t x = c.left; x < c.right; ++x)
            if (above[x - c.left] < 0 && inWhole.Covers(x)) above[x - c.left] = y, --left;
    }
    int32_t *lum = above + cw, *red = above + 2 * cw;
    for (int32_t i = 0; i < cw; ++i) {
        const int32_t top = above[i], x = c.left + i;
        if (top - 7 < 0 || x - 2 < 0 || x + 2 >= img->i32Width) {
            above[i] = -1;
            continue;
        }
        int32_t sumY = 0, sumR = 0, lo = 255, hi = 0;
        for (int32_t y = top - 7; y <= top - 4; ++y) {
            const ImageRow row(img, y);
            for (int32_t u = x - 2; u <= x + 2; ++u) {
                const int32_t l = (int32_t)((row[u] >> 16) & 0xFF);
                sumY += l, sumR += qfm::RednessOf(row[u]);
                lo = std::min(lo, l), hi = std::max(hi, l);
            }
        }
        lum[i] = sumY / 20, red[i] = sumR / 20;
        // hair or a crease: rough; a dark moustache: dim
        if (hi - lo > kSmoothSkinAbove || lum[i] < 96) above[i] = -1;
    }
}

// A faded pixel of the upper lip's rim (within `window` rows of the outline's
// top in its column) keeps colour where it is about as red as the skin a few
// rows above the outline and plainly darker than that skin, no grey and not
// as dark as hair, and darker than a blend of that skin and the lips (`d`
// redder than the skin, of mean luma `lipY`) as red would be: the pale band
// along the top of a pale upper lip (the pixels just past the outline are
// that band too, so the skin is read further out; bieber_small). Returns
// the share of colour to keep (0 to 255).
int32_t DarkUpperRim(const int32_t* above, int32_t cw, int32_t i, int32_t y, int32_t window, int32_t d, int32_t lipY,
                     int32_t red, int32_t lum, bool coloured)
{
    const int32_t top = above[i];
    if (top < 0 || y - top > window || !coloured) return 0;
    const int32_t skinY = above[cw + i], skinRed = above[2 * cw + i];
    if (red < skinRed - 2 || 3 * lum < 2 * skinY) return 0;
    // on the outline's first two rows: what a pixel part lip, part that skin
    // would be darker (the soft edge of a lip darker than the skin is no
    // band: it keeps its fade)
    const int32_t blend = y - top > 1 ? 0 : std::max(0, red - skinRed) * std::max(0, skinY - lipY) / std::max(d, 1);
    const int32_t dark = skinY - lum - blend;
    return dark <= 8 ? 0 : dark >= 16 ? 255 : (dark - 8) * 255 / 8;
}

// Fitted outlines of thin lips can overrun them by a pixel or two onto the
// skin: where the lips are plainly redder than the skin around them, the
// mask's rim (within about window / 2 of its edge) fades out over pixels no
// redder than that skin (teeth too). The lips' body keeps all its colour, so
// highlights and glitter on the lips are painted as before. `whole` is the
// outer outline without the opening (same frame or larger), `cover` the share
// of each pixel inside the outline (m's frame).
void FollowLipColour(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK& whole, int32_t window,
                     int32_t lipHeight, const BoxPixels& px, const QFM_MASK& cover, QFM_MASK& m)
{
    const int32_t mw = m.rcMask.right - m.rcMask.left, mh = m.rcMask.bottom - m.rcMask.top;
    if (mw <= window || mh <= window) return;
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QRECT c;
    QFM_IntersectRect(&c, &m.rcMask, &inside);
    const BoxPixels* held = px.For(c);
    struct Sums {
        int64_t skinSum, skinN, lipSum, lipN, skinCb, skinCr, lipY;
    } sums{};
    SumRowBands(
        pool, c.top, c.bottom, 16, sums,
        [&](int32_t rowTop, int32_t rowBottom, Sums& part) {
            Sums t{};  // kept apart from the planes' bytes, which the stores could otherwise alias
            for (int32_t y = rowTop; y < rowBottom; ++y) {
                const ImageRow row(img, y);
                const MaskRow inWhole(whole, y, c.left, c.right);
                const uint8_t* mRow = &At(m, c.left, y);
                const uint8_t* red = held ? held->red + held->Row(y) : nullptr;
                for (int32_t x = c.left; x < c.right; ++x) {
                    if (mRow[x - c.left] == 255) {
                        t.lipSum += red ? red[x - c.left] : qfm::RednessOf(row[x]);
                        t.lipY += (row[x] >> 16) & 0xFF;
                        ++t.lipN;
                    } else if (!inWhole.Covers(x)) {
                        const uint32_t q = row[x];
                        t.skinSum += red ? red[x - c.left] : qfm::RednessOf(q);
                        t.skinCb += (int32_t)((q >> 8) & 0xFF) - 128, t.skinCr += (int32_t)(q & 0xFF) - 128;
                        ++t.skinN;
                    }
                }
            }
            part = t;
        },
        [](Sums& t, const Sums& part) {
            t.skinSum += part.skinSum, t.skinN += part.skinN, t.lipSum += part.lipSum, t.lipN += part.lipN;
            t.skinCb += part.skinCb, t.skinCr += part.skinCr, t.lipY += part.lipY;
        });
    if (sums.lipN == 0 || sums.skinN == 0) return;
    const int32_t skin = (int32_t)(sums.skinSum / sums.skinN), d = (int32_t)(sums.lipSum / sums.lipN) - skin;
    if (d < 30) return;  // lips not plainly redder than the skin: the outline alone
    // depth: the mask within the outline's share of each pixel (`cover`, same
    // frame), box-averaged; 255 only window / 2 and more inside it (made
    // after the sums, which read neither: a rim left as it is needs none)
    Scratch depthBuf(h, (int64_t)mw * mh);
    if (!depthBuf.p) return;
    uint8_t* depth = depthBuf.bytes();
    qthr::ForRowBands(pool, 0, mh, 16, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            const uint8_t* v = m.pu8Data + (int64_t)y * m.i32Pitch;
            const uint8_t* share = cover.pu8Data + (int64_t)y * cover.i32Pitch;
            uint8_t* d = depth + (int64_t)y * mw;
            for (int32_t x = 0; x < mw; ++x) d[x] = (uint8_t)((v[x] * share[x] + 127) / 255);
        }
    });
    if (BoxMean(pool, h, depth, mw, 16, depth, mw, 16, mw, mh, window) != 0) return;
    // No redder than skin + d/8: nothing; from skin + 5d/8 on: all. On lips
    // under 32 px high, whose edge in the photo is a pixel or two wide, the
    // ramp widens (to the whole lead at 16 px and under), so that a pixel
    // part lip and part skin takes its share of the colour, not all or
    // nothing: a ramp that steep moves the edge to whole pixels.
    const int32_t from = skin + d / 8, span = lipHeight >= 32 ? d / 2 : std::min(d, d * 16 / std::max(lipHeight, 1));
    // the skin's hue (degrees of Cb against Cr): a faded pixel plainly pinker is lip
    const double skinHue = HueDegrees((double)sums.skinCb, (double)sums.skinCr);
    Scratch keepBuf(h, (int64_t)mw * mh * (2 + (int64_t)sizeof(int32_t)));
    if (!keepBuf.p) return;
    // the order of the outward pass first, where the scratch's alignment holds for its indices
    int32_t* order = reinterpret_cast<int32_t*>(keepBuf.bytes());
    uint8_t* was = keepBuf.bytes() + (int64_t)mw * mh * (int64_t)sizeof(int32_t);  // the mask before the fade
    uint8_t* pink = was + (int64_t)mw * mh;  // per faded pixel: plainly pinker than the skin
    qthr::ForRowBands(pool, 0, mh, 16, [&](int32_t rowTop, int32_t rowBottom) {
        std::memset(pink + (int64_t)rowTop * mw, 0, (size_t)mw * (rowBottom - rowTop));
        for (int32_t y = rowTop; y < rowBottom; ++y)
            std::memcpy(was + (int64_t)y * mw, m.pu8Data + (int64_t)y * m.i32Pitch, (size_t)mw);
    });
    const int32_t cw = c.right - c.left, lipY = (int32_t)(sums.lipY / sums.lipN);
    Scratch aboveBuf(h, (int64_t)cw * 3 * (int64_t)sizeof(int32_t));
    if (!aboveBuf.p) return;
    int32_t* above = reinterpret_cast<int32_t*>(aboveBuf.bytes());
    SkinAboveTheUpperLip(img, whole, c, above);
    qthr::ForRowBands(pool, c.top, c.bottom, 16, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            const ImageRow row(img, y);
            uint8_t* mRow = &At(m, c.left, y);
            const uint8_t* dRow = depth + (int64_t)(y - m.rcMask.top) * mw + (c.left - m.rcMask.left);
            const uint8_t* red = held ? held->red + held->Row(y) : nullptr;
            for (int32_t x = c.left; x < c.right; ++x) {
                uint8_t& v = mRow[x - c.left];
                if (v == 0) continue;
                // inside: from half depth (the edge) to full depth, the colour test counts less and less
                const int32_t q = (dRow[x - c.left] - 128) * 2;
                if (q >= 255) continue;
                const int32_t t = (red ? red[x - c.left] : qfm::RednessOf(row[x])) - from;
                int32_t a = t <= 0 ? 0 : (t >= span ? 255 : t * 255 / span);
                if (q > a) a = q;
                if (a >= 255) continue;
                const uint32_t p = row[x];
                const int32_t cb = (int32_t)((p >> 8) & 0xFF) - 128, cr = (int32_t)(p & 0xFF) - 128;
                a = std::max(a, DarkUpperRim(above, cw, x - c.left, y, window, d, lipY,
                                             red ? red[x - c.left] : qfm::RednessOf(p), (int32_t)((p >> 16) & 0xFF),
                                             cb * cb + cr * cr >= kHueGrey * kHueGrey));
                if (a >= 255) continue;
                v = (uint8_t)(v * a / 255);
                pink[(int64_t)(y - m.rcMask.top) * mw + (x - m.rcMask.left)] =
                    cb * cb + cr * cr >= kHueGrey * kHueGrey && HueDegrees(cb, cr) >= skinHue + kPinkerRim;
            }
        }
    });
    KeepFadeToTheOutside(was, pink, depth, order, mw, mh, m);
}

// The box of the lip mask (clipped to the image) as the teeth guard reads it:
// per pixel its luma, redness (255 - green/red) and kind (0: skin around the
// lips, 1: in the outline; then 2: teeth-like, 4: as little red but darker,
// 3 and 5: taken), and what the skin and the lips give to measure teeth by.
struct MouthPixels {
    QRECT c;
    int32_t cw, ch;
    int64_t n;
    uint8_t* lum;
    uint8_t* red;
    uint8_t* kind;
    int32_t skinY;      // the skin's mean luma around the lips
    int32_t skinRed;    // the skin's redness (its brighter half)
    int32_t limit;      // teeth are less red than this
    int32_t light;      // teeth are no darker than this (luma)
    int32_t radius;     // of the mean each pixel was read through (0 on a lit mouth)
    int32_t lipLimit;   // less red than the lips' reddest quarter (teeth's edges on a dark mouth)
    int32_t openLimit;  // in the opening between the inner curves teeth are less red than this
    int32_t openLight;  // and no darker than this (luma)
    int32_t openReach;  // rows above the opening that such teeth may go on into
    int64_t inMask;     // pixels of the mask
    int64_t Index(int32_t x, int32_t y) const { return (int64_t)(y - c.top) * cw + (x - c.left); }
};

// On a lit mouth the pixels of a patch taken for teeth keep their kinds 3,
// 5 and 7 (teeth-like, their shade, shaded upper teeth) until they are
// cleared; those of a patch that is no teeth get this kind.
constexpr uint8_t kNoTeethKind = 11;
inline bool IsTeethKind(uint8_t k)
{
    return k == 3 || k == 5 || k == 7;
}

// Skin around the mouth darker than this (luma) is read through a small mean.
constexpr int32_t kDarkMouth = 64;

// The luma and redness of the pixel at (x, y), or of the mean colour of the
// (2 * radius + 1)-square around it (clipped to the image).
void ReadPixel(const QSVL_OFFSCREEN* img, int32_t x, int32_t y, int32_t radius, uint8_t* lum, uint8_t* red)
{
    if (radius == 0) {
        const uint32_t q = qfm::PixelAt(img, x, y);
        *lum = (uint8_t)((q >> 16) & 0xFF);
        *red = (uint8_t)std::clamp(qfm::RednessOf(q), 0, 255);
        return;
    }
    int32_t sumY = 0, sumR = 0, sumG = 0, n = 0;
    for (int32_t v = std::max(0, y - radius); v <= std::min(img->i32Height - 1, y + radius); ++v)
        for (int32_t u = std::max(0, x - radius); u <= std::min(img->i32Width - 1, x + radius); ++u) {
            const uint32_t q = qfm::PixelAt(img, u, v);
            const uint32_t rgb = QFM_PixelYCbCrToRGB(q & 0xFFFFFF);
            sumY += (int32_t)((q >> 16) & 0xFF);
            sumR += (int32_t)((rgb >> 16) & 0xFF);
            sumG += (int32_t)((rgb >> 8) & 0xFF);
            ++n;
        }
    *lum = (uint8_t)((sumY + n / 2) / n);
    *red = (uint8_t)(sumG < sumR ? 255 - (int32_t)(((int64_t)sumG << 8) / sumR) : 0);
}

// Reads the box (`p`'s rectangle and planes set) into `p`, each pixel as the
// mean of the (2 * radius + 1)-square around it, in bands of rows on the
// pool's workers; false when there is no skin around the lips or no mask to
// measure.
bool ReadMouth(QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK& whole, QFM_MASK& m, int32_t radius,
               const BoxPixels& px, MouthPixels* p)
{
    const BoxPixels* held = radius == 0 ? px.For(p->c) : nullptr;
    // What a band of rows adds up (whole numbers: the same totals in any
    // order): the skin round the lips counted and its redness summed by luma
    // level, so that its brighter half is read from the same pass once its
    // mean luma is known.
    struct Sums {
        int64_t inMask, lipY, hist[256], skinN[256], skinRed[256];
    } sums{};
    SumRowBands(
        pool, p->c.top, p->c.bottom, 16, sums,
        [&](int32_t rowTop, int32_t rowBottom, Sums& part) {
            Sums t{};  // kept apart from the planes' bytes, which the stores could otherwise alias
            static const GreenRedTable quotient;
            for (int32_t y = rowTop; y < rowBottom; ++y) {
                const ImageRow row(img, y);
                const MaskRow inWhole(whole, y, p->c.left, p->c.right);
                const uint8_t* mRow = &At(m, p->c.left, y);
                if (held) {
                    std::memcpy(p->lum + p->Index(p->c.left, y), held->lum + held->Row(y), (size_t)p->cw);
                    std::memcpy(p->red + p->Index(p->c.left, y), held->red + held->Row(y), (size_t)p->cw);
                }
                inWhole.CoversInto(p->kind + p->Index(p->c.left, y), p->c.left, p->c.right);
                for (int32_t x = p->c.left; x < p->c.right; ++x) {
                    const int64_t i = p->Index(x, y);
                    if (held) {                // (copied above)
                    } else if (radius == 0) {  // ReadPixel's single pixel
                        const uint32_t q = row[x];
                        int32_t v[3];
                        YccToRgb((int32_t)(q >> 16) & 0xFF, ChromaOf((q >> 8) & 0xFF, q & 0xFF), v);
                        p->lum[i] = (uint8_t)(q >> 16);
                        p->red[i] = (uint8_t)(255 - quotient.q[v[1]][v[0]]);
                    } else {
                        ReadPixel(img, x, y, radius, &p->lum[i], &p->red[i]);
                    }
                    if (mRow[x - p->c.left] != 0) {
                        ++t.inMask;
                        ++t.hist[p->red[i]];
                        t.lipY += p->lum[i];
                    } else if (!p->kind[i]) {
                        t.skinRed[p->lum[i]] += p->red[i];
                        ++t.skinN[p->lum[i]];
                    }
                }
            }
            part = t;
        },
        [](Sums& t, const Sums& part) {
            t.inMask += part.inMask, t.lipY += part.lipY;
            for (int32_t k = 0; k < 256; ++k)
                t.hist[k] += part.hist[k], t.skinN[k] += part.skinN[k], t.skinRed[k] += part.skinRed[k];
        });
    int64_t skinY = 0, skinRed = 0, skinN = 0;
    for (int32_t k = 0; k < 256; ++k) skinY += k * sums.skinN[k], skinRed += sums.skinRed[k], skinN += sums.skinN[k];
    const int64_t* hist = sums.hist;
    p->inMask = sums.inMask;
    if (skinN == 0 || p->inMask == 0) return false;
    p->skinY = (int32_t)(skinY / skinN);
    // The skin's redness from the brighter half of that ring: a moustache or
    // the shadow under the lip is brown, no skin to measure teeth against (it
    // made a pale lower lip look like teeth).
    p->skinRed = (int32_t)(skinRed / skinN);
    // (the skin's pixels no darker than its mean, from the sums by luma level)
    int64_t brightRed = 0, brightN = 0;
    for (int32_t k = p->skinY; k < 256; ++k) brightRed += sums.skinRed[k], brightN += sums.skinN[k];
    if (brightN > 0) p->skinRed = (int32_t)(brightRed / brightN);
    // the lips' reddest quarter
    int32_t lipRed = 255;
    for (int64_t above = 0; lipRed > 0 && (above += hist[lipRed]) * 4 < p->inMask;) --lipRed;
    p->limit = std::min(p->skinRed - 12, lipRed - 25);
    p->light = p->skinY;
    p->radius = radius;
    p->lipLimit = lipRed - 25;
    const int64_t lipY = sums.lipY / p->inMask;
    // Between the inner curves, where nothing of the lips should lie, teeth
    // in the shade of the lips or yellowish are hardly redder than the skin
    // and little darker than the mask's mean (the skin's luma when that is
    // darker): a glossy lip's highlight keeps more of the lip's red. A
    // compressed video frame's soft colour leaves them up to 12 levels
    // redder than the skin and darker than the lips' mean (its teeth were
    // taken for lip, the mouth for a shut one, and coloured).
    p->openLimit = std::min(p->skinRed + 12, lipRed - 16);
    p->openLight = (lipY < p->skinY ? (int32_t)lipY : p->skinY) - 12;
    if (radius > 0) {
        // a dark mouth: teeth are plainly lighter than the lips, half way or
        // more from the lips' mean luma to the skin's (noise and shade leave
        // many of them a little darker than the skin)
        if (lipY < p->skinY) p->light = (int32_t)(lipY + p->skinY + 1) / 2;
        // and, their redness blurred with the lips' at their edges, as red as
        // the skin at most
        p->limit = std::min(p->skinRed, lipRed - 25);
    }
    return true;
}

// Pixels in the outline far less red than the lips and the skin: teeth-like
// (kind 2) when no darker than `light` (the skin's luma on a lit face), in the mouth's shadow (kind 4) when
// at least half as light. In the opening between the inner curves (`opening`:
// per column of the box their top rows, then their bottom rows) shaded or
// yellowish teeth are teeth-like too (`openLimit`, `openLight`); of that
// colour within `openReach` rows above the opening they may be the upper
// teeth over inner points fitted on them (kind 6). Lighter than the skin and
// plainly less red than the lips in the opening: bright teeth blurred with
// the lips (kind 9). On a lit mouth, outside the opening, lighter than the
// skin by 8, 40 levels of redness under the lips' reddest quarter and no more
// than 16 over the least red teeth-like pixel of the opening in its column
// (or any, where that holds none), with the lips' red above and below it in
// the column, the nearer of them on the far side from the opening within
// twice the opening's height and 2 rows: teeth the inner curve cut off,
// their tint too red for the skin's test where the light falls unevenly
// (kind 4: taken only with teeth found next to them). `lips` holds six rows
// of the box.
void MarkTeethLike(QTHR_POOL* pool, MouthPixels& p, const int32_t* opening, int32_t* lips)
{
    // Per column the first and the last row of the lips' red in the outline
    // (no less red than `lipLimit`), the nearest such rows above and below
    // the opening, and the least red of the teeth-like pixels in the opening
    // (256 where it holds none); columns the inner curves do not pass get no
    // red rows.
    const bool lit = p.radius == 0;
    int32_t* const redTop = lips;
    int32_t* const redBottom = lips + p.cw;
    int32_t* const redAbove = lips + 2 * p.cw;
    int32_t* const redBelow = lips + 3 * p.cw;
    int32_t* const openRed = lips + 4 * p.cw;
    int32_t* const nearRed = lips + 5 * p.cw;  // how far from it a pixel sees the lips' red
    if (lit)
        qthr::ForRowBands(pool, 0, p.cw, 64, [&](int32_t x0, int32_t x1) {
            for (int32_t x = x0; x < x1; ++x) {
                auto red = [&](int32_t y) {
                    const int64_t i = (int64_t)y * p.cw + x;
                    return p.kind[i] == 1 && p.red[i] >= p.lipLimit;
                };
                const bool passes = opening[x] <= opening[p.cw + x];
                int32_t t = passes ? 0 : p.ch, b = p.ch - 1, least = 256;
                while (t < p.ch && !red(t)) ++t;
                while (b > t && !red(b)) --b;
                const int32_t top = std::max(0, std::min(p.ch, opening[x]));
                const int32_t bottom = std::min(p.ch - 1, std::max(-1, opening[p.cw + x]));
                for (int32_t y = top; y <= bottom; ++y) {
                    const int64_t i = (int64_t)y * p.cw + x;
                    if (p.kind[i] == 1 && ((p.red[i] < p.openLimit && p.lum[i] >= p.openLight) ||
                                           (p.red[i] < p.limit && p.lum[i] >= p.light)))
                        least = std::min<int32_t>(least, p.red[i]);
                }
                int32_t above = top - 1, below = bottom + 1;
                while (above >= 0 && !red(above)) --above;
                while (below < p.ch && !red(below)) ++below;
                redTop[x] = t, redBottom[x] = b, openRed[x] = least;
                redAbove[x] = passes ? above : -p.ch;
                redBelow[x] = passes ? below : 2 * p.ch;
                nearRed[x] = 2 * (bottom - top + 1) + 2;
            }
        });
    // each pixel's kind from its own colour alone: in bands of rows at once
    // (a pixel outside the outline, kind 0, stays 0: eight of them passed at once)
    qthr::ForRowBands(pool, 0, p.ch, 16, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y)
            for (int32_t x = 0; x < p.cw; ++x) {
                const int64_t i = (int64_t)y * p.cw + x;
                if (p.kind[i] == 0) {
                    if (x + 8 <= p.cw && Word8(p.kind + i) == 0) x += 7;
                    continue;
                }
                const bool inOpening = y >= opening[x] && y <= opening[p.cw + x];
                const bool aboveOpening = y < opening[x] && y >= opening[x] - p.openReach;
                const bool shadedColour = p.kind[i] == 1 && p.red[i] < p.openLimit && p.lum[i] >= p.openLight;
                const bool bright = p.kind[i] == 1 && inOpening && p.lum[i] >= p.skinY + 8 && p.red[i] < p.lipLimit;
                const bool pale = p.kind[i] == 1 && p.red[i] < p.limit;
                const bool cutOff = lit && p.kind[i] == 1 && !inOpening && p.lum[i] >= p.skinY + 8 &&
                                    p.red[i] <= p.lipLimit - 15 && p.red[i] <= openRed[x] + 16 && y > redTop[x] &&
                                    y < redBottom[x] &&
                                    (y < opening[x] ? y > redAbove[x] && y - redAbove[x] <= nearRed[x]
                                                    : y < redBelow[x] && redBelow[x] - y <= nearRed[x]);
                const uint8_t other = shadedColour && aboveOpening ? 6 : bright ? 9 : cutOff ? 4 : 0;
                p.kind[i] = shadedColour && inOpening ? 2
                            : !pale                   ? other
                                    : (p.lum[i] >= p.light ? 2 : (2 * p.lum[i] >= p.skinY ? 4 : other));
            }
    });
}

// The middle between the inner lip curves per column of the box, as twice its
// row (-1 where the curve does not pass), in `mid`; `work` holds two rows.
void MiddleBetweenInnerCurves(const MouthPixels& p, const QFM_POINTLIST& inner, int32_t* work, int32_t* mid)
{
    const int32_t cw = p.cw;
    int32_t* lo = work;
    int32_t* hi = lo + cw;
    for (int32_t x = 0; x < cw; ++x) lo[x] = INT32_MAX, hi[x] = INT32_MIN;
    for (int32_t i = 0; i < inner.i32Count; ++i) {
        // the curve's segments sampled at every column they pass
        const QPOINT a = inner.pPoints[i], b = inner.pPoints[(i + 1) % inner.i32Count];
        const int64_t steps = std::max<int64_t>(1, std::abs((int64_t)b.x - a.x) / 32768 + 1);
        for (int64_t k = 0; k <= steps; ++k) {
            const int32_t x = (int32_t)((a.x + ((int64_t)b.x - a.x) * k / steps) / 32768) - p.c.left;
            const int32_t y = (int32_t)((a.y + ((int64_t)b.y - a.y) * k / steps) / 32768) - p.c.top;
            if (x < 0 || x >= cw) continue;
            lo[x] = std::min(lo[x], y);
            hi[x] = std::max(hi[x], y);
        }
    }
    for (int32_t x = 0; x < cw; ++x) mid[x] = lo[x] <= hi[x] ? lo[x] + hi[x] : -1;
}

// Marks pixel i's 4 neighbours of kind `from` (no redder than `maxRed`) `to`
// and queues them at `tail`; the queue's new end.
int64_t TakeNeighbours(MouthPixels& p, int32_t i, int32_t* queue, int64_t tail, uint8_t from, uint8_t to,
                       int32_t maxRed)
{
    const int32_t x = i % p.cw, y = i / p.cw;
    const int32_t nb[4] = {x > 0 ? i - 1 : -1, x + 1 < p.cw ? i + 1 : -1, y > 0 ? i - p.cw : -1,
                           y + 1 < p.ch ? i + p.cw : -1};
    for (int32_t j : nb)
        if (j >= 0 && p.kind[j] == from && p.red[j] <= maxRed) {
            p.kind[j] = to;
            queue[tail++] = j;
        }
    return tail;
}

// Grows the patch of pixels of kind `from` (no redder than `maxRed`)
// 4-connected to the queue's first `tail` pixels, marking them `to`; the
// patch's new size.
int64_t GrowPatch(MouthPixels& p, int32_t* queue, int64_t head, int64_t tail, uint8_t from, uint8_t to,
                  int32_t maxRed = 255)
{
    while (head < tail) tail = TakeNeighbours(p, queue[head++], queue, tail, from, to, maxRed);
    return tail;
}

// The patch of pixels of kind `from` 4-connected to queue[0] (marked `to`
// already), marked `to` a run of a row at a time: each run's pixels go to the
// queue from left to right, and the runs are taken from the queue in turn to
// look for the runs above and below them. The same pixels GrowPatch takes
// (in another order), without looking at each pixel's four neighbours; the
// patch's size.
int64_t GrowRuns(MouthPixels& p, int32_t* queue, uint8_t from, uint8_t to)
{
    uint8_t* const kind = p.kind;
    const int32_t cw = p.cw, ch = p.ch;
    int64_t tail = 0;
    // takes the run of row `row` (its first index) through column x; its last column
    auto take = [&](int32_t row, int32_t x) {
        int32_t a = x, b = x;
        while (a > 0 && kind[row + a - 1] == from) --a;
        while (b + 1 < cw && kind[row + b + 1] == from) ++b;
        for (int32_t c = a; c <= b; ++c) kind[row + c] = to, queue[tail++] = row + c;
        return b;
    };
    const int32_t seed = queue[0], seedRow = seed / cw * cw;
    take(seedRow, seed - seedRow);
    for (int64_t head = 0; head < tail;) {
        // the run at head: the queue's next pixels one column apart in its row
        // (two runs taken one after the other would only be looked round together)
        const int32_t first = queue[head], y = first / cw, row = y * cw;
        int64_t end = head + 1;
        while (end < tail && queue[end] == queue[end - 1] + 1 && queue[end] - row < cw) ++end;
        const int32_t x0 = first - row, x1 = queue[end - 1] - row;
        head = end;
        for (const int32_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= ch) continue;
            const int32_t r = ny * cw;
            for (int32_t x = x0; x <= x1; ++x)
                if (kind[r + x] == from) x = take(r, x);
        }
    }
    return tail;
}

// Pixel i (of the box) when it has a neighbour of kind 4 or 6 (its shade,
// shaded upper teeth), else -1.
inline int32_t EdgeToShade(const MouthPixels& p, int32_t i, int32_t y, int32_t x)
{
    const uint8_t* const kind = p.kind;
    const uint32_t noted = 1u << 4 | 1u << 6;  // (kinds are under 32)
    uint32_t seen = 0;
    if (x > 0) seen |= 1u << kind[i - 1];
    if (x + 1 < p.cw) seen |= 1u << kind[i + 1];
    if (y > 0) seen |= 1u << kind[i - p.cw];
    if (y + 1 < p.ch) seen |= 1u << kind[i + p.cw];
    return (seen & noted) != 0 ? i : -1;
}

// The pixels EdgeToShade noted in `edge` (one an entry, -1 for none, `n`
// entries) moved to its front in order; their count.
int64_t KeepNotedEdge(int32_t* edge, int64_t n)
{
    int64_t k = 0;
    for (int64_t q = 0; q < n; ++q)
        if (edge[q] >= 0) edge[k++] = edge[q];
    return k;
}

// GrowPatch from the patch's first `tail` pixels in the queue, of which only
// the `seeds` pixels `seed` may have neighbours of kind `from`: the same
// pixels are taken (in another order) without going over the rest.
int64_t GrowPatchFrom(MouthPixels& p, const int32_t* seed, int64_t seeds, int32_t* queue, int64_t tail, uint8_t from,
                      uint8_t to, int32_t maxRed)
{
    const int64_t was = tail;
    for (int64_t s = 0; s < seeds; ++s) tail = TakeNeighbours(p, seed[s], queue, tail, from, to, maxRed);
    return GrowPatch(p, queue, was, tail, from, to, maxRed);
}

// A patch of teeth-like pixels is teeth when it lies across the middle
// between the inner lip curves (a few pixels on the smaller side do), or
// mostly (two thirds of it) in the opening between them (`opening`: per
// column of the box the inner curves' top rows, then their bottom rows;
// *inOpening tells), or, where the inner points lie together on the teeth,
// when it is wide (a third of the mouth) and plainly white (at most three
// fifths of the skin's redness, 20 brighter). Yellowish teeth in a pale photo
// are no whiter than that, and the upper teeth of a wide-open smile lie
// above the middle: they lie in the opening. A pale spot of a lip (a
// highlight) lies on the lip. Upper teeth under inner points fitted at their
// lower edge lie wholly above the opening, on top of it: a patch above the
// middle whose foot rests on the opening (in two thirds of its columns the
// opening begins within two rows under its lowest pixel) is teeth of an open
// mouth too (*inOpening): the lip's red lies between a highlight and the
// opening. `low` holds a row of the box. In the same pass the patch's summed
// luma and redness are given, and with `edge` (room for `tail`) each of its
// pixels' EdgeToShade.
bool IsTeethPatch(QTHR_POOL* pool, const MouthPixels& p, const int32_t* queue, int64_t tail, const int32_t* opening,
                  const int32_t* mid2, int32_t mouthW, int32_t* low, bool* inOpening, int32_t* edge, int64_t* lumSum,
                  int64_t* redSum)
{
    const int32_t* lo = opening;
    const int32_t* hi = opening + p.cw;
    // the patch's pixels looked at in bands of the queue (whole-number sums,
    // a least and a greatest column: the same in any order)
    struct Patch {
        int64_t above, below, sumY, sumRed, within;
        int32_t x0, x1;
    } sums{0, 0, 0, 0, 0, p.cw, -1};
    SumRowBands(
        pool, 0, (int32_t)tail, 4096, sums,
        [&](int32_t q0, int32_t q1, Patch& part) {
            Patch t{0, 0, 0, 0, 0, p.cw, -1};
            for (int32_t q = q0; q < q1; ++q) {
                const int32_t i = queue[q], y = i / p.cw, x = i - y * p.cw;
                t.sumY += p.lum[i];
                t.sumRed += p.red[i];
                if (edge) edge[q] = EdgeToShade(p, i, y, x);
                t.x0 = std::min(t.x0, x);
                t.x1 = std::max(t.x1, x);
                t.within += y >= lo[x] && y <= hi[x];
                if (mid2[x] < 0) continue;
                t.above += 2 * y < mid2[x];
                t.below += 2 * y > mid2[x];
            }
            part = t;
        },
        [](Patch& t, const Patch& part) {
            t.above += part.above, t.below += part.below, t.sumY += part.sumY, t.sumRed += part.sumRed,
                t.within += part.within, t.x0 = std::min(t.x0, part.x0), t.x1 = std::max(t.x1, part.x1);
        });
    const int64_t above = sums.above, below = sums.below, sumY = sums.sumY, sumRed = sums.sumRed, within = sums.within;
    const int32_t x0 = sums.x0, x1 = sums.x1;
    *lumSum = sumY, *redSum = sumRed;
    const bool across = std::min(above, below) >= 8 && std::min(above, below) * 50 >= above + below;
    // on a dark mouth (noise blurs the teeth's redness with the lips') plainly
    // white is: at most four fifths of the skin's redness, lighter than the lips
    const bool white = p.radius > 0
                           ? sumRed * 5 <= (int64_t)p.skinRed * 4 * tail && sumY >= (int64_t)p.light * tail
                           : sumRed * 5 <= (int64_t)p.skinRed * 3 * tail && sumY >= (int64_t)(p.skinY + 20) * tail;
    const bool wideWhite = (int64_t)(x1 - x0 + 1) * 3 >= (int64_t)mouthW && white;
    bool onOpening = false;
    if (above > below) {
        for (int32_t x = x0; x <= x1; ++x) low[x] = -1;
        for (int64_t q = 0; q < tail; ++q) low[queue[q] % p.cw] = std::max(low[queue[q] % p.cw], queue[q] / p.cw);
        int64_t cols = 0, resting = 0;
        for (int32_t x = x0; x <= x1; ++x) {
            if (low[x] < 0) continue;
            ++cols;
            resting += hi[x] > low[x] && lo[x] <= low[x] + 2;
        }
        onOpening = resting * 3 >= cols * 2;
    }
    *inOpening = within * 3 >= tail * 2 || onOpening;
    return across || wideWhite || *inOpening;
}

// Bright teeth blurred with the lips into a line one or two pixels high (a
// small, soft photo) fall apart into specks (kind 9) each too small to be
// teeth (under `minArea`). The specks that lie (two thirds of each) in the
// middle half of the opening between the inner curves (`opening`: per
// column of the box their top rows, then their bottom rows) are a row of
// teeth when together they are as many as `minArea` and stretch over a third
// of the mouth (`mouthW` x `mouthH`, along its slant): they are marked 8 and
// their count returned (0 when they are no such row). The highlights of a
// pale lower lip the fitted opening spreads over lie along its edges.
int64_t MarkBrokenTeethLine(MouthPixels& p, int32_t* queue, const int32_t* opening, int64_t minArea, int32_t mouthW,
                            int32_t mouthH)
{
    int64_t n = 0;
    int32_t x0 = p.cw, x1 = -1, y0 = p.ch, y1 = -1;
    for (int64_t i0 = 0; i0 < p.n; ++i0) {
        const void* next = std::memchr(p.kind + i0, 9, (size_t)(p.n - i0));  // (a speck turns only 9 to 10)
        if (!next) break;
        i0 = static_cast<const uint8_t*>(next) - p.kind;
        p.kind[i0] = 10;
        queue[0] = (int32_t)i0;
        const int64_t tail = GrowPatch(p, queue, 0, 1, 9, 10);
        if (tail >= minArea) continue;
        int64_t middle = 0;
        for (int64_t q = 0; q < tail; ++q) {
            const int32_t x = queue[q] % p.cw, y = queue[q] / p.cw, t = opening[x], b = opening[p.cw + x];
            middle += 4 * y + 2 >= 3 * t + b + 1 && 4 * y + 2 <= t + 3 * b + 3;
        }
        if (middle * 3 < tail * 2) continue;
        for (int64_t q = 0; q < tail; ++q) {
            const int32_t x = queue[q] % p.cw, y = queue[q] / p.cw;
            p.kind[queue[q]] = 8;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        n += tail;
    }
    const int64_t sx = x1 - x0 + 1, sy = y1 - y0 + 1;
    return n >= minArea && (sx * sx + sy * sy) * 9 >= (int64_t)mouthW * mouthW + (int64_t)mouthH * mouthH ? n : 0;
}

// Teeth inside the lip outline. On an open smile the fitted inner lip points
// may lie on the teeth instead of at their edge, and the outline then holds
// teeth that would be coloured. Teeth are far less red than the lips (the
// reddest quarter of the mask), less red than the skin around the mouth and
// no darker than it. Patches of such pixels of the size of teeth (a fiftieth
// of the mask and more) that IsTeethPatch takes for teeth get no colour, with
// their darker, as little red neighbours (the teeth going on into the mouth's
// shadow). A pale lower lip, a gloss highlight or glitter lies on one lip, on
// one side of that middle, and keeps its colour; in a photo without colour
// nothing is less red than the skin. `teeth` (allocated here over the mask's
// box in the image) gets 255 on every cleared pixel, so that the soft edge
// can be kept off them; *inOpening: some of the teeth lie in the opening
// between the inner curves or rest on it. Shaded teeth found in the opening (darker than
// the skin on average) take with them those of their colour up to `reach`
// rows above it (the upper teeth over inner points fitted on them), no
// redder than they are on average and 6 levels; bright teeth are found
// whole, and that step took a thin pale upper lip's lowest rows.
void ClearTeeth(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK& whole,
                const QFM_POINTLIST& inner, int32_t reach, const BoxPixels& px, QFM_MASK& m, OwnedMask& teeth,
                bool* inOpening)
{
    *inOpening = false;
    MouthPixels p{};
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QFM_IntersectRect(&p.c, &m.rcMask, &inside);
    p.cw = p.c.right - p.c.left, p.ch = p.c.bottom - p.c.top;
    if (p.cw < 3 || p.ch < 3) return;
    p.n = (int64_t)p.cw * p.ch;
    Scratch pixBuf(h, p.n * 3), queueBuf(h, p.n * (int64_t)sizeof(int32_t)),
        midBuf(h, (int64_t)p.cw * 9 * (int64_t)sizeof(int32_t));
    if (!pixBuf.p || !queueBuf.p || !midBuf.p) return;
    p.lum = pixBuf.bytes(), p.red = p.lum + p.n, p.kind = p.red + p.n;
    if (!ReadMouth(pool, img, whole, m, 0, px, &p)) return;
    // A dark mouth (a dim room, an underexposed photo): the sensor's noise is
    // large against its colours, the redness of single pixels jumps from lip
    // to teeth and the teeth fall apart into specks too small to be teeth.
    // Each pixel then counts as the mean of the few around it.
    if (p.skinY < kDarkMouth && !ReadMouth(pool, img, whole, m, p.skinY < kDarkMouth / 2 ? 2 : 1, px, &p)) return;
    int32_t* mid2 = reinterpret_cast<int32_t*>(midBuf.p) + 2 * p.cw;
    MiddleBetweenInnerCurves(p, inner, reinterpret_cast<int32_t*>(midBuf.p), mid2);
    p.openReach = reach;
    MarkTeethLike(pool, p, reinterpret_cast<int32_t*>(midBuf.p), mid2 + p.cw);
    if (QFM_AllocMask(h, &teeth.m, &p.c) != 0) return;
    // On a lit mouth a patch taken for teeth clears only its own pixels: they
    // keep their kinds (IsTeethKind) and the masks are written after the last patch,
    // in bands of rows (a dark mouth's mean reaches round each patch's pixels
    // and is cleared patch by patch).
    const bool lit = p.radius == 0;
    if (!lit) QFM_FillMask(&teeth.m, 0);
    int32_t* queue = reinterpret_cast<int32_t*>(queueBuf.p);
    // a lit teeth patch's pixels with neighbours of kind 4 or 6, where its
    // shade and upper teeth may join it (without the room: grown from every
    // pixel of the patch, the same pixels)
    Scratch edgeBuf(h, lit ? p.n * (int64_t)sizeof(int32_t) : 0);
    int32_t* edge = lit ? reinterpret_cast<int32_t*>(edgeBuf.p) : nullptr;
    const int64_t minArea = std::max<int64_t>(12, p.inMask / 50);
    const int32_t mouthW = whole.rcMask.right - whole.rcMask.left;
    // (the next pixel of kind 2 found by memchr: a patch only ever turns
    // pixels of kind 2 to 3, so the patches start where the plain scan's did)
    for (int64_t i0 = 0; i0 < p.n; ++i0) {
        const void* next = std::memchr(p.kind + i0, 2, (size_t)(p.n - i0));
        if (!next) break;
        i0 = static_cast<const uint8_t*>(next) - p.kind;
        p.kind[i0] = 3;
        queue[0] = (int32_t)i0;
        int64_t tail = lit ? GrowRuns(p, queue, 2, 3) : GrowPatch(p, queue, 0, 1, 2, 3);
        // on a dark mouth the teeth's shade is part of them from the start:
        // noise leaves fewer of their pixels plainly light
        if (p.radius > 0) tail = GrowPatch(p, queue, 0, tail, 4, 5);
        // Teeth as dark as the skin of a dim face fall on both sides of its
        // luma: a patch under the size of teeth counts with its shade and the
        // teeth-like patches that shade joins (upper teeth over the opening,
        // shaded, teeth-like only where the opening's edge cuts into them,
        // fell apart into two patches each under the size of teeth).
        const bool withShade = p.radius == 0 && tail < minArea;
        for (int64_t was = 0; withShade && was != tail;) {
            was = tail;
            tail = GrowPatch(p, queue, 0, GrowPatch(p, queue, 0, tail, 4, 5), 2, 3);
        }
        bool patchInOpening = false;
        // the teeth go on into the shadow: their darker neighbours of kind 4
        // go too (a lit patch grown from its 2s alone reaches them from its
        // edge, noted in the pass that tells whether it is teeth; its shade's
        // pixels then are the queue's new ones)
        const bool fromEdge = lit && !withShade && edge;
        int64_t lumSum = 0, redSum = 0;
        if (tail < minArea ||
            !IsTeethPatch(pool, p, queue, tail, reinterpret_cast<int32_t*>(midBuf.p), mid2, mouthW, mid2 + p.cw,
                          &patchInOpening, fromEdge ? edge : nullptr, &lumSum, &redSum)) {
            // the shade stays for teeth found later; a lit mouth's patch is
            // marked as no teeth (its kinds 3 and 5 left are the teeth's)
            if (lit)
                for (int64_t q = 0; q < tail; ++q) {
                    uint8_t& k = p.kind[queue[q]];
                    k = k == 5 ? 4 : kNoTeethKind;
                }
            continue;
        }
        *inOpening = *inOpening || patchInOpening;
        const int64_t patch = tail;
        int64_t edges = fromEdge ? KeepNotedEdge(edge, tail) : 0;
        tail = fromEdge ? GrowPatchFrom(p, edge, edges, queue, tail, 4, 5, 255) : GrowPatch(p, queue, 0, tail, 4, 5);
        // (the patch's own pixels summed already: its shade's added)
        struct Light {
            int64_t y, red;
        } light{lumSum, redSum};
        SumRowBands(
            pool, (int32_t)patch, (int32_t)tail, 4096, light,
            [&](int32_t q0, int32_t q1, Light& part) {
                Light t{};
                for (int32_t q = q0; q < q1; ++q) t.y += p.lum[queue[q]], t.red += p.red[queue[q]];
                part = t;
            },
            [](Light& t, const Light& part) { t.y += part.y, t.red += part.red; });
        const int64_t sumY = light.y, sumRed = light.red;
        if (patchInOpening && sumY < (int64_t)p.skinY * tail) {
            const int32_t maxRed = (int32_t)(sumRed / tail) + 6;
            if (fromEdge) {
                for (int64_t q = patch; q < tail; ++q) edge[edges++] = queue[q];
                tail = GrowPatchFrom(p, edge, edges, queue, tail, 6, 7, maxRed);
            } else {
                tail = GrowPatch(p, queue, 0, tail, 6, 7, maxRed);
            }
        }
        // (on a lit mouth kinds 3, 5 and 7 are never grown again: the teeth's
        // pixels keep them until the masks are written)
        if (lit) continue;
        for (int64_t q = 0; q < tail; ++q) {
            const int32_t x = p.c.left + queue[q] % p.cw, y = p.c.top + queue[q] / p.cw;
            At(m, x, y) = 0;
            At(teeth.m, x, y) = 255;
            // on a dark mouth the mean blurs the teeth's edges with the lips':
            // what lies within its reach and is less red than the lips goes too
            for (int32_t v = std::max(p.c.top, y - p.radius); v <= std::min(p.c.bottom - 1, y + p.radius); ++v)
                for (int32_t u = std::max(p.c.left, x - p.radius); u <= std::min(p.c.right - 1, x + p.radius); ++u) {
                    const int64_t j = p.Index(u, v);
                    if (At(teeth.m, u, v) == 255 || p.red[j] >= p.lipLimit || 2 * p.lum[j] < p.skinY) continue;
                    At(m, u, v) = 0;
                    At(teeth.m, u, v) = 254;
                }
        }
        // (254 lies only within the mean's reach of the patch: none on a lit mouth)
        if (p.radius == 0) continue;
        for (int32_t y = p.c.top; y < p.c.bottom; ++y)
            for (int32_t x = p.c.left; x < p.c.right; ++x)
                if (At(teeth.m, x, y) == 254) At(teeth.m, x, y) = 255;
    }
    const bool line = MarkBrokenTeethLine(p, queue, reinterpret_cast<int32_t*>(midBuf.p), minArea, mouthW,
                                          whole.rcMask.bottom - whole.rcMask.top) != 0;
    if (line) *inOpening = true;
    if (!lit && !line) return;
    // the teeth found (and the broken line's specks) cleared from the mask, each row on its own
    qthr::ForRowBands(pool, 0, p.ch, 16, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            const uint8_t* kind = p.kind + (int64_t)y * p.cw;
            uint8_t* mRow = &At(m, p.c.left, p.c.top + y);
            uint8_t* tRow = teeth.m.pu8Data + (int64_t)y * teeth.m.i32Pitch;
            if (lit) std::memset(tRow, 0, (size_t)teeth.m.i32Pitch);
            for (int32_t x = 0; x < p.cw; ++x) {
                if (x + 8 <= p.cw && Word8(kind + x) == 0) {  // (kind 0 is none of them)
                    x += 7;
                    continue;
                }
                if ((lit && IsTeethKind(kind[x])) || (line && kind[x] == 8)) mRow[x] = 0, tRow[x] = 255;
            }
        }
    });
}

// Calls f(x, y) for points along a closed outline (Q15 coordinates) about
// one a column apart, in pixels relative to (left, top).
template <typename F> void ForOutlineColumns(const QFM_POINTLIST& l, int32_t left, int32_t top, F f)
{
    for (int32_t i = 0; i < l.i32Count; ++i) {
        const QPOINT a = l.pPoints[i], b = l.pPoints[(i + 1) % l.i32Count];
        const int64_t steps = std::max<int64_t>(1, std::abs((int64_t)b.x - a.x) / 32768 + 1);
        for (int64_t t = 0; t <= steps; ++t)
            f((int32_t)((a.x + ((int64_t)b.x - a.x) * t / steps) / 32768) - left,
              (int32_t)((a.y + ((int64_t)b.y - a.y) * t / steps) / 32768) - top);
    }
}

// Skin the outline holds beyond the lips' own edge: where the fitted points
// lie well out on the skin under a thin lower lip (points fitted low), the
// band between the lip and the outline is deeper than the rim FollowLipColour
// fades, and was painted. Below the opening, pixels of the mask that continue
// the skin outside the outline, joined to it through such pixels, lose their
// colour: of the redness of the skin of the columns about them (from a
// quarter of the way to the lips' reddest quarter less red to an eighth
// redder), as light (within 24 levels) and no pinker (blue against red at
// most 8/256 above it), each read as the mean of its 3 x 3 square (single
// pixels' noise laced a lip with holes). A pale pink lower lip by an orange
// skin, teeth, a highlight: no skin. A patch goes only when it reaches
// deeper than a narrow strip along the edge, and with it what it cut off
// from the lips (below). Lips not plainly redder than the skin (their
// reddest quarter under 30 levels more) are left as they are.
void ClearSkinJoiningOutside(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_POINTLIST& inner,
                             const QFM_MASK& whole, int32_t rim, const BoxPixels& px, QFM_MASK& m)
{
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QRECT c;
    QFM_IntersectRect(&c, &m.rcMask, &inside);
    const int32_t cw = c.right - c.left, ch = c.bottom - c.top;
    if (cw < 3 || ch < 3) return;
    const int64_t n = (int64_t)cw * ch;
    Scratch rgbBuf(h, 3 * n), pixBuf(h, 4 * n), queueBuf(h, n * (int64_t)sizeof(int32_t)),
        colBuf(h, (int64_t)cw * 11 * (int64_t)sizeof(int64_t)),
        rowBuf(h, (int64_t)cw * 3 * 3 * (int64_t)sizeof(int32_t));
    if (!rgbBuf.p || !pixBuf.p || !queueBuf.p || !colBuf.p || !rowBuf.p) return;
    uint8_t* rgb = rgbBuf.bytes();  // the box's pixels, 3 bytes each
    uint8_t* red = pixBuf.bytes();
    uint8_t* lum = red + n;
    uint8_t* blue = lum + n;    // 256 * B / R
    uint8_t* outer = blue + n;  // 1 inside the outer outline
    // per column: sums of the skin's redness, luma, blue, count, then its
    // roughness below the opening and count there
    int64_t* col = reinterpret_cast<int64_t*>(colBuf.p);
    // per column: the skin's redness, luma, blue and roughness about it, then the opening's lowest row
    int64_t* skin = col + 6 * cw;
    int64_t* below = skin + 4 * cw;
    // the lips' reddest quarter against the skin's mean, pixel by pixel (in
    // bands of rows on the pool's workers: whole-number sums, the same in any order)
    static const qfm::GreenRedTable quotient;
    // the pixels' colours, read here for the 3 x 3 means (below) where the
    // box's redness is not held
    auto readRgb = [&](int32_t y, const ImageRow& row) {
        for (int32_t x = c.left; x < c.right; ++x) {
            uint8_t* p = rgb + 3 * ((int64_t)(y - c.top) * cw + (x - c.left));
            const uint32_t q = row[x];
            int32_t v[3];
            qfm::YccToRgb((int32_t)(q >> 16) & 0xFF, qfm::ChromaOf((q >> 8) & 0xFF, q & 0xFF), v);
            p[0] = (uint8_t)v[0], p[1] = (uint8_t)v[1], p[2] = (uint8_t)v[2];
        }
    };
    const BoxPixels* held = px.For(c);
    struct Sums {
        int64_t skinSum, skinN, lipN, hist[256];
    } sums{};
    SumRowBands(
        pool, c.top, c.bottom, 16, sums,
        [&](int32_t rowTop, int32_t rowBottom, Sums& part) {
            Sums t{};  // kept apart from the planes' bytes, which the stores could otherwise alias
            for (int32_t y = rowTop; y < rowBottom; ++y) {
                const ImageRow row(img, y);
                const MaskRow inWhole(whole, y, c.left, c.right);
                const uint8_t* mRow = &At(m, c.left, y);
                const uint8_t* red = held ? held->red + held->Row(y) : nullptr;
                if (!held) readRgb(y, row);
                inWhole.CoversInto(outer + (int64_t)(y - c.top) * cw, c.left, c.right);
                for (int32_t x = c.left; x < c.right; ++x) {
                    const int64_t i = (int64_t)(y - c.top) * cw + (x - c.left);
                    const uint8_t* p = rgb + 3 * i;
                    const int32_t r = red ? red[x - c.left] : 255 - quotient.q[p[1]][p[0]];
                    if (mRow[x - c.left] == 255) {
                        ++t.hist[r];
                        ++t.lipN;
                    } else if (!outer[i]) {
                        t.skinSum += r;
                        ++t.skinN;
                    }
                }
            }
            part = t;
        },
        [](Sums& t, const Sums& part) {
            t.skinSum += part.skinSum, t.skinN += part.skinN, t.lipN += part.lipN;
            for (int32_t k = 0; k < 256; ++k) t.hist[k] += part.hist[k];
        });
    const int64_t skinSum = sums.skinSum, skinN = sums.skinN, lipN = sums.lipN;
    const int64_t* hist = sums.hist;
    if (skinN == 0 || lipN == 0) return;
    int32_t lipRed = 255;
    for (int64_t above = 0; lipRed > 0 && (above += hist[lipRed]) * 4 < lipN;) --lipRed;
    const int32_t d = lipRed - (int32_t)(skinSum / skinN);
    if (d < 30) return;
    if (held)
        qthr::ForRowBands(pool, c.top, c.bottom, 16, [&](int32_t rowTop, int32_t rowBottom) {
            for (int32_t y = rowTop; y < rowBottom; ++y) readRgb(y, ImageRow(img, y));
        });
    // per column the inner outline's lowest row in the box (none beside it)
    for (int32_t x = 0; x < cw; ++x) below[x] = INT32_MAX;
    ForOutlineColumns(inner, c.left, c.top, [&](int32_t x, int32_t y) {
        if (x < 0 || x >= cw) return;
        below[x] = below[x] == INT32_MAX ? y : std::max<int64_t>(below[x], y);
    });
    // The 3 x 3 means (clipped to the box), from three rows of row sums, where
    // they are read: on the skin outside the outline and in the mask below
    // the opening.
    std::fill(col, col + 6 * cw, 0);
    int32_t* rows = reinterpret_cast<int32_t*>(rowBuf.p);  // 3 rows of per-column sums of 3 (R, G, B, count...)
    auto rowSums = [&](int32_t y, int32_t* out) {
        const uint8_t* p = rgb + 3 * (int64_t)y * cw;
        for (int j = 0; j < 3; ++j) {
            out[j] = p[j] + p[3 + j];
            out[3 * (cw - 1) + j] = p[3 * (cw - 2) + j] + p[3 * (cw - 1) + j];
        }
        for (int32_t k = 3; k < 3 * (cw - 1); ++k) out[k] = p[k - 3] + p[k] + p[k + 3];
    };
    auto slot = [&](int64_t row) { return rows + 3 * cw * ((row + 1) % 3); };  // row r's sums in the ring of three
    for (int32_t y = 0; y < ch; ++y) {
        if (y == 0) {
            if (y > 0) rowSums(y - 1, slot(y - 1));
            rowSums(y, slot(y));
        }
        if (y + 1 < ch) rowSums(y + 1, slot(y + 1));
        const int32_t* r0 = y > 0 ? slot(y - 1) : nullptr;
        const int32_t* r1 = slot(y);
        const int32_t* r2 = y + 1 < ch ? slot(y + 1) : nullptr;
        const int32_t across = (y > 0) + 1 + (y + 1 < ch);
        for (int32_t x = 0; x < cw; ++x) {
            const int64_t i = (int64_t)y * cw + x;
            if (outer[i] && (y <= below[x] || At(m, c.left + x, c.top + y) == 0)) continue;
            int32_t sum[3];
            for (int j = 0; j < 3; ++j) sum[j] = r1[3 * x + j] + (r0 ? r0[3 * x + j] : 0) + (r2 ? r2[3 * x + j] : 0);
            const int32_t cnt = across * ((x > 0) + 1 + (x + 1 < cw));
            const int32_t R = std::max(sum[0], 1);
            lum[i] = (uint8_t)(qfm::LumaOf(sum[0], sum[1], sum[2]) / cnt);
            red[i] = (uint8_t)(sum[1] < R ? 255 - (int32_t)(((int64_t)sum[1] << 8) / R) : 0);
            blue[i] = (uint8_t)std::min<int64_t>(255, ((int64_t)sum[2] << 8) / R);
            if (outer[i]) continue;
            int64_t* k = col + 6 * x;
            k[0] += red[i], k[1] += lum[i], k[2] += blue[i], ++k[3];
            if (y <= below[x]) continue;
            const uint8_t* p = rgb + 3 * i;
            k[4] += std::abs(qfm::LumaOf(p[0], p[1], p[2]) - lum[i]), ++k[5];
        }
    }
    // the skin varies round the mouth (stubble, shade, a cheek's flush): an
    // eighth of the box either side
    const int32_t reach = std::max(1, cw / 8);
    for (int32_t x = 0; x < cw; ++x) {
        int64_t t[6] = {0, 0, 0, 0, 0, 0};
        for (int32_t u = std::max(0, x - reach); u <= std::min(cw - 1, x + reach); ++u)
            for (int j = 0; j < 6; ++j) t[j] += col[6 * u + j];
        for (int j = 0; j < 3; ++j) skin[4 * x + j] = t[3] > 0 ? t[j] / t[3] : -1000;
        skin[4 * x + 3] = t[5] > 0 ? t[4] / t[5] : 0;
    }
    auto skinLike = [&](int32_t x, int32_t y) {
        const int64_t i = (int64_t)(y - c.top) * cw + (x - c.left);
        const int64_t* s = skin + 4 * (x - c.left);
        return y - c.top > below[x - c.left] && At(m, x, y) != 0 && red[i] <= s[0] + d / 8 && red[i] >= s[0] - d / 4 &&
               std::abs(lum[i] - s[1]) <= 24 && blue[i] <= s[2] + 8;
    };
    // Hair: a beard under the lower lip (the fitted lower lip's outer points
    // on it) is a tangle of light and dark strands, no redder than the skin
    // about it and rough: the pixels of a 3 x 3 square lie on average 6
    // levels and more from its mean luma (a lip, however pale, is smooth:
    // 2 to 4). The flood goes on over such pixels too.
    constexpr int32_t kHairRough = 6;
    // how far the pixels of the 3 x 3 square about (x, y) (box coordinates)
    // lie from its mean luma, on average
    auto roughness = [&](int32_t x, int32_t y) {
        const int32_t mean = lum[(int64_t)y * cw + x];
        int32_t t = 0, k = 0;
        for (int32_t v = std::max(0, y - 1); v <= std::min(ch - 1, y + 1); ++v)
            for (int32_t u = std::max(0, x - 1); u <= std::min(cw - 1, x + 1); ++u, ++k) {
                const uint8_t* p = rgb + 3 * ((int64_t)v * cw + u);
                t += std::abs(qfm::LumaOf(p[0], p[1], p[2]) - mean);
            }
        return t / k;
    };
    auto hairLike = [&](int32_t x, int32_t y) {
        const int64_t i = (int64_t)(y - c.top) * cw + (x - c.left);
        const int64_t* s = skin + 4 * (x - c.left);
        return y - c.top > below[x - c.left] && s[3] >= kHairRough && At(m, x, y) != 0 && red[i] <= s[0] + d / 4 &&
               roughness(x - c.left, y - c.top) >= kHairRough;
    };
    auto joins = [&](int32_t x, int32_t y) { return skinLike(x, y) || hairLike(x, y); };
    // The flood from the seeds (such pixels beside that skin: a step from a
    // pixel outside the outline) over such pixels, marked in `reached`. Such
    // pixels lie below the opening: the rows above it hold none.
    int32_t firstRow = ch;
    for (int32_t x = 0; x < cw; ++x)
        if (below[x] != INT32_MAX) firstRow = (int32_t)std::min<int64_t>(firstRow, std::max<int64_t>(0, below[x] + 1));
    if (firstRow >= ch) return;
    Scratch reachedBuf(h, n);
    if (!reachedBuf.p) return;
    uint8_t* reached = reachedBuf.bytes();
    std::memset(reached, 0, (size_t)n);
    int32_t* queue = reinterpret_cast<int32_t*>(queueBuf.p);
    int64_t tail = 0;
    const QPOINT steps[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (int32_t y = firstRow; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            const int32_t i = y * cw + x;
            if (!outer[i] || !((x > 0 && !outer[i - 1]) || (x + 1 < cw && !outer[i + 1]) || (y > 0 && !outer[i - cw]) ||
                               (y + 1 < ch && !outer[i + cw])))
                continue;
            if (!joins(c.left + x, c.top + y)) continue;
            reached[i] = 1;
            queue[tail++] = i;
        }
    if (tail == 0) return;
    int32_t rx0 = cw, ry0 = ch, rx1 = -1, ry1 = -1;  // the box of what the flood reached
    for (int64_t head = 0; head < tail; ++head) {
        const int32_t i = queue[head], x = i % cw, y = i / cw;
        rx0 = std::min(rx0, x), rx1 = std::max(rx1, x), ry0 = std::min(ry0, y), ry1 = std::max(ry1, y);
        for (const QPOINT& o : steps) {
            const int32_t u = x + o.x, v = y + o.y;
            if (u < 0 || v < 0 || u >= cw || v >= ch) continue;
            const int32_t j = v * cw + u;
            if (reached[j] || !joins(c.left + u, c.top + v)) continue;
            reached[j] = 1;
            queue[tail++] = j;
        }
    }
    // Each joined patch loses its colour when it reaches deeper into the
    // outline than half of `rim` (a sixth of the lips' middle height): a
    // strip along the edge is the lip's own rim, paler where the outline lies
    // on its edge (a glossy lower lip's), no band of skin. A pixel's depth is
    // its steps from the skin outside the outline, needed only up to `deep`:
    // two sweeps over the reached pixels' box widened by as much (the skin
    // nearer than that lies in it).
    const int32_t deep = rim / 2 + 1;
    const int32_t dx0 = std::max(0, rx0 - deep), dy0 = std::max(0, ry0 - deep);
    const int32_t dw = std::min(cw - 1, rx1 + deep) - dx0 + 1, dh = std::min(ch - 1, ry1 + deep) - dy0 + 1;
    Scratch depthBuf(h, (int64_t)dw * dh);
    if (!depthBuf.p) return;
    uint8_t* depth = depthBuf.bytes();
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            uint8_t& t = depth[(int64_t)y * dw + x];
            t = outer[(int64_t)(dy0 + y) * cw + dx0 + x] ? (uint8_t)deep : 0;
            if (x > 0) t = std::min<uint8_t>(t, (uint8_t)(depth[(int64_t)y * dw + x - 1] + 1));
            if (y > 0) t = std::min<uint8_t>(t, (uint8_t)(depth[(int64_t)(y - 1) * dw + x] + 1));
        }
    for (int32_t y = dh - 1; y >= 0; --y)
        for (int32_t x = dw - 1; x >= 0; --x) {
            uint8_t& t = depth[(int64_t)y * dw + x];
            if (x + 1 < dw) t = std::min<uint8_t>(t, (uint8_t)(depth[(int64_t)y * dw + x + 1] + 1));
            if (y + 1 < dh) t = std::min<uint8_t>(t, (uint8_t)(depth[(int64_t)(y + 1) * dw + x] + 1));
        }
    // The patches are walked with the queue again (`reached` set to 0).
    bool cleared = false;
    for (int32_t y0 = ry0; y0 <= ry1; ++y0)
        for (int32_t x0 = rx0; x0 <= rx1; ++x0) {
            const int32_t i0 = y0 * cw + x0;
            if (reached[i0] != 1) continue;  // not reached, or walked already
            bool isDeep = false;
            reached[i0] = 0;
            queue[0] = i0;
            int64_t end = 1;
            for (int64_t head = 0; head < end; ++head) {
                const int32_t i = queue[head], x = i % cw, y = i / cw;
                isDeep = isDeep || depth[(int64_t)(y - dy0) * dw + (x - dx0)] >= deep;
                for (const QPOINT& o : steps) {
                    const int32_t u = x + o.x, v = y + o.y;
                    if (u < 0 || v < 0 || u >= cw || v >= ch || reached[v * cw + u] != 1) continue;
                    reached[v * cw + u] = 0;
                    queue[end++] = v * cw + u;
                }
            }
            if (!isDeep) {  // a shallow patch of hair strands still goes: a lip's rim is smooth
                int64_t hair = 0;
                for (int64_t q = 0; q < end; ++q) hair += hairLike(c.left + queue[q] % cw, c.top + queue[q] / cw);
                if (hair * 2 < end) continue;
            }
            cleared = true;
            for (int64_t q = 0; q < end; ++q) {
                At(m, c.left + queue[q] % cw, c.top + queue[q] / cw) = 0;
                reached[queue[q]] = 2;  // cleared
            }
        }
    if (!cleared) return;
    // What the cleared skin cut off from the lips below the opening goes too
    // (the fitted lower lip's tip in a beard, its skin cleared round it):
    // patches of the mask under the opening that touch cleared skin but not
    // the opening's lower edge (nor a column the opening does not reach).
    for (int64_t i0 = 0; i0 < n; ++i0) {
        const int32_t x0 = (int32_t)(i0 % cw), y0 = (int32_t)(i0 / cw);
        if (reached[i0] || y0 <= below[x0] || At(m, c.left + x0, c.top + y0) == 0) continue;
        reached[i0] = 3;
        queue[0] = (int32_t)i0;
        int64_t end = 1;
        bool touchesCleared = false, touchesLips = false;
        for (int64_t head = 0; head < end; ++head) {
            const int32_t i = queue[head], x = i % cw, y = i / cw;
            for (const QPOINT& o : steps) {
                const int32_t u = x + o.x, v = y + o.y;
                if (u < 0 || v < 0 || u >= cw || v >= ch) continue;
                const int32_t j = v * cw + u;
                touchesCleared = touchesCleared || reached[j] == 2;
                if (v <= below[u]) {
                    touchesLips = touchesLips || At(m, c.left + u, c.top + v) != 0 || below[u] == INT32_MAX;
                    continue;
                }
                if (reached[j] || At(m, c.left + u, c.top + v) == 0) continue;
                reached[j] = 3;
                queue[end++] = j;
            }
        }
        if (!touchesCleared || touchesLips) continue;
        for (int64_t q = 0; q < end; ++q) At(m, c.left + queue[q] % cw, c.top + queue[q] / cw) = 0;
    }
}

// How much less red (as RednessOf gives it) than the lips' reddest quarter
// the upper teeth over a cleared dark inside are.
constexpr int32_t kTeethLessRed = 15;

// The upper teeth resting on the mouth's dark inside once that is cleared
// (the `tail` pixels of `queue`, indices into p's box): the inner points lie
// in the inside under them, so they lie outside the opening, and teeth in
// the mouth's shade are too dark and too red for the teeth guard, which
// measures them against the skin (a pale, yellowish skin is less red than
// they are). Up each column from the inside's top, within an eighth of the
// lips' middle height (2 px at least), the pixels of the mask lighter than
// `light` and plainly less red than the lips' reddest quarter
// (kTeethLessRed: the upper lip's foot over the inside is as red as the
// lips, and darker) are teeth, with the rows between the lowest of them and
// the inside (their edge, blurred with the inside's red: 2 at most), when
// lip lies over them (pixels of the mask not as light or as pale: a run up
// to the outline is the skin over a thin lip's end). Teeth in fewer
// than an eighth of the lips' middle height of columns side by side (3 at
// least) are a speck of the lip's shine, no teeth; a gap of no more than
// twice that between teeth goes with them. The teeth take no colour
// and go into `teeth` (allocated over p's box when not yet), so that the
// soft edge is kept off them too.
void ClearTeethOverTheInside(QMEM_HANDLE h, const BoxPixels* held, const int32_t* queue, int64_t tail, int32_t light,
                             int32_t lipHeight, const MouthPixels& p, QFM_MASK& m, OwnedMask& teeth)
{
    // the lips' reddest quarter
    int64_t hist[256] = {}, lips = 0;
    for (int32_t y = 0; y < p.ch; ++y)
        for (int32_t x = 0; x < p.cw; ++x)
            if (At(m, p.c.left + x, p.c.top + y) >= 192) ++hist[held->red[held->Row(p.c.top + y) + x]], ++lips;
    if (lips == 0) return;
    int32_t lipRed = 255;
    for (int64_t above = 0; lipRed > 0 && (above += hist[lipRed]) * 4 < lips;) --lipRed;
    Scratch buf(h, 2 * (int64_t)p.cw * (int64_t)sizeof(int32_t));
    if (!buf.p) return;
    int32_t* top = reinterpret_cast<int32_t*>(buf.p);  // per column: the inside's top row (p.ch: none)
    int32_t* from = top + p.cw;                        // per column: the teeth's top row (p.ch: none)
    for (int32_t x = 0; x < p.cw; ++x) top[x] = from[x] = p.ch;
    for (int64_t q = 0; q < tail; ++q)
        top[queue[q] % p.cw] = std::min(top[queue[q] % p.cw], (int32_t)(queue[q] / p.cw));
    const int32_t reach = std::max(2, lipHeight / 8), limit = lipRed - kTeethLessRed;
    for (int32_t x = 0; x < p.cw; ++x) {
        if (top[x] >= p.ch) continue;
        // up from the inside: its edge (2 rows at most), the teeth, then lip
        int32_t y = top[x] - 1, run = top[x];
        auto toothAt = [&](int32_t v) {
            const int64_t j = held->Row(p.c.top + v) + x;
            return held->red[j] < limit && held->lum[j] > light;
        };
        auto inMask = [&](int32_t v) { return v >= 0 && At(m, p.c.left + x, p.c.top + v) != 0; };
        while (y >= top[x] - 2 && inMask(y) && !toothAt(y)) --y;
        while (y >= top[x] - reach && inMask(y) && toothAt(y)) run = y--;
        // the teeth have the lip over them: a run up to the outline is skin
        if (run < top[x] && inMask(y) && !toothAt(y)) from[x] = run;
    }
    const int32_t wide = std::max(3, lipHeight / 8);
    // a gap of up to twice that many columns between teeth (their darker,
    // reddish parting) goes with them, down from the lower of the teeth's
    // tops beside
    for (int32_t x0 = 0, x1 = 0; x0 < p.cw; x0 = x1) {
        for (x1 = x0 + 1; x1 < p.cw && (from[x0] < p.ch) == (from[x1] < p.ch);) ++x1;
        if (from[x0] < p.ch || x0 == 0 || x1 >= p.cw || x1 - x0 > 2 * wide) continue;
        const int32_t row = std::max(from[x0 - 1], from[x1]);
        for (int32_t x = x0; x < x1; ++x)
            if (row < top[x] && top[x] < p.ch) from[x] = row;
    }
    bool any = false;
    for (int32_t x0 = 0, x1 = 0; x0 < p.cw; x0 = x1) {
        for (x1 = x0 + 1; x1 < p.cw && (from[x0] < p.ch) == (from[x1] < p.ch);) ++x1;
        if (from[x0] >= p.ch) continue;
        if (x1 - x0 < wide) {
            for (int32_t x = x0; x < x1; ++x) from[x] = p.ch;
            continue;
        }
        any = true;
    }
    if (!any) return;
    if (!teeth.m.pu8Data) {
        if (QFM_AllocMask(h, &teeth.m, &p.c) != 0) return;
        QFM_FillMask(&teeth.m, 0);
    }
    const QRECT& r = teeth.m.rcMask;
    for (int32_t x = 0; x < p.cw; ++x)
        for (int32_t y = from[x]; y < top[x]; ++y) {
            const int32_t ix = p.c.left + x, iy = p.c.top + y;
            At(m, ix, iy) = 0;
            if (ix >= r.left && iy >= r.top && ix < r.right && iy < r.bottom) At(teeth.m, ix, iy) = 255;
        }
}

// How dark the inside of an open mouth (its shadow, the tongue in it) is
// against the lips' lit part (their upper quartile of luma), in 64ths: its
// core under kInsideCore, the rest of it, joined to that core, under
// kInsideEdge. Where either lip (the mask's pixels on its side of the middle
// between the inner curves) has a median luma under kDarkLip, that lip is
// itself as dark as an inside and the test is not made (terminator_crop's dark
// upper lip over a light lower one).
constexpr int32_t kInsideCore = 28;
constexpr int32_t kInsideEdge = 34;
constexpr int32_t kDarkLip = 38;

// An open mouth whose fitted inner points lie together (on the upper teeth's
// foot, the opening taken for a slit or for a shut mouth's seam) is coloured
// whole, the dark inside under the points too: franck_02045's tongue was
// painted. The pixels of the mask (each read as the mean luma of the 3 x 3
// square about it) that are dark like the inside, joined to such a pixel
// between the inner curves, are that inside when, over the middle half of the
// mouth's width, their patch is a fifth of the lips' middle height deep (3 px
// at least) on the mean, counting only the columns where the mask holds an
// eighth of that height (2 px at least) above and below it; they then take no
// colour. The dark line where shut lips meet is shallower (cage's, soft and
// wide, is under a fifth), a shaded half of a shut upper lip and a moustache
// reach the outline, and the corners' creases lie outside the middle half.
// The upper teeth resting on the cleared inside go with it
// (ClearTeethOverTheInside: lighter than a third of the way from the
// inside's edge to the lips' lit part), into `teeth`. `px` holds m's box.
void ClearDarkInside(QMEM_HANDLE h, const QSVL_OFFSCREEN* img, const QFM_POINTLIST& inner, int32_t lipHeight,
                     const BoxPixels& px, QFM_MASK& m, OwnedMask& teeth)
{
    MouthPixels p{};
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QFM_IntersectRect(&p.c, &m.rcMask, &inside);
    p.cw = p.c.right - p.c.left, p.ch = p.c.bottom - p.c.top;
    const BoxPixels* held = px.For(p.c);
    if (p.cw < 3 || p.ch < 3 || !held) return;
    p.n = (int64_t)p.cw * p.ch;
    Scratch buf(h, p.n * (1 + (int64_t)sizeof(int32_t)) + (int64_t)p.cw * 3 * (int64_t)sizeof(int32_t));
    if (!buf.p) return;
    int32_t* queue = reinterpret_cast<int32_t*>(buf.p);
    int32_t* work = queue + p.n;  // the inner curves' top and bottom rows per column, then their middle
    int32_t* mid2 = work + 2 * p.cw;
    uint8_t* lum = reinterpret_cast<uint8_t*>(mid2 + p.cw);  // the 3 x 3 mean luma, 0 outside the mask
    MiddleBetweenInnerCurves(p, inner, work, mid2);
    // luma histograms of the whole mask's inside (its soft rim aside) and of each lip's
    int64_t hist[3][256] = {}, count[3] = {};
    for (int32_t y = 0; y < p.ch; ++y)
        for (int32_t x = 0; x < p.cw; ++x) {
            const int64_t i = (int64_t)y * p.cw + x;
            const uint8_t v = At(m, p.c.left + x, p.c.top + y);
            lum[i] = 0;
            if (v == 0) continue;
            int32_t sum = 0, k = 0;
            for (int32_t b = std::max(0, y - 1); b <= std::min(p.ch - 1, y + 1); ++b)
                for (int32_t a = std::max(0, x - 1); a <= std::min(p.cw - 1, x + 1); ++a, ++k)
                    sum += held->lum[held->Row(p.c.top + b) + a];
            lum[i] = (uint8_t)std::max(1, sum / k);
            if (v < 192) continue;
            const uint8_t l = held->lum[held->Row(p.c.top + y) + x];
            ++hist[0][l], ++count[0];
            if (mid2[x] >= 0 && 2 * y != mid2[x]) {
                const int32_t side = 2 * y < mid2[x] ? 1 : 2;
                ++hist[side][l], ++count[side];
            }
        }
    // the luma under which a share (in quarters) of a histogram lies
    auto quantile = [&](int32_t k, int32_t quarters) {
        int32_t v = 0;
        for (int64_t below = 0; v < 255 && (below += hist[k][v]) * 4 < count[k] * quarters;) ++v;
        return v;
    };
    if (count[1] == 0 || count[2] == 0) return;
    const int32_t lit = quantile(0, 3);
    if (std::min(quantile(1, 2), quantile(2, 2)) * 64 < lit * kDarkLip) return;
    const int32_t core = lit * kInsideCore / 64, edge = lit * kInsideEdge / 64;
    int64_t tail = 0;
    int32_t x0 = p.cw, x1 = -1;
    for (int32_t x = 0; x < p.cw; ++x) {
        if (mid2[x] < 0) continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        for (int32_t y = std::max(0, work[x]); y <= std::min(p.ch - 1, work[p.cw + x]); ++y) {
            const int64_t i = (int64_t)y * p.cw + x;
            if (lum[i] == 0 || lum[i] >= core) continue;
            lum[i] = 0;  // taken
            queue[tail++] = (int32_t)i;
        }
    }
    for (int64_t head = 0; head < tail;) {
        const int32_t i = queue[head++], x = i % p.cw, y = i / p.cw;
        const int32_t nb[4] = {x > 0 ? i - 1 : -1, x + 1 < p.cw ? i + 1 : -1, y > 0 ? i - p.cw : -1,
                               y + 1 < p.ch ? i + p.cw : -1};
        for (int32_t j : nb)
            if (j >= 0 && lum[j] != 0 && lum[j] < edge) {
                lum[j] = 0;
                queue[tail++] = j;
            }
    }
    if (x1 - x0 < 4) return;
    // per column of the middle half: the patch's top and bottom rows and its size
    const int32_t from = x0 + (x1 - x0) / 4, to = x1 - (x1 - x0) / 4;
    int32_t* top = work;
    int32_t* bottom = work + p.cw;
    int32_t* rows = mid2;
    for (int32_t x = from; x <= to; ++x) top[x] = INT32_MAX, bottom[x] = -1, rows[x] = 0;
    for (int64_t q = 0; q < tail; ++q) {
        const int32_t x = queue[q] % p.cw, y = queue[q] / p.cw;
        if (x < from || x > to) continue;
        top[x] = std::min(top[x], y), bottom[x] = std::max(bottom[x], y), ++rows[x];
    }
    const int32_t need = std::max(3, lipHeight / 5), lip = std::max(2, lipHeight / 8);
    int64_t deep = 0;
    for (int32_t x = from; x <= to; ++x) {
        if (rows[x] == 0) continue;
        int32_t first = p.ch, last = -1;
        for (int32_t y = 0; y < p.ch; ++y)
            if (At(m, p.c.left + x, p.c.top + y) >= 128) first = std::min(first, y), last = y;
        if (top[x] - first >= lip && last - bottom[x] >= lip) deep += rows[x];
    }
    if (deep < (int64_t)need * (to - from + 1)) return;
    for (int64_t q = 0; q < tail; ++q) At(m, p.c.left + queue[q] % p.cw, p.c.top + queue[q] / p.cw) = 0;
    ClearTeethOverTheInside(h, held, queue, tail, (2 * edge + lit) / 3, lipHeight, p, m, teeth);
}

// m scaled by the share of each pixel that `cover` (same frame) gives it,
// into `to` (rows `pitch` apart: m's own pixels, or a plane of m's size).
void KeepCovered(QTHR_POOL* pool, const QFM_MASK& cover, const QFM_MASK& m, uint8_t* to, int32_t pitch)
{
    const int32_t mw = m.rcMask.right - m.rcMask.left, mh = m.rcMask.bottom - m.rcMask.top;
    qthr::ForRowBands(pool, 0, mh, 32, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* v = m.pu8Data + (int64_t)y * m.i32Pitch;
            const uint8_t* c = cover.pu8Data + (int64_t)y * cover.i32Pitch;
            uint8_t* o = to + (int64_t)y * pitch;
            for (int32_t x = 0; x < mw; ++x) {
                if (x + 8 <= mw) {  // eight wholly covered pixels kept, eight uncovered cleared
                    const uint64_t k = Word8(c + x);
                    if (k == ~0ull || k == 0) {
                        if (k == 0) std::memset(o + x, 0, 8);
                        if (k != 0 && o != v) std::memcpy(o + x, v + x, 8);
                        x += 7;
                        continue;
                    }
                }
                o[x] = (uint8_t)((v[x] * c[x] + 127) / 255);
            }
        }
    });
}

// v put into the n sorted values of a (room for n + 1).
inline void SortedInsert(int32_t* a, int32_t n, int32_t v)
{
    int32_t* const p = std::upper_bound(a, a + n, v);
    std::memmove(p + 1, p, (size_t)(a + n - p) * sizeof(int32_t));
    *p = v;
}

// One v taken out of the n sorted values of a (v is among them).
inline void SortedErase(int32_t* a, int32_t n, int32_t v)
{
    int32_t* const p = std::lower_bound(a, a + n, v);
    std::memmove(p, p + 1, (size_t)(a + n - p - 1) * sizeof(int32_t));
}

// How much yellower (-Cb / Cr, in 1/256) than the lower lip's own colour the
// shade under it is.
constexpr int32_t kShadeYellower = 26;

// Chroma (Cr over grey, the mean of 3 pixels) a pixel needs to give the
// lower lip's colour: teeth and highlights have less.
constexpr int32_t kLipCr = 16;

// The shade under a pale lower lip, inside the mask. Where the fitted lower
// points lie well under the lip (the inner ones too, on the shade under it),
// the shade is inside the outline: the outward stop at a dark, yellower
// crease never reads it, and it is as red as the pale lip (a smooth orange
// shade over a beard was coloured as a block). Down each column from the
// opening's upper edge (the inner curve's top row; over a shut mouth, the
// lips' seam), past the lower lip's first rows, the first two rows darker
// than seven eighths of the lower lip's luma and plainly yellower than its
// colour (the medians over the columns about it of each one's medians over
// its first rows, each pixel read as the mean of 3 across) end the lip, when what lies under them to
// the mask's foot is mostly not of the lip's hue (the lip's own shaded foot
// has lip under it). Where most such ends leave under them a band
// shallower than half the lip above (the lip's foot at a crease), the mask
// stays. Columns without an end between columns with one take the rows
// between theirs, and the rows are smoothed across columns to join the
// mask's own foot without a step. Dark pixels (the mouth's inside) and
// hardly coloured ones (grey hair, a highlight) end nothing.
void StopLowerLipAtTheShadeUnderIt(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img,
                                   const QFM_POINTLIST& inner, int32_t lipHeight, QFM_MASK& m)
{
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QRECT c;
    QFM_IntersectRect(&c, &m.rcMask, &inside);
    const int32_t cw = c.right - c.left, ch = c.bottom - c.top;
    if (cw < 8 || ch < 4 || c.left < 1 || c.right + 1 > img->i32Width) return;
    const int32_t first = std::max(3, lipHeight / 8), skip = std::max(2, lipHeight / 8);
    const int32_t across = std::max(2, lipHeight / 4);  // the columns either side the lip's colour is read over
    // The passes over the columns run in bands of columns at once: a column
    // writes only its own entries (and, in the last pass, its own mask
    // pixels) and reads those of others only from a pass before; each band
    // sorts its medians in room of its own. What a column reads of its own
    // alone is read in the pass that wrote it (each pass waits for every
    // band: fewer passes, fewer waits).
    const int32_t bands = qthr::RowBandCount(pool, cw, 16);
    const int64_t room = (int64_t)(2 * across + 1) * first;
    Scratch buf(h, (int64_t)cw * (6 + 2 * first) * (int64_t)sizeof(int32_t) + bands * room * (int64_t)sizeof(int32_t));
    if (!buf.p) return;
    int32_t* top = reinterpret_cast<int32_t*>(buf.p);  // per column: the inner curve's top row in the box
    int32_t* ref = top + cw;                           // per column: the lip's first rows' median yellowness
    int32_t* refLum = ref + cw;                        // and their median luma
    int32_t* cut = refLum + cw;                        // per column: the first row cleared (ch: none)
    int32_t* bottom = cut + cw;                        // per column: the row under the mask's last pixel
    int32_t* own = bottom + cw;                        // per column: its own first rows' median yellowness
    int32_t* firstRows = own + cw;                     // per column: its first rows' yellowness, then luma
    int32_t* firstLum = firstRows + (int64_t)cw * first;
    int32_t* const roomOf = firstLum + (int64_t)cw * first;  // each band's room for medians
    // body(x0, x1, samples) over bands of columns, with the band's room
    auto columns = [&](auto&& body) {
        qthr::ForNumberedBands(pool, 0, cw, bands,
                               [&](int32_t b, int32_t x0, int32_t x1) { body(x0, x1, roomOf + b * room); });
    };
    for (int32_t x = 0; x < cw; ++x) top[x] = INT32_MAX, cut[x] = ch;
    ForOutlineColumns(inner, c.left, c.top, [&](int32_t x, int32_t y) {
        if (x >= 0 && x < cw) top[x] = std::min(top[x], std::max(y, 0));
    });
    // past the inner curve's ends, towards the corners (up to `across`
    // columns), the rows under its end's row
    int32_t x0 = 0, x1 = cw - 1;
    while (x0 < cw && top[x0] >= ch) ++x0;
    while (x1 >= 0 && top[x1] >= ch) --x1;
    if (x0 > x1) return;
    for (int32_t x = std::max(0, x0 - across); x < x0; ++x) top[x] = top[x0];
    for (int32_t x = x1 + 1; x <= std::min(cw - 1, x1 + across); ++x) top[x] = top[x1];
    // yellowness of the mean of the 3 pixels across at (x, y) (box), in
    // 1/256, and its luma; INT32_MIN when the mean has less chroma than
    // `minCr` or is dark
    auto yellow = [&](int32_t x, int32_t y, int32_t* luma, int32_t minCr) {
        int32_t cb = 0, cr = 0, lum = 0;
        const ImageRow row(img, c.top + y);
        for (int32_t u = c.left + x - 1; u <= c.left + x + 1; ++u) {
            const uint32_t q = row[u];
            cb += (int32_t)((q >> 8) & 0xFF) - 128, cr += (int32_t)(q & 0xFF) - 128, lum += (int32_t)(q >> 16);
        }
        *luma = lum / 3;
        return cr < 3 * minCr || lum < 3 * kDarkMouth ? INT32_MIN : -cb * 256 / cr;
    };
    // each column's first rows and their medians, then the medians of those
    // of the columns about it
    int32_t* ownLum = bottom;  // (the mask's foot is sought after)
    columns([&](int32_t x0, int32_t x1, int32_t* samples) {
        for (int32_t x = x0; x < x1; ++x) {
            int32_t* f = firstRows + (int64_t)x * first;
            int32_t* l = firstLum + (int64_t)x * first;
            for (int32_t k = 0; k < first; ++k) f[k] = INT32_MIN;
            if (top[x] >= ch) continue;
            for (int32_t y = top[x] + 1, k = 0; y < ch && k < first; ++y)
                if (At(m, c.left + x, c.top + y) != 0) {
                    f[k] = yellow(x, y, &l[k], kLipCr);
                    ++k;
                }
        }
        for (int32_t x = x0; x < x1; ++x) {
            own[x] = ownLum[x] = INT32_MIN;
            int32_t n = 0;
            for (int32_t k = 0; k < first; ++k)
                if (firstRows[(int64_t)x * first + k] != INT32_MIN) samples[n++] = (int32_t)k;
            if (n * 2 < first) continue;
            int32_t* f = samples + n;
            for (int32_t j = 0; j < n; ++j) f[j] = firstRows[(int64_t)x * first + samples[j]];
            std::nth_element(f, f + n / 2, f + n);
            own[x] = f[n / 2];
            for (int32_t j = 0; j < n; ++j) f[j] = firstLum[(int64_t)x * first + samples[j]];
            std::nth_element(f, f + n / 2, f + n);
            ownLum[x] = f[n / 2];
        }
    });
    // then, column by column, the lip's end under its first rows: columns
    // where it was found, and of them those over a shallow band, counted by
    // band in the band's room once its medians are taken
    columns([&](int32_t x0, int32_t x1, int32_t* samples) {
        // the columns about each held sorted (their yellowness and luma apart)
        // as the window slides along the band: the middle ones are the medians
        int32_t* const yel = samples;
        int32_t* const lum = samples + 2 * across + 1;
        int32_t n = 0, from = std::max(0, x0 - across), to = from - 1;  // the window's columns, [from, to]
        for (int32_t x = x0; x < x1; ++x) {
            for (const int32_t start = std::max(0, x - across); from < start; ++from)
                if (from <= to && own[from] != INT32_MIN)
                    SortedErase(yel, n, own[from]), SortedErase(lum, n, ownLum[from]), --n;
            to = std::max(to, from - 1);
            for (const int32_t end = std::min(cw - 1, x + across); to < end;)
                if (own[++to] != INT32_MIN) SortedInsert(yel, n, own[to]), SortedInsert(lum, n, ownLum[to]), ++n;
            ref[x] = refLum[x] = INT32_MIN;
            if (top[x] >= ch || n == 0) continue;
            ref[x] = yel[n / 2];
            refLum[x] = lum[n / 2];
        }
        int32_t* const counts = samples;
        int32_t ends = 0, shallow = 0;
        for (int32_t x = x0; x < x1; ++x) {
            if (top[x] >= ch || ref[x] == INT32_MIN) continue;
            const int32_t limit = ref[x] + kShadeYellower;
            int32_t seen = 0, run = 0;
            for (int32_t y = top[x] + 1; y < ch; ++y) {
                if (At(m, c.left + x, c.top + y) == 0 || ++seen <= skip) {
                    run = 0;
                    continue;
                }
                int32_t lum = 0;
                const int32_t v = yellow(x, y, &lum, 4);
                run = v != INT32_MIN && v >= limit && lum * 8 < refLum[x] * 7 ? run + 1 : 0;
                if (run < 2) continue;
                int32_t below = 0, lipHue = 0;
                for (int32_t v2 = y + 1; v2 < ch; ++v2) {
                    if (At(m, c.left + x, c.top + v2) == 0) continue;
                    const int32_t w = yellow(x, v2, &lum, 4);
                    ++below;
                    lipHue += w != INT32_MIN && w < limit;
                }
                if (lipHue * 3 > below) {
                    run = 0;
                    continue;
                }
                cut[x] = y - 1;
                break;
            }
            if (cut[x] >= ch) continue;
            int32_t last = cut[x];
            for (int32_t y = cut[x]; y < ch; ++y)
                if (At(m, c.left + x, c.top + y) != 0) last = y;
            ++ends;
            shallow += (last - cut[x] + 1) * 2 < seen - 2;
        }
        counts[0] = ends;
        counts[1] = shallow;
    });
    int32_t ends = 0, shallow = 0;
    for (int32_t b = 0; b < bands; ++b) ends += roomOf[b * room], shallow += roomOf[b * room + 1];
    if (ends == 0 || shallow * 2 >= ends) return;
    columns([&](int32_t x0, int32_t x1, int32_t*) {
        for (int32_t x = x0; x < x1; ++x) {
            bottom[x] = top[x] >= ch ? ch : top[x] + 1;
            for (int32_t y = bottom[x]; y < ch; ++y)
                if (At(m, c.left + x, c.top + y) != 0) bottom[x] = y + 1;
        }
    });
    for (int32_t x = 0, lastCut = -1; x < cw; ++x) {
        if (cut[x] >= ch) continue;
        if (lastCut >= 0 && x - lastCut > 1 && x - lastCut <= lipHeight)
            for (int32_t u = lastCut + 1; u < x; ++u)
                cut[u] = std::min(bottom[u], cut[lastCut] + (cut[x] - cut[lastCut]) * (u - lastCut) / (x - lastCut));
        lastCut = x;
    }
    for (int32_t x = 0; x < cw; ++x) cut[x] = std::min(cut[x], bottom[x]);
    // the median over the columns about each (those under the opening), then
    // the mean over half as many
    int32_t* median = ref;  // (the lip's colour is read no more)
    columns([&](int32_t x0, int32_t x1, int32_t* samples) {
        // (the window's rows held sorted as it slides, as the lip's colour above)
        int32_t k = 0, from = std::max(0, x0 - across), to = from - 1;
        for (int32_t x = x0; x < x1; ++x) {
            for (const int32_t start = std::max(0, x - across); from < start; ++from)
                if (from <= to && top[from] < ch) SortedErase(samples, k--, cut[from]);
            to = std::max(to, from - 1);
            for (const int32_t end = std::min(cw - 1, x + across); to < end;)
                if (top[++to] < ch) SortedInsert(samples, k++, cut[to]);
            median[x] = bottom[x];
            if (top[x] >= ch) continue;
            median[x] = samples[k / 2];
        }
    });
    const int32_t half = std::max(2, across / 2);
    columns([&](int32_t x0, int32_t x1, int32_t*) {
        for (int32_t x = x0; x < x1; ++x) {
            if (top[x] >= ch) continue;
            int32_t sum = 0, k = 0;
            for (int32_t u = std::max(0, x - half); u <= std::min(cw - 1, x + half); ++u)
                if (top[u] < ch) sum += median[u], ++k;
            const int32_t row = std::max(std::min((sum + k / 2) / k, bottom[x]), top[x] + 1);
            for (int32_t y = row; y < bottom[x]; ++y) At(m, c.left + x, c.top + y) = 0;
        }
    });
}

// Pixels of `off` (255) in the mask rows [y0, y1) take no colour in `m`
// (`k`: the masks' common box).
void KeepOffRows(const QFM_MASK& off, const QRECT& k, int32_t y0, int32_t y1, QFM_MASK& m)
{
    for (int32_t y = std::max(y0, k.top); y < std::min(y1, k.bottom); ++y) {
        const uint8_t* o = off.pu8Data + (int64_t)(y - off.rcMask.top) * off.i32Pitch - off.rcMask.left;
        uint8_t* v = &At(m, 0, y);
        for (int32_t x = k.left; x < k.right; ++x)
            if (o[x] == 255) v[x] = 0;
    }
}

// Pixels of `off` (255, none when it has no pixels) take no colour in `m`;
// then moustache hair inside the lip outline: hair lying over the upper lip
// is far darker than the lips and hardly red (brown, black or grey), where
// the line between the lips and the mouth's corners, though as dark, stay
// red. Such pixels lose their colour, fading from plainly red to hair-like.
// Lips not plainly red (a photo without colour) are left as they are. The
// pixels kept off are cleared row by row in the pass that sums the lips
// (one wait for the bands fewer).
void KeepOffAndClearHair(QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const BoxPixels& px, const QFM_MASK& off,
                         QFM_MASK& m)
{
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QRECT c;
    QFM_IntersectRect(&c, &m.rcMask, &inside);
    QRECT k = {0, 0, 0, 0};
    if (off.pu8Data) QFM_IntersectRect(&k, &off.rcMask, &m.rcMask);
    if (k.right <= k.left) k.bottom = k.top;
    // (rows of the mask outside the image: no band of the sums reads them)
    KeepOffRows(off, k, k.top, std::min(k.bottom, c.top), m);
    KeepOffRows(off, k, std::max(k.top, c.bottom), k.bottom, m);
    const BoxPixels* held = px.For(c);
    struct Sums {
        int64_t Y, red, n;
    } sums{};
    SumRowBands(
        pool, c.top, c.bottom, 32, sums,
        [&](int32_t rowTop, int32_t rowBottom, Sums& part) {
            KeepOffRows(off, k, rowTop, rowBottom, m);
            Sums t{};  // kept apart from the planes' bytes, which the stores could otherwise alias
            for (int32_t y = rowTop; y < rowBottom; ++y) {
                const ImageRow row(img, y);
                const uint8_t* mRow = &At(m, c.left, y);
                const uint8_t* lum = held ? held->lum + held->Row(y) : nullptr;
                const uint8_t* red = held ? held->red + held->Row(y) : nullptr;
                for (int32_t x = c.left; x < c.right; ++x) {
                    if (mRow[x - c.left] < 128) {
                        // (eight under 128 passed at once)
                        if (x + 8 <= c.right && (Word8(mRow + (x - c.left)) & 0x8080808080808080ull) == 0) x += 7;
                        continue;
                    }
                    if (held) {
                        t.red += red[x - c.left];
                        t.Y += lum[x - c.left];
                    } else {
                        const uint32_t q = row[x];
                        t.red += qfm::RednessOf(q);
                        t.Y += (int32_t)(q >> 16) & 0xFF;
                    }
                    ++t.n;
                }
            }
            part = t;
        },
        [](Sums& t, const Sums& part) { t.Y += part.Y, t.red += part.red, t.n += part.n; });
    const int64_t n = sums.n;
    if (n == 0) return;
    const int32_t lipY = (int32_t)(sums.Y / n), lipRed = (int32_t)(sums.red / n);
    if (lipRed < 40) return;
    // dark: under seven tenths of the lips' mean luma; hair-like: no redder than
    // half the lips' redness, lip-like from three quarters on
    const int32_t dark = lipY * 7 / 10, from = lipRed / 2, span = lipRed / 4;
    qthr::ForRowBands(pool, c.top, c.bottom, 32, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            const ImageRow row(img, y);
            uint8_t* mRow = &At(m, c.left, y);
            const uint8_t* lum = held ? held->lum + held->Row(y) : nullptr;
            const uint8_t* red = held ? held->red + held->Row(y) : nullptr;
            for (int32_t x = c.left; x < c.right; ++x) {
                uint8_t& v = mRow[x - c.left];
                if (v == 0) {
                    if (x + 8 <= c.right && Word8(&v) == 0) x += 7;  // (eight 0 passed at once)
                    continue;
                }
                const uint32_t q = held ? 0 : row[x];
                if ((held ? lum[x - c.left] : (int32_t)(q >> 16) & 0xFF) >= dark) continue;
                const int32_t t = (held ? red[x - c.left] : qfm::RednessOf(q)) - from;
                const int32_t a = t <= 0 ? 0 : (t >= span ? 255 : t * 255 / span);
                v = (uint8_t)(v * a / 255);
            }
        }
    });
}

// A mouth the hair hides (a colourless photo's white moustache over the
// lips, the outline fitted on it and on the shade under the nose): a lip in
// a photo without colour is of middle tones, darker than the skin about it
// but far from black, and the line between the lips is thin. Where the mask
// holds both plainly lighter pixels than the skin around the outline (by 20
// levels of luma and more: white hair) and plainly darker ones (under three
// fifths of it: the shade under the nose, a nostril), a tenth of it each at
// least, and the middle tones are few, no lip shows: the colour fades from
// as laid at 42 % of middle tones to none at 36 % and under, on a smooth
// skin (an engraving's hatching is light and dark everywhere and says
// nothing of the lips' light). A beard about the mouth whose strands run on
// over the outline hides it too (the outline fitted on the shade under the
// moustache and the beard's top), told by the strands' texture, not their
// light. Only on lips no redder than the skin (by 8 levels and more they
// show by their colour).
void FadeHiddenLips(const QSVL_OFFSCREEN* img, const QFM_MASK& whole, int32_t lipHeight, QFM_MASK& m)
{
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    const int32_t grow = std::max(2, lipHeight / 3);
    const QRECT box = {m.rcMask.left - grow, m.rcMask.top - grow, m.rcMask.right + grow, m.rcMask.bottom + grow};
    QRECT c;
    QFM_IntersectRect(&c, &box, &inside);
    if (c.right - c.left < 3 || c.bottom - c.top < 3) return;
    // shares and medians: every step-th pixel each way is plenty (on a large
    // mouth some thousands of samples, not the whole box)
    const int32_t step = std::max(1, lipHeight / 12);
    // the skin: the box's pixels outside the outline; the median of their luma and their redness
    int64_t hist[256] = {};
    int64_t skinRed = 0, skinN = 0, lipRed = 0, lipN = 0;
    for (int32_t y = c.top + 1; y < c.bottom - 1; y += step) {
        const ImageRow row(img, y);
        for (int32_t x = c.left + 1; x < c.right - 1; x += step) {
            const uint32_t q = row[x];
            if (Covers(m, x, y) && At(m, x, y) >= 128) {
                lipRed += qfm::RednessOf(q);
                ++lipN;
            } else if (!Covers(whole, x, y)) {
                ++hist[(q >> 16) & 0xFF];
                skinRed += qfm::RednessOf(q);
                ++skinN;
            }
        }
    }
    if (skinN < 16 || lipN < 16 || lipRed - skinRed * lipN / skinN >= 8 * lipN) return;
    int32_t skinY = 0;
    for (int64_t seen = 0; skinY < 255; ++skinY)
        if ((seen += hist[skinY]) * 2 >= skinN) break;
    // the lips' light and dark shares; the skin's roughness (9 times a pixel's
    // luma against the sum of the 3 x 3 about it); the strands: across a row
    // and down a column, the steps (squared, on the lips) and the ridges (the
    // second difference, on the lips and the skin)
    int64_t bright = 0, dark = 0, skinRough = 0;
    int64_t lipStepX = 0, lipStepY = 0, lipRidge = 0, skinRidgeX = 0, skinRidgeY = 0;
    for (int32_t y = c.top + 1; y < c.bottom - 1; y += step) {
        const ImageRow up(img, y - 1), row(img, y), down(img, y + 1);
        for (int32_t x = c.left + 1; x < c.right - 1; x += step) {
            const int32_t Y = (int32_t)(row[x] >> 16) & 0xFF;
            const bool lip = Covers(m, x, y) && At(m, x, y) >= 128;
            if (!lip && Covers(whole, x, y)) continue;
            const int32_t left = (int32_t)(row[x - 1] >> 16 & 0xFF), right = (int32_t)(row[x + 1] >> 16 & 0xFF);
            const int32_t above = (int32_t)(up[x] >> 16 & 0xFF), below = (int32_t)(down[x] >> 16 & 0xFF);
            const int32_t ridgeX = std::abs(left + right - 2 * Y), ridgeY = std::abs(above + below - 2 * Y);
            if (lip) {
                bright += Y >= skinY + 20;
                dark += Y * 5 < skinY * 3;
                lipStepX += (right - left) * (right - left);
                lipStepY += (below - above) * (below - above);
                lipRidge += ridgeX;
            } else {
                int32_t sum = 0;
                for (int32_t dx = -1; dx <= 1; ++dx)
                    sum += (int32_t)(up[x + dx] >> 16 & 0xFF) + (int32_t)(row[x + dx] >> 16 & 0xFF) +
                           (int32_t)(down[x + dx] >> 16 & 0xFF);
                skinRough += std::abs(9 * Y - sum);
                skinRidgeX += ridgeX;
                skinRidgeY += ridgeY;
            }
        }
    }
    // the colour kept in 256ths
    int32_t keep = 256;
    // Hair about the mouth and over it (a beard under a moustache, the lips
    // beneath unseen): the skin about the outline is strands, ridges across
    // the rows 4 levels deep and more on the mean and no fewer than down the
    // columns (hanging hair; a face's creases and a lip's rims lie along the
    // rows); the lips are as stranded, their ridges across the rows from 7 to
    // 14 tenths of the skin's (smooth lips under a beard have far fewer; a
    // lip's rims on smooth skin far more), and they step along a row nearly
    // as much as down a column (a lip's light changes down it, over its
    // rims and the line between the lips). The colour fades as the lips'
    // steps along the rows grow from two fifths to nine twentieths of those
    // down the columns (squared). Strands show on mouths 12 pixels high and
    // more.
    if (lipHeight >= 12 && skinRidgeX >= 4 * skinN && skinRidgeX * 20 >= skinRidgeY * 19 &&
        lipRidge * skinN * 10 >= 7 * skinRidgeX * lipN && lipRidge * skinN * 10 <= 14 * skinRidgeX * lipN &&
        lipStepX * 5 > lipStepY * 2) {
        const int64_t along = lipStepX * 1000 / std::max<int64_t>(1, lipStepY);  // in thousandths
        keep = along >= 450 ? 0 : (int32_t)((450 - along) * 256 / 50);
    }
    if (skinRough <= 6 * 9 * skinN && bright * 10 >= lipN && dark * 10 >= lipN) {
        // the middle tones' share in thousandths: the colour fades from as laid at 42 % to none at 36 %
        const int64_t middle = (lipN - bright - dark) * 1000 / lipN;
        if (middle < 420) keep = std::min(keep, middle <= 360 ? 0 : (int32_t)((middle - 360) * 256 / 60));
    }
    if (keep >= 256) return;
    const QRECT& r = m.rcMask;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            uint8_t& v = At(m, x, y);
            v = (uint8_t)(v * keep >> 8);
        }
}

// Past a mouth's corner the reddest across its axis is at least this red
// where it is skin; under it (grey hair of a beard running on from the
// corner) there is no skin to tell the lips' end by.
constexpr int32_t kCornerSkinRed = 64;

// The mouth's corners as the fit may leave them: past the lips' end, on a
// crease or shade running on from the corner (jesper_2's right corner point
// lay some 8 px out on a crease, and the colour ran on to it in a tail).
// Along the mouth's axis (from the middle between the corners out through
// each corner), every step is read across as the reddest mean of 3 x 3
// pixels within an eighth of the lips' middle height either side, a mean
// darker than three fifths of the skin's luma counting as red in proportion
// to its light (the dark line where the lips meet reads very red, and no lip
// lies in it): the lips (half a stretch of a third of that height, the
// stretch inside the corner) against the skin past the corner (as far
// beyond it). Where the lips lead the skin plainly (30 levels of redness and
// more, that skin no less red than kCornerSkinRed), the corner moves in to
// the first step, walking out over the stretch, whose reddest is nearer the
// skin than the lips and whose light is three quarters of the skin's or more
// (a dark shade at the corner is no skin); never past the outer points
// beside it, and the inner corner no further out than it.
// A corner's axis (from the corners' middle) and the redness and luma of the
// box its reads reach (none where there was no memory for them).
struct CornerReads {
    int32_t c = 0;
    bool active = false;
    double D = 0, ux = 0, uy = 0;
    QRECT box{0, 0, 0, 0};
    const uint8_t* red = nullptr;
    const uint8_t* lum = nullptr;
};

// Walks corner `corner.c` of PullCornersOntoTheLips along its axis and moves it (and
// its inner corner): it reads only the image and its own box, and writes only
// its own two points, so that the two corners walk at once.
void WalkCorner(const CornerReads& corner, const QSVL_OFFSCREEN* img, double mx, double my, int32_t half,
                int32_t stretch, QPOINT O[20])
{
    const int32_t w = img->i32Width, h = img->i32Height;
    const QRECT& box = corner.box;
    const uint8_t* boxRed = corner.red;
    const uint8_t* boxLum = corner.lum;
    // the redness and luma of the mean of the 3 x 3 pixels at (x, y); false off the image
    auto read = [&](double fx, double fy, int32_t* red, int32_t* Y) {
        const int32_t x = (int32_t)std::lround(fx), y = (int32_t)std::lround(fy);
        if (x < 1 || y < 1 || x + 1 >= w || y + 1 >= h) return false;
        int32_t r = 0, l = 0;
        if (boxRed) {
            const int32_t bw = box.right - box.left;
            for (int32_t v = y - 1; v <= y + 1; ++v) {
                const int64_t at = (int64_t)(v - box.top) * bw + (x - 1 - box.left);
                r += boxRed[at] + boxRed[at + 1] + boxRed[at + 2];
                l += boxLum[at] + boxLum[at + 1] + boxLum[at + 2];
            }
        } else {
            for (int32_t v = y - 1; v <= y + 1; ++v)
                for (int32_t u = x - 1; u <= x + 1; ++u) {
                    const uint32_t p = qfm::PixelAt(img, u, v);
                    r += qfm::RednessOf(p), l += (int32_t)(p >> 16) & 0xFF;
                }
        }
        *red = r / 9, *Y = l / 9;
        return true;
    };
    const int32_t c = corner.c;
    const double D = corner.D, ux = corner.ux, uy = corner.uy;
    // the mean luma across the axis at distance t from the middle; -1 off the image
    auto lumaAcross = [&](double t) {
        int32_t sumY = 0;
        for (int32_t s = -half; s <= half; ++s) {
            int32_t r, Y;
            if (!read(mx + ux * t - uy * s, my + uy * t + ux * s, &r, &Y)) return -1;
            sumY += Y;
        }
        return sumY / (2 * half + 1);
    };
    int32_t skinY = 0, n = 0;
    for (int32_t k = 0; k < stretch / 2; ++k, ++n) {
        const int32_t Y = lumaAcross(D + 2 + k);
        if (Y < 0) break;
        skinY += Y;
    }
    if (n < stretch / 2 || n == 0) return;
    const int32_t dim = std::max(1, skinY / n * 3 / 5);
    // the reddest across the axis at distance t, means darker than `dim` by their light; -1 off the image
    auto across = [&](double t) {
        int32_t best = 0;
        for (int32_t s = -half; s <= half; ++s) {
            int32_t r, Y;
            if (!read(mx + ux * t - uy * s, my + uy * t + ux * s, &r, &Y)) return -1;
            best = std::max(best, Y >= dim ? r : r * Y / dim);
        }
        return best;
    };
    int64_t lipSum = 0, skinSum = 0;
    bool off = false;
    for (int32_t k = 0; k < n && !off; ++k) {
        const int32_t lip = across(D - stretch - stretch / 2 + k), skin = across(D + 2 + k);
        off = lip < 0 || skin < 0;
        lipSum += lip, skinSum += skin;
    }
    if (off) return;
    const int32_t lip = (int32_t)(lipSum / n), skin = (int32_t)(skinSum / n);
    if (lip - skin < 30 || skin < kCornerSkinRed) return;
    int32_t end = (int32_t)D;  // the first step out no longer lip
    for (int32_t t = (int32_t)D - stretch; t < (int32_t)D; ++t) {
        const int32_t r = across(t), Y = lumaAcross(t);
        if (r < 0 || Y < 0) break;
        if (2 * r < lip + skin && 4 * Y >= 3 * skinY / n) {
            end = t;
            break;
        }
    }
    // not past the outer points beside the corner (their distance along the axis)
    const QPOINT& a = O[(c + 1) % 12];
    const QPOINT& b = O[(c + 11) % 12];
    const double side = std::max((a.x - mx) * ux + (a.y - my) * uy, (b.x - mx) * ux + (b.y - my) * uy);
    const double to = std::max<double>(end, side + 1);
    if (to > D - 2) return;
    O[c] = QPOINT{(int32_t)std::lround(mx + ux * to), (int32_t)std::lround(my + uy * to)};
    QPOINT& in = O[c == 0 ? 12 : 16];
    const double ti = (in.x - mx) * ux + (in.y - my) * uy;
    if (ti > to - 1)
        in = QPOINT{(int32_t)std::lround(in.x - ux * (ti - to + 1)), (int32_t)std::lround(in.y - uy * (ti - to + 1))};
}

void PullCornersOntoTheLips(QMEM_HANDLE hMem, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, QPOINT O[20])
{
    const int32_t H = O[9].y - O[3].y;  // the lips' middle height
    if (H < 8) return;
    const int32_t w = img->i32Width, h = img->i32Height;
    const double mx = (O[0].x + O[6].x) / 2.0, my = (O[0].y + O[6].y) / 2.0;
    const int32_t half = std::max(1, H / 8), stretch = std::max(3, H / 3);
    // Each pixel's redness and luma over the box a corner's reads reach,
    // taken once (in bands of rows, both corners' boxes in one job) instead
    // of for each of the up to nine means that hold it; none where there is
    // no memory for them.
    CornerReads corners[2];
    int32_t boxRows[2] = {0, 0};              // the rows of each corner's box read below
    uint8_t* planes[2] = {nullptr, nullptr};  // its redness, then its luma
    Scratch boxBufs[2] = {Scratch(hMem, 0), Scratch(hMem, 0)};
    for (int32_t i = 0; i < 2; ++i) {
        CornerReads& k = corners[i];
        k.c = i == 0 ? 0 : 6;
        const double dx = O[k.c].x - mx, dy = O[k.c].y - my, D = std::sqrt(dx * dx + dy * dy);
        if (D < 2 * stretch) continue;
        k.active = true;
        k.D = D, k.ux = dx / D, k.uy = dy / D;
        const double ux = k.ux, uy = k.uy;
        // every read lies at distance D - stretch - stretch / 2 to D + 2 +
        // stretch / 2 along the axis and within `half` across it: the
        // box of that strip's corners, a rounding and the mean's reach wider
        const double t0 = D - stretch - stretch / 2 - 1, t1 = D + 2 + stretch / 2, s0 = -half, s1 = half;
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (const double t : {t0, t1})
            for (const double s : {s0, s1}) {
                const double fx = mx + ux * t - uy * s, fy = my + uy * t + ux * s;
                x0 = std::min(x0, fx), x1 = std::max(x1, fx), y0 = std::min(y0, fy), y1 = std::max(y1, fy);
            }
        const bool near = x0 > -1e9 && y0 > -1e9 && x1 < 1e9 && y1 < 1e9;
        const QRECT box =
            !near ? QRECT{0, 0, 0, 0}
                  : QRECT{std::max(0, (int32_t)std::floor(x0) - 3), std::max(0, (int32_t)std::floor(y0) - 3),
                          std::min(w, (int32_t)std::ceil(x1) + 4), std::min(h, (int32_t)std::ceil(y1) + 4)};
        k.box = box;
        const int64_t bw = box.right - box.left, bh = box.bottom - box.top;
        if (bw <= 0 || bh <= 0 || bw * bh * 2 >= 0x7FFFFFF0) continue;
        boxBufs[i].p = QMem_Alloc(hMem, (int32_t)(bw * bh * 2));
        if (!boxBufs[i].p) continue;
        planes[i] = boxBufs[i].bytes();
        k.red = planes[i], k.lum = planes[i] + bw * bh;
        boxRows[i] = (int32_t)bh;
    }
    // the first corner's box rows, then the second's
    qthr::ForRowBands(pool, 0, boxRows[0] + boxRows[1], 16, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t r = rowTop; r < rowBottom; ++r) {
            const int32_t i = r < boxRows[0] ? 0 : 1;
            const QRECT& box = corners[i].box;
            const int64_t bw = box.right - box.left, n = bw * boxRows[i];
            const int32_t y = box.top + (i == 0 ? r : r - boxRows[0]);
            const ImageRow row(img, y);
            uint8_t* red = planes[i] + (int64_t)(y - box.top) * bw - box.left;
            uint8_t* lum = red + n;
            for (int32_t x = box.left; x < box.right; ++x) {
                const uint32_t p = row[x];
                red[x] = (uint8_t)qfm::RednessOf(p), lum[x] = (uint8_t)((p >> 16) & 0xFF);
            }
        }
    });
    // The two corners walk at once: each moves only its own corner and inner
    // corner and reads the outer points beside it, which the other leaves.
    struct Job {
        const CornerReads* corners;
        const QSVL_OFFSCREEN* img;
        double mx, my;
        int32_t half, stretch;
        QPOINT* O;
    } job{corners, img, mx, my, half, stretch, O};
    QThr_RunBands(
        pool, 2,
        [](void* arg, int32_t i) {
            const Job* j = (const Job*)arg;
            if (j->corners[i].active) WalkCorner(j->corners[i], j->img, j->mx, j->my, j->half, j->stretch, j->O);
        },
        &job);
}

// The mouth points as the fit leaves them on some smiles whose teeth show
// above a thin lower lip: the outer lower lip on the teeth's lower edge, the
// inner lower points on the teeth, the lower lip's red band under the
// outline (the teeth were coloured as lip, the lip left bare). Under each of
// the outer lower lip's middle three points the column is read against the
// skin below the lip (its second half height under the point): between the
// inner and the outer point lie teeth (mostly less red than that skin, the
// least red row light and plainly less red, and nothing as red as lip above
// it: a highlight on a lower lip fitted where it is has the lip's red between
// it and the opening), and a band plainly redder than the skin begins at the
// outer point and ends within the lips' middle height. (That height, from
// points on the teeth, holds the upper lip and the teeth only: a full lower
// lip under a thin upper one, thicker than half of it, was left bare and the
// teeth coloured.) Then the lower points move onto that band: the inner ones
// to its top, the outer ones past its bottom (those next to the corners half
// as far).
void MoveLowerLipOffTheTeeth(const QSVL_OFFSCREEN* img, QPOINT O[20])
{
    const int32_t H = O[9].y - O[3].y;  // the lips' middle height
    if (H < 6) return;
    const int32_t w = img->i32Width, h = img->i32Height;
    // redness and luma of the mean of the 3 pixels across at (x, y)
    auto read = [img](int32_t x, int32_t y, int32_t* red, int32_t* Y) {
        int32_t sr = 0, sy = 0;
        for (int32_t u = x - 1; u <= x + 1; ++u) {
            const uint32_t p = qfm::PixelAt(img, u, y);
            sr += qfm::RednessOf(p), sy += (int32_t)(p >> 16) & 0xFF;
        }
        *red = sr / 3, *Y = sy / 3;
    };
    // the inner lower curve's row at column x (right corner, lower points, left corner)
    const QPOINT* lower[5] = {&O[16], &O[17], &O[18], &O[19], &O[12]};
    auto innerRow = [&](int32_t x) {
        for (int32_t i = 0; i + 1 < 5; ++i) {
            const QPOINT a = *lower[i], b = *lower[i + 1];
            if (x > a.x || x < b.x || a.x == b.x) continue;
            return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        }
        return INT32_MIN;
    };
    int32_t top[3], bottom[3], inner[3];
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t x = O[8 + k].x, yo = O[8 + k].y, yi = innerRow(x);
        if (yi == INT32_MIN || yo - yi < 3 || x < 1 || x + 1 >= w || yi < 0 || yo + H >= h) return;
        int32_t red, Y, skinRed = 0, skinY = 0;
        for (int32_t y = yo + H / 2; y < yo + H; ++y) {
            read(x, y, &red, &Y);
            skinRed += red, skinY += Y;
        }
        skinRed /= H - H / 2, skinY /= H - H / 2;
        const int32_t lip = skinRed + 15;
        // the band between the points: its least red row, and whether lip lies above it
        int32_t rows = 0, pale = 0, least = INT32_MAX, leastY = 0, lipAbove = 0, lipSeen = 0;
        for (int32_t y = yi + 1; y < yo; ++y, ++rows) {
            read(x, y, &red, &Y);
            pale += red <= skinRed - 4;
            lipSeen += red >= lip;
            if (red < least) least = red, leastY = Y, lipAbove = lipSeen;
        }
        if (pale * 2 < rows || least > skinRed - 12 || leastY * 4 < skinY * 3 || lipAbove > 0) return;
        int32_t r0 = INT32_MIN, r1 = INT32_MIN;
        for (int32_t y = yo - 3; y <= yo + H; ++y) {
            read(x, y, &red, &Y);
            if (r0 == INT32_MIN) {
                if (red >= lip)
                    r0 = y;
                else if (y >= yo + 2)
                    return;  // no red band at the outer point
            } else if (red < skinRed + 8) {
                r1 = y;
                break;
            }
        }
        if (r1 == INT32_MIN || r1 - r0 < 3) return;  // no band, or one that runs on to the chin
        top[k] = r0, bottom[k] = r1, inner[k] = yi;
    }
    int32_t down = 0, innerDown = 0;
    for (int32_t k = 0; k < 3; ++k) {
        down += bottom[k] - O[8 + k].y;
        innerDown += top[k] - inner[k];
        O[8 + k].y = bottom[k];
    }
    O[7].y += down / 6, O[11].y += down / 6;
    for (int32_t j = 17; j <= 19; ++j) O[j].y += innerDown / 3;
}

}  // namespace

// The picture the lips' edges are read from: the engine's own image, the
// photo as it was bound, when it is the painted picture's size and layout
// (the retouch that ran before the makeup smooths and lightens the skin
// round the lips, and a pale rim read from its result was taken for skin);
// otherwise the painted picture.
const QSVL_OFFSCREEN* qfm::LipSource(const QFM_ENGINE* e, const QSVL_OFFSCREEN* img)
{
    const QSVL_OFFSCREEN* bound = e->image;
    if (!bound || !bound->ppu8Plane[0] || bound->u32PixelArrayFormat != img->u32PixelArrayFormat ||
        bound->i32Width != img->i32Width || bound->i32Height != img->i32Height)
        return img;
    return bound;
}

// With the full lip outline (the 95 points) the colour follows the lips
// alone: inside the outer outline (moved onto the lips' colour edge) and, on
// an open mouth, outside the opening
// between the inner points (teeth, tongue), with an edge softened over a few
// pixels. The model-shaped mask, bent onto six points only, overran thin lips
// and covered the teeth of open smiles. A mouth whose opening is a mere slit,
// or looks like lip (a shut mouth), is coloured whole. `out` gets the mask;
// false when the outline gives none (the caller keeps the model mask).
bool qfm::OutlineLipMask(QFM_ENGINE* e, const QSVL_OFFSCREEN* img, OwnedMask& out)
{
    if (!e->lipOutlineGiven) return false;
    const QMEM_HANDLE h = e->hMem;
    QPOINT O[20];  // 0..11 outer (0 and 6 the corners), 12..19 inner (14 top, 18 bottom)
    std::memcpy(O, e->lipOutline, sizeof(O));
    MoveLowerLipOffTheTeeth(img, O);
    PullCornersOntoTheLips(h, e->threads, img, O);
    QFM_POINTLIST outer{}, inner{};
    struct Lists {
        QMEM_HANDLE h;
        QFM_POINTLIST* a;
        QFM_POINTLIST* b;
        ~Lists()
        {
            QFM_FreePointList(h, a);
            QFM_FreePointList(h, b);
        }
    } hold{h, &outer, &inner};
    if (!ClosedOutline(h, O, 12, &outer) || !ClosedOutline(h, O + 12, 8, &inner)) return false;
    // the colour edges are looked for up to a third of the lips' middle height either side
    const int64_t lx = (int64_t)O[9].x - O[3].x, ly = (int64_t)O[9].y - O[3].y, lip2 = lx * lx + ly * ly;
    const int32_t lipHeight = (int32_t)QFM_ISqrt((uint32_t)std::min<int64_t>(lip2, 0x7FFFFFFF));
    const int32_t reach = std::clamp(lipHeight / 3, 0, 64);
    int32_t skinRed = -1;
    {
        OutlineFit outerFit(h, e->threads, img, true, O + 12, 8, false, reach, reach, outer);
        OutlineFit innerFit(h, e->threads, img, false, O, 12, true, reach / 2, reach, inner);
        FitOutlines(e->threads, outerFit, innerFit, &skinRed);
    }
    // The opening's height (of the fitted inner outline, at its top and bottom
    // middle points) against the lips' middle height: under about a tenth (or
    // 2 px) it is a slit between shut lips.
    const QPOINT top = {inner.pPoints[16].x / 32768, inner.pPoints[16].y / 32768},
                 bottom = {inner.pPoints[48].x / 32768, inner.pPoints[48].y / 32768};
    const int64_t gx = (int64_t)bottom.x - top.x, gy = (int64_t)bottom.y - top.y;
    const int64_t gap2 = gx * gx + gy * gy;
    const bool open = gap2 >= 4 && gap2 * 100 >= lip2;
    OwnedMask hard(h), whole(h);  // whole: the outer outline alone: what lies outside it is skin
    if (qfm::BuildCurveMasks(h, &outer, open ? &inner : nullptr, 32768, &hard.m, &whole.m, e->threads) != 0 ||
        !hard.m.pu8Data || !whole.m.pu8Data)
        return false;
    const QFM_MASK* src = &hard.m;
    OwnedMask shut(h);
    // the mask's box in the image, whichever mask comes out (the same box clipped)
    BoxPixels px(h);
    bool read = false;
    if (open) {
        // The image's own test of the opening: lip-like pixels there mean a shut mouth.
        const QRECT inside = {0, 0, img->i32Width, img->i32Height};
        QFM_MASK clipped;
        QFM_ClipMask(&clipped, &hard.m, &inside);
        if (clipped.rcMask.right > clipped.rcMask.left && clipped.rcMask.bottom > clipped.rcMask.top) {
            // the box's pixels read in bands by the caller and the free
            // workers while a worker fills the opening's holes
            struct BoxRead {
                QTHR_POOL* pool;
                const QSVL_OFFSCREEN* img;
                BoxPixels* px;
            } job{e->threads, img, &px};
            const bool held = HoldBoxPixels(img, hard.m.rcMask, px);
            void (*const readBox)(void*) = [](void* a) {
                BoxRead* r = static_cast<BoxRead*>(a);
                FillBoxPixels(r->pool, r->img, *r->px);
            };
            bool readMeanwhile = false;
            if (CloseShutLips(h, e->threads, img, clipped, std::max(2, lipHeight / 16), shut, held ? readBox : nullptr,
                              &job, &readMeanwhile))
                src = &shut.m;
            if (held && !readMeanwhile) FillBoxPixels(e->threads, img, px);
            read = held;
        }
    }
    if (QFM_AllocMask(h, &out.m, &src->rcMask) != 0) return false;
    QFM_CopyMaskOverlap(src, &out.m);
    // the teeth guard needs the inner curve also where the opening is no hole of the mask
    OwnedMask teeth(h);
    bool teethInOpening = false;
    if (!read) ReadBoxPixels(e->threads, img, out.m, px);
    const int32_t upperTeeth = lipHeight / 8;
    ClearTeeth(h, e->threads, img, whole.m, inner, upperTeeth, px, out.m, teeth, &teethInOpening);
    if (src == &shut.m && teethInOpening) {
        // teeth in the opening: the mouth is open after all (yellowish
        // teeth in a pale photo looked like the lips to the shut test)
        QFM_FreeMask(h, &out.m);
        QFM_FreeMask(h, &teeth.m);
        if (QFM_AllocMask(h, &out.m, &hard.m.rcMask) != 0) return false;
        QFM_CopyMaskOverlap(&hard.m, &out.m);
        ReadBoxPixels(e->threads, img, out.m, px);
        ClearTeeth(h, e->threads, img, whole.m, inner, upperTeeth, px, out.m, teeth, &teethInOpening);
        src = &hard.m;
    }
    if (src != &hard.m || !open) ClearDarkInside(h, img, inner, lipHeight, px, out.m, teeth);
    // the rim that follows the lips' colour: about a sixth of the lips' middle height each side of the edge
    int32_t rim = (int32_t)QFM_ISqrt((uint32_t)(lip2 < 0x7FFFFFFF ? lip2 : 0x7FFFFFFF)) / 3;
    if (rim < 3) rim = 3;
    if (rim > 31) rim = 31;
    // The share of each pixel inside the outline: its edge as the curve runs
    // (the steps of a shallow edge drawn on whole pixels show through the
    // soft edge on a small mouth). The mask holds every pixel the outline
    // passes through, which puts its edge half a pixel outside the curve on
    // the mean: the curve is grown as much, so the colour reaches as far.
    OwnedMask cover(h);
    if (QFM_AllocMask(h, &cover.m, &out.m.rcMask) != 0 ||
        qfm::CurveCoverage(h, e->threads, &outer, 32768, 16384, &cover.m) != 0)
        return false;
    FollowLipColour(h, e->threads, img, whole.m, rim | 1, lipHeight, px, cover.m, out.m);
    ClearSkinJoiningOutside(h, e->threads, img, inner, whole.m, rim, px, out.m);
    StopLowerLipAtTheShadeUnderIt(h, e->threads, img, inner, lipHeight, out.m);
    const int32_t w = out.m.rcMask.right - out.m.rcMask.left, ht = out.m.rcMask.bottom - out.m.rcMask.top;
    // Soft edge: a 3-pixel box, 5 on lips over 48 px high. The mask kept
    // covered is written to a plane of its own that the box mean reads (no
    // copy of the mask for it to take first), else in place.
    const int32_t window = lip2 >= 48 * 48 ? 5 : 3;
    const bool soft = w > window && ht > window;
    Scratch covered(h, soft ? (int64_t)w * ht : 0);
    uint8_t* const kept = covered.p ? covered.bytes() : out.m.pu8Data;
    const int32_t keptPitch = covered.p ? w : out.m.i32Pitch;
    KeepCovered(e->threads, cover.m, out.m, kept, keptPitch);
    if (soft && BoxMean(e->threads, h, kept, keptPitch, 16, out.m.pu8Data, out.m.i32Pitch, 16, w, ht, window) != 0)
        return false;
    // after the soft edge: the teeth and fine strands of hair keep no colour
    // spread onto them from the lip beside (the soft edge laid it on the
    // edges of the teeth under fitted inner points on the teeth)
    KeepOffAndClearHair(e->threads, img, px, teeth.m, out.m);
    // a shut mouth (an open one's dark inside is no shade under the nose)
    if (!open || src != &hard.m) FadeHiddenLips(img, whole.m, lipHeight, out.m);
    return true;
}

extern "C" {

int32_t QFM_SetLipStickIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::lipstickLevel, level);
}

int32_t QFM_SetLipGlossIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::glossLevel, level);
}

int32_t QFM_SetLipSmoothIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::smoothLevel, level);
}

int32_t QFM_SetLipStickColor(QFM_ENGINE* e, int32_t color)
{
    return SetField(e, &QFM_ENGINE::lipstickColor, color);
}

int32_t QFM_BuildLipShape(QFM_ENGINE* e, QPOINT S[6])
{
    if (!e || !S) return QFM_ERR_NULL;
    const QPOINT* L = e->lipPts;
    if (e->lipMode == 1) {
        for (int i = 0; i < 4; ++i) S[i] = L[i];
        S[4] = S[5] = QPOINT{(L[1].x + L[3].x) / 2, (L[1].y + L[3].y) / 2};
        return 0;
    }
    if (e->lipMode == 2) {
        for (int i = 0; i < 6; ++i) S[i] = L[i];
        return 0;
    }
    if (e->lipMode != 3) return QFM_ERR_LIPMODE;
    QFM_POINTLIST outer, inner;
    int32_t rc = QFM_GetLipCurves(e, &outer, &inner);
    if (rc != 0) return rc;
    const QPOINT* P = e->lipContour[0];
    const QPOINT* Q = e->lipContour[1];
    S[0] = P[0];
    S[1] = P[2];
    S[2] = P[4];
    S[4] = Q[2];
    // S3: the outer curve point farthest below the corner chord.
    S[3] = P[0];
    int64_t best = -1;
    const int64_t cx = (int64_t)P[4].x - P[0].x, cy = (int64_t)P[4].y - P[0].y;
    for (int32_t i = 0; i < outer.i32Count; ++i) {
        const int64_t X = outer.pPoints[i].x / 32768, Y = outer.pPoints[i].y / 32768;
        const int64_t a = cy * (X - P[0].x), b = cx * (Y - P[0].y);
        if (a < b && std::llabs(a - b) >= best) {
            best = std::llabs(a - b);
            S[3] = QPOINT{(int32_t)X, (int32_t)Y};
        }
    }
    // S5: the inner curve point nearest the mid-normal of Q5-Q6, searched
    // between the curve's passes through Q5 and Q6.
    const int32_t n = inner.i32Count;
    auto pt = [&](int32_t i) { return QPOINT{inner.pPoints[i].x / 32768, inner.pPoints[i].y / 32768}; };
    auto matches = [&](int32_t i) {
        const QPOINT p = pt(i);
        return (p.x == Q[5].x && p.y == Q[5].y) || (p.x == Q[6].x && p.y == Q[6].y);
    };
    int32_t first = -1, second = 0;
    for (int32_t i = 1; i < n && first < 0; ++i)
        if (matches(i)) first = i;
    if (first > 0)
        for (int32_t i = first + 1; i < n; ++i)
            if (matches(i)) second = i;
    int32_t from = 0, to = 0;  // no match: an empty range
    if (first > 0 && second > first) {
        if (n < 2 * (second - first)) {
            from = n - second;
            to = n - first;
        } else {
            from = first;
            to = second;
        }
    }
    const QPOINT M = {(Q[5].x + Q[6].x) / 2, (Q[5].y + Q[6].y) / 2};
    const int64_t dx = (int64_t)Q[6].x - Q[5].x, dy = (int64_t)Q[6].y - Q[5].y;
    int64_t bestN = std::llabs(((int64_t)Q[5].y - M.y) * dy + ((int64_t)Q[5].x - M.x) * dx);
    S[5] = M;
    for (int32_t i = from; i < to && i < n; ++i) {
        if (i < 0) continue;
        const QPOINT q = pt(i);
        const int64_t v = std::llabs(((int64_t)q.y - M.y) * dy + ((int64_t)q.x - M.x) * dx);
        if (v < bestN) {
            bestN = v;
            S[5] = q;
        }
    }
    return 0;
}

int32_t QFM_LipStick(QFM_ENGINE* e, QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (e->lipMode == 0) return QFM_ERR_NOPOINTS;
    if (e->lipstickLevel < 1 && e->glossLevel < 1 && e->smoothLevel < 1) return 0;
    QSVL_OFFSCREEN img;
    if (!MapImage(&img, image)) return QFM_ERR_NULL;
    QFM_MASK R;
    int32_t rc = QFM_GetAdaptiveLipMask(e, &R);
    if (rc != 0) return rc;
    // A view of the cached mask inside the image (the cache itself keeps its
    // own buffer start, which is what it is freed by).
    const QRECT inside = {0, 0, img.i32Width, img.i32Height};
    QFM_MASK view = R;
    if (R.pu8Data) QFM_ClipMask(&view, &R, &inside);
    QPOINT S[6];
    rc = QFM_BuildLipShape(e, S);
    if (rc != 0) return rc;
    const bool hasView = view.pu8Data && view.rcMask.right > view.rcMask.left && view.rcMask.bottom > view.rcMask.top;
    OwnedMask shut(e->hMem), outline(e->hMem);
    QFM_MASK outlineView{};
    const bool fitted = hasView && OutlineLipMask(e, LipSource(e, &img), outline);
    if (fitted) QFM_ClipMask(&outlineView, &outline.m, &inside);
    // The colour laid on the lips keeping each pixel's light against the
    // lips' mean (their lines, shading and highlights): at 100 the lips' mean
    // is the chosen colour. (Shifting the luma and replacing the chroma made
    // flat, opaque lips, dark colours lighter and pinker, bright ones neon.)
    if (e->lipstickLevel >= 1 && hasView) {
        const QFM_MASK* through = fitted                                                    ? &outlineView
                                  : CloseShutLips(e->hMem, e->threads, &img, view, 0, shut) ? &shut.m
                                                                                            : &view;
        BlendColourKeepingShade(e->threads, &img, through, e->lipstickColor, LinearWeight(e->lipstickLevel));
    }
    // Gloss over the colour: white highlights on the lips' brightest pixels,
    // with the fitted outline only inside the lips (teeth and the skin at
    // their rim are brighter still).
    if (e->glossLevel >= 1 && hasView) {
        const int32_t w = LinearWeight(e->glossLevel);
        OwnedMask gloss(e->hMem);
        rc = BuildGlossMask(e->hMem, &img, S, view, w, e->models[QFM_KIND_GLOSS], gloss);
        if (rc != 0) return rc;
        if (gloss.m.pu8Data && fitted) {
            const QRECT& g = gloss.m.rcMask;
            for (int32_t y = g.top; y < g.bottom; ++y)
                for (int32_t x = g.left; x < g.right; ++x) {
                    uint8_t& v = At(gloss.m, x, y);
                    const QRECT& o = outlineView.rcMask;
                    const int32_t l =
                        x < o.left || y < o.top || x >= o.right || y >= o.bottom
                            ? 0
                            : outlineView.pu8Data[(int64_t)(y - o.top) * outlineView.i32Pitch + (x - o.left)];
                    // inside the lips' soft edge only: bright skin at the rim is no shine of the lips
                    const int32_t body = l > 128 ? (l - 128) * 2 : 0;
                    if (body < v) v = (uint8_t)body;
                }
        }
        if (gloss.m.pu8Data) BlendColorThroughMask(e->threads, &img, &gloss.m, 0xFFFFFF, w, 0);
    }
    return 0;
}

}  // extern "C"
