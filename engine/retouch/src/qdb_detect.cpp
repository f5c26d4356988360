// Blemish detection of one face: luma and skin at a work size near 300
// pixels of face width, exclusion zones from the 16-entry key set (eyes,
// brows, mouth, nose, below the chin), then the spot analysis chain, the nose
// zone and the off-skin test, into a map of blemish (100), excluded (0) and
// other (255) pixels.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "retouch/internal/qdb_deblemish.h"

namespace {

int32_t IntSqrt(int64_t v)
{
    if (v <= 0) return 0;
    int64_t r = (int64_t)QImg_Sqrt((float)v);
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return (int32_t)r;
}

// Luma sample of the internal format at (x, y), or -1 for a format without one.
bool HasLuma(uint32_t f)
{
    switch (f) {
    case QIMG_YUYV:
    case QIMG_UYVY:
    case QIMG_YVYU2:
    case QIMG_P444:
    case QIMG_P422:
    case QIMG_P420:
    case QIMG_NV12:
    case QIMG_NV21:
    case QIMG_SP422:
        return true;
    default:
        return false;
    }
}

uint8_t LumaAt(const QIMG_IMAGE* im, int32_t x, int32_t y)
{
    switch (im->format) {
    case QIMG_YUYV:
        return im->data[(intptr_t)y * im->pitch[0] + 2 * x];
    case QIMG_UYVY:
        return im->data[(intptr_t)y * im->pitch[0] + 2 * x + 1];
    case QIMG_YVYU2:
        return (uint8_t)(QImg_GetPixel(im, x, y) >> 16);
    default:
        return im->plane[0][(intptr_t)y * im->pitch[0] + x];
    }
}

}  // namespace

extern "C" {

void QDB_NoseZone(uint8_t* map, int32_t pitch, int32_t w, int32_t h, QPOINT p1, QPOINT p2, QPOINT pn)
{
    // All in 64 bits: f(x, y) reaches about 10^5 and its square 10^10.
    const int64_t d2 = (int64_t)(p1.y - p2.y) * (p1.y - p2.y) + (int64_t)(p1.x - p2.x) * (p1.x - p2.x);
    const int64_t r = IntSqrt(d2);
    const int64_t margin = r >= 6 ? 6 : (r + 1) / 2;
    auto fxy = [&](int64_t x, int64_t y) {
        return ((int64_t)p2.x * p1.y - (int64_t)p2.y * p1.x) + x * (p2.y - p1.y) + y * (p1.x - p2.x);
    };
    const int64_t base = fxy(pn.x, pn.y) - margin * r;
    const int64_t limit = base * base;
    // Only the disc 4 (dx^2 + dy^2) <= d2 around pn can change: its box
    // (half-side r / 2 + 1 >= sqrt(d2) / 2) clipped to the map.
    const int64_t half = r / 2 + 1;
    const int32_t x0 = (int32_t)std::max<int64_t>(0, pn.x - half), x1 = (int32_t)std::min<int64_t>(w, pn.x + half + 1);
    const int32_t y0 = (int32_t)std::max<int64_t>(0, pn.y - half), y1 = (int32_t)std::min<int64_t>(h, pn.y + half + 1);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const int64_t dx = x - pn.x, dy = y - pn.y;
            if (4 * (dx * dx + dy * dy) > d2) continue;
            const int64_t f = fxy(x, y);
            if (f * f <= limit) map[(intptr_t)y * pitch + x] = 128;
        }
}

// Clears the columns x of a row (0 <= x < w) with x * a > c: one run at
// the row's start or end, found from the line's crossing.
void QDB_ClearPastLine(uint8_t* row, int32_t w, int64_t a, int64_t c)
{
    auto past = [&](int64_t x) { return x * a > c; };
    if (a == 0) {
        if (past(0)) std::memset(row, 0, (size_t)w);
        return;
    }
    // x0: the crossing rounded toward zero, then moved to the first column
    // on the far side (a > 0) or the last on it (a < 0).
    int64_t x0 = c / a;
    if (a > 0) {
        while (x0 > 0 && past(x0 - 1)) --x0;
        while (!past(x0)) ++x0;
        if (x0 < 0) x0 = 0;
        if (x0 < w) std::memset(row + x0, 0, (size_t)(w - x0));
    } else {
        while (x0 < w && past(x0 + 1)) ++x0;
        while (!past(x0)) --x0;
        if (x0 >= w) x0 = w - 1;
        if (x0 >= 0) std::memset(row, 0, (size_t)(x0 + 1));
    }
}

int32_t QDB_Orientation(const QFS_KEYPOINTS* keys)
{
    if (!keys || keys->i32Count < 16 || !keys->pPoints) return 1;
    const QPOINT* p = keys->pPoints;
    const int32_t e1x = (p[0].x + p[1].x) / 2, e1y = (p[0].y + p[1].y) / 2;
    const int32_t e2x = (p[2].x + p[3].x) / 2, e2y = (p[2].y + p[3].y) / 2;
    const int32_t dx = e2x - e1x, dy = e2y - e1y;
    if (std::abs(dx) >= std::abs(dy)) return e2x > e1x ? 1 : 4;
    return e2y > e1y ? 2 : 3;
}

void QDB_WorkRect(const QRECT* f, int32_t imageW, int32_t imageH, int32_t s, QRECT* out)
{
    const int32_t fw = f->right - f->left;
    const int32_t m = ((int32_t)(((int64_t)fw * 92668) >> 16) / 2 - fw / 2) / 2;
    const int32_t a = 4 * (s > 0 ? s : 1);
    auto lower = [&](int32_t v) {
        v = v < 0 ? 0 : v;
        return v / a * a;
    };
    auto upper = [&](int32_t v, int32_t limit) {
        v = v < limit ? v : limit;
        v = (v + a - 1) / a * a;
        return v < limit ? v : limit;
    };
    out->left = lower(f->left - m);
    out->top = lower(f->top - m);
    out->right = upper(f->right + m, imageW);
    out->bottom = upper(f->bottom + m, imageH);
}

int32_t QDB_WorkScale(const QRECT* f)
{
    const int32_t fw = f->right - f->left, fh = f->bottom - f->top;
    if (fw <= 150 && fh <= 150) return 0;
    if (fw > 300 || fh > 300) return (int32_t)((int64_t)fw * 65536 / 300);
    return 65536;
}

void QDB_FreeBlemishMap(QMEM_HANDLE mem, QDB_BLEMISHMAP* map)
{
    if (!map) return;
    QMem_Free(mem, map->pu8Map);
    QMem_Free(mem, map->pu16Gradient);
    map->pu8Map = nullptr;
    map->pu16Gradient = nullptr;
}

}  // extern "C"

namespace {

// The work planes of one detection (ww x wh at pitch), and the thresholded
// skin mask over the work rectangle (msw x msh); the response map and the
// gradient go to the caller on success.
struct DetectWork {
    QMEM_HANDLE mem;
    int32_t ww, wh, pitch;
    int32_t msw, msh;
    uint8_t* luma = nullptr;
    uint8_t* skin = nullptr;
    uint8_t* tex = nullptr;
    uint8_t* edge = nullptr;
    uint8_t* resp = nullptr;
    uint16_t* grad = nullptr;
    int32_t* pts = nullptr;
    uint8_t* thr = nullptr;
    int32_t* cols = nullptr;  // a source column for each work column

    // Allocates every buffer; false when one is missing.
    bool Allocate(int32_t cap)
    {
        const int32_t plane = pitch * wh;
        luma = (uint8_t*)QMem_Alloc(mem, plane);
        skin = (uint8_t*)QMem_Alloc(mem, plane);
        tex = (uint8_t*)QMem_Alloc(mem, plane);
        edge = (uint8_t*)QMem_Alloc(mem, plane);
        resp = (uint8_t*)QMem_Alloc(mem, plane);
        grad = (uint16_t*)QMem_Alloc(mem, pitch * wh * 2);
        pts = (int32_t*)QMem_Alloc(mem, cap * 8);
        thr = msw > 0 && msh > 0 ? (uint8_t*)QMem_Alloc(mem, msw * msh) : nullptr;
        cols = (int32_t*)QMem_Alloc(mem, ww * 4);
        return luma && skin && tex && edge && resp && grad && pts && cols && !(msw > 0 && msh > 0 && !thr);
    }
    // Hands the response map and the gradient over to the caller's map.
    void HandOver(QDB_BLEMISHMAP* out)
    {
        out->pu8Map = resp;
        out->i32MapPitch = pitch;
        out->pu16Gradient = grad;
        out->i32GradientPitch = pitch;
        resp = nullptr;
        grad = nullptr;
    }
    ~DetectWork()
    {
        QMem_Free(mem, luma);
        QMem_Free(mem, skin);
        QMem_Free(mem, tex);
        QMem_Free(mem, edge);
        QMem_Free(mem, pts);
        QMem_Free(mem, thr);
        QMem_Free(mem, cols);
        QMem_Free(mem, resp);
        QMem_Free(mem, grad);
    }
};

// Thresholded skin over the work rectangle (mask coordinates ml, mt).
void ThresholdSkin(DetectWork& w, const QIMG_MASK* skinMask, int32_t ml, int32_t mt)
{
    for (int32_t y = 0; y < w.msh; ++y) {
        const uint8_t* in = skinMask->data + (intptr_t)(mt + y) * skinMask->stride + ml;
        uint8_t* out = w.thr + (intptr_t)y * w.msw;
        int32_t x = 0;
#ifdef __SSE2__
        // v > 50 where max(v, 51) is v
        const __m128i k51 = _mm_set1_epi8(51);
        for (; x + 16 <= w.msw; x += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(in + x));
            _mm_storeu_si128((__m128i*)(out + x), _mm_cmpeq_epi8(_mm_max_epu8(v, k51), v));
        }
#endif
        for (; x < w.msw; ++x) out[x] = in[x] > 50 ? 255 : 0;
    }
}

// Luma of the work rectangle at work size, nearest neighbour.
void SampleWorkLuma(DetectWork& w, const QIMG_IMAGE* src, const QRECT& work)
{
    const int32_t rw = work.right - work.left, rh = work.bottom - work.top;
    QIMG_IMAGE im = *src;
    if (QIMG_FMT_PLANAR(im.format)) QImg_ResolvePlanes(&im);
    const uint32_t stepX = ((uint32_t)rw << 16) / (uint32_t)w.ww, stepY = ((uint32_t)rh << 16) / (uint32_t)w.wh;
    // The luma bytes of a row: at 2 x (+1) in the packed 4:2:2 formats, at x
    // in the planar ones; YVYU2 goes through the pixel reader.
    const bool packed = im.format == QIMG_YUYV || im.format == QIMG_UYVY;
    const bool direct = packed || im.format != QIMG_YVYU2;
    const int32_t step = packed ? 2 : 1, first = im.format == QIMG_UYVY ? 1 : 0;
    // The byte offset of each work column's sample in a row (every row alike).
    for (int32_t x = 0; x < w.ww; ++x) {
        int32_t sx = work.left + (int32_t)(((uint64_t)x * stepX) >> 16);
        if (sx >= src->width) sx = src->width - 1;
        w.cols[x] = sx * step;
    }
    for (int32_t y = 0; y < w.wh; ++y) {
        int32_t sy = work.top + (int32_t)(((uint64_t)y * stepY) >> 16);
        if (sy >= src->height) sy = src->height - 1;
        uint8_t* out = w.luma + y * w.pitch;
        if (direct) {
            const uint8_t* row = (packed ? im.data : im.plane[0]) + (intptr_t)sy * im.pitch[0] + first;
            for (int32_t x = 0; x < w.ww; ++x) out[x] = row[w.cols[x]];
            continue;
        }
        for (int32_t x = 0; x < w.ww; ++x) {
            int32_t sx = work.left + (int32_t)(((uint64_t)x * stepX) >> 16);
            if (sx >= src->width) sx = src->width - 1;
            out[x] = LumaAt(&im, sx, sy);
        }
    }
}

// The thresholded skin scaled to work size.
void ScaleWorkSkin(DetectWork& w)
{
    const int32_t ww = w.ww, wh = w.wh, msw = w.msw, msh = w.msh;
    std::memset(w.skin, 0, (size_t)w.pitch * wh);
    if (msw <= 0 || msh <= 0) return;
    const int32_t kx = (int32_t)(((int64_t)msw * 65536 + 32768) / ww);
    const int32_t ky = (int32_t)(((int64_t)msh * 65536 + 32768) / wh);
    for (int32_t x = 0; x < ww; ++x) {
        int32_t mx = msw == ww ? x : (int32_t)(((int64_t)x * kx) >> 16);
        if (mx >= msw) mx = msw - 1;
        w.cols[x] = mx;
    }
    for (int32_t y = 0; y < wh; ++y) {
        int32_t my = msh == wh ? y : (int32_t)(((int64_t)y * ky) >> 16);
        if (my >= msh) my = msh - 1;
        const uint8_t* in = w.thr + (intptr_t)my * msw;
        uint8_t* out = w.skin + (intptr_t)y * w.pitch;
        for (int32_t x = 0; x < ww; ++x) out[x] = in[w.cols[x]];
    }
}

// The other two corners of the rhombus over a-b (half-width a quarter of
// their L1 distance); false when one leaves the ww x wh work area.
bool RhombusInWork(QPOINT a, QPOINT b, int32_t ww, int32_t wh, QPOINT* ca, QPOINT* cb)
{
    const int32_t l1 = std::abs(a.x - b.x) + std::abs(a.y - b.y);
    QDB_RhombusCorners(a.x, a.y, b.x, b.y, l1 / 2 / 2, ca, cb);
    return !(ca->x < 0 || ca->x >= ww || ca->y < 0 || ca->y >= wh || cb->x < 0 || cb->x >= ww || cb->y < 0 ||
             cb->y >= wh);
}

// One face's key points moved to work coordinates (in place) and its
// exclusion zones cut out of the work skin: eye rhombi, brow bands, the
// mouth, the nose ellipse and the neck side of the chin line.
int32_t ExcludeFaceZones(DetectWork& w, const QRECT& work, QFS_KEYPOINTS& ks)
{
    const int32_t ww = w.ww, wh = w.wh, pitch = w.pitch, rw = work.right - work.left;
    uint8_t* skin = w.skin;
    QPOINT* p = ks.pPoints;
    for (int32_t i = 0; i < 16; ++i) {
        p[i].x = (int32_t)((int64_t)(p[i].x - work.left) * ww / rw);
        p[i].y = (int32_t)((int64_t)(p[i].y - work.top) * ww / rw);
    }
    auto rhombus = [&](const QPOINT& a, const QPOINT& b) -> int32_t {
        QPOINT ca, cb;
        if (!RhombusInWork(a, b, ww, wh, &ca, &cb)) return QDB_ERR_OUTSIDE;
        const QPOINT poly[4] = {a, ca, b, cb};
        QDB_FillPolygon(skin, pitch, ww, wh, poly, 4, 0);
        return QFS_OK;
    };
    int32_t rc = rhombus(p[0], p[1]);
    if (rc == QFS_OK) rc = rhombus(p[2], p[3]);
    if (rc != QFS_OK) return rc;
    for (int32_t brow = 4; brow <= 6; brow += 2) {
        const QPOINT a = p[brow], b = p[brow + 1];
        const int32_t d = (b.x - a.x) / 4, e = (b.y - a.y) / 4;
        const int32_t x4 = a.x - d, x5 = b.x + d, y4 = a.y - e, y5 = b.y + e;
        const int32_t ba = (x5 - x4) / 4, bb = (y5 - y4) / 4;
        auto cx = [&](int32_t v) { return v < 0 ? 0 : (v > ww - 1 ? ww - 1 : v); };
        auto cy = [&](int32_t v) { return v < 0 ? 0 : (v > wh - 1 ? wh - 1 : v); };
        const QPOINT band[4] = {{cx(x4 + bb), cy(y4 - ba)},
                                {cx(x5 + bb), cy(y5 - ba)},
                                {cx(x5 - bb), cy(y5 + ba)},
                                {cx(x4 - bb), cy(y4 + ba)}};
        QDB_FillPolygon(skin, pitch, ww, wh, band, 4, 0);
    }
    QDB_FillPolygon(skin, pitch, ww, wh, &p[8], 4, 0);
    const int32_t ox = (p[8].x - p[10].x) / 3, oy = (p[8].y - p[10].y) / 3;
    const QPOINT n1 = {p[12].x + ox, p[12].y + oy};
    const QPOINT nn2 = {p[12].x - ox, p[12].y - oy};
    {
        QPOINT ca, cb;
        if (!RhombusInWork(n1, nn2, ww, wh, &ca, &cb)) return QDB_ERR_OUTSIDE;
        const QPOINT quad[4] = {n1, ca, nn2, cb};
        QDB_FillEllipse(skin, pitch, ww, wh, quad, 0);
    }
    // Below the chin: the neck side of the line through the chin point.
    const QPOINT c15 = {p[15].x - (p[13].y - nn2.y) / 8, p[15].y - (nn2.x - p[13].x) / 8};
    const int32_t hx = (p[13].x - p[14].x) / 2, hy = (p[13].y - p[14].y) / 2;
    const QPOINT e1 = {c15.x + hx, c15.y + hy}, e2 = {c15.x - hx, c15.y - hy};
    const int64_t t = (int64_t)e2.x * e1.y - (int64_t)e2.y * e1.x;
    for (int32_t y = 0; y < wh; ++y)
        QDB_ClearPastLine(skin + (intptr_t)y * pitch, ww, 2 * (int64_t)hy, t + (int64_t)y * 2 * hx);
    return QFS_OK;
}

// The spot analysis chain over the work planes into the response map.
int32_t AnalyseSpots(DetectWork& w, int32_t n, int32_t area1024, int32_t orient)
{
    const int32_t ww = w.ww, wh = w.wh, pitch = w.pitch;
    int32_t rc = QDB_EdgeMaps(w.mem, w.luma, pitch, w.skin, pitch, w.tex, pitch, w.edge, pitch, w.grad, pitch, ww, wh);
    if (rc == QFS_OK) rc = QDB_DilateValue(w.mem, w.tex, pitch, ww, wh, 3, 3, 0);
    if (rc == QFS_OK) rc = QDB_DilateValue(w.mem, w.edge, pitch, ww, wh, 3, 3, 2);
    if (rc == QFS_OK) {
        QDB_DropSpotEdges(w.edge, pitch, ww, wh, w.pts, n, 2, 1, 30, 50, orient);
        rc = QDB_DilateValue(w.mem, w.edge, pitch, ww, wh, 3, 3, 1);
    }
    if (rc == QFS_OK) rc = QDB_MarkWhere(w.mem, w.tex, pitch, w.edge, pitch, 1, 0, 0, ww, wh);
    if (rc == QFS_OK) rc = QDB_MatchSpotTemplates(w.mem, w.luma, pitch, ww, wh, w.tex, pitch, w.resp, pitch, 18, 20, 8);
    if (rc == QFS_OK) rc = QDB_GrowPeaks(w.mem, w.resp, pitch, ww, wh, w.pts, n, 148, 133, 80, 0);
    if (rc != QFS_OK) return rc;
    QDB_KeepSpotBlobs(w.resp, pitch, ww, wh, w.pts, n, 0, 90, area1024, 50, orient);
    return QFS_OK;
}

// Nose zone neutral, off-skin blobs dropped, and the final map: excluded
// off the skin and on edges, blemish (100) or other (255) elsewhere.
void FinishBlemishMap(DetectWork& w, int32_t n, const QFS_KEYPOINTS& first)
{
    const int32_t ww = w.ww, wh = w.wh, pitch = w.pitch;
    QDB_NoseZone(w.resp, pitch, ww, wh, first.pPoints[1], first.pPoints[2], first.pPoints[12]);
    QDB_DropOffSkinBlobs(w.resp, pitch, ww, wh, w.skin, pitch, ww, wh, 0, 0, w.pts, n, 0, 90, 100, 50);
    for (int32_t y = 0; y < wh; ++y) {
        uint8_t* r = w.resp + (intptr_t)y * pitch;
        const uint8_t* skin = w.skin + (intptr_t)y * pitch;
        const uint8_t* edge = w.edge + (intptr_t)y * pitch;
        int32_t x = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), k100 = _mm_set1_epi8(100);
        for (; x + 16 <= ww; x += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(r + x));
            const __m128i off = _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(skin + x)), zero),
                                             _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(edge + x)), one));
            // 100 stays, the rest becomes 255; excluded pixels 0
            const __m128i kept = _mm_or_si128(v, _mm_xor_si128(_mm_cmpeq_epi8(v, k100), _mm_set1_epi8(-1)));
            _mm_storeu_si128((__m128i*)(r + x), _mm_andnot_si128(off, kept));
        }
#endif
        for (; x < ww; ++x) {
            if (skin[x] == 0 || edge[x] == 1)
                r[x] = 0;
            else if (r[x] != 100)
                r[x] = 255;
        }
    }
}

}  // namespace

extern "C" {

int32_t QDB_DetectBlemishes(QMEM_HANDLE mem, const QIMG_IMAGE* src, const QIMG_MASK* skinMask, const QRECT* boxes,
                            QFS_KEYPOINTS* keySets, int32_t faceCount, QDB_BLEMISHMAP* out)
{
    if (!out) return QFS_ERR_NULL;
    std::memset(out, 0, sizeof *out);
    if (faceCount < 1 || !src || !skinMask || !boxes || !keySets) return QFS_ERR_NULL;
    if (skinMask->width < 1 || !skinMask->data) return QFS_ERR_NULL;
    const int32_t s = (int32_t)((uint32_t)src->width / (uint32_t)skinMask->width);
    if (s < 1) return QFS_ERR_SIZE;
    const int32_t orient = QDB_Orientation(&keySets[0]);
    QRECT work;
    QDB_WorkRect(&boxes[0], src->width, src->height, s, &work);
    for (int32_t i = 1; i < faceCount; ++i) {
        QRECT r;
        QDB_WorkRect(&boxes[i], src->width, src->height, s, &r);
        QImg_UnionRect(&work, &work, &r);
    }
    out->rcWork = work;
    const int32_t rw = work.right - work.left, rh = work.bottom - work.top;
    const int32_t area1024 = (int32_t)((int64_t)rh * rw / 1024);
    const int32_t scale = QDB_WorkScale(&boxes[0]);
    out->i32ScaleQ16 = scale;
    if (scale == 0 || rw < 1 || rh < 1) {
        out->i32ScaleQ16 = 0;
        return QFS_OK;
    }
    if (!HasLuma(src->format)) return QFS_ERR_FORMAT;
    const int32_t ww = (int32_t)((int64_t)rw * 65536 / scale), wh = (int32_t)((int64_t)rh * 65536 / scale);
    out->i32WorkWidth = ww;
    out->i32WorkHeight = wh;
    if (ww < 1 || wh < 1) {
        out->i32ScaleQ16 = 0;
        return QFS_OK;
    }
    const int32_t n = (ww * wh) >> 6;
    const int32_t cap = n > 16 ? n : 16;
    const int32_t ml = work.left / s, mt = work.top / s;
    int32_t msw = rw / s, msh = rh / s;
    if (ml + msw > skinMask->width) msw = skinMask->width - ml;
    if (mt + msh > skinMask->height) msh = skinMask->height - mt;
    DetectWork w{mem, ww, wh, (ww + 3) & ~3, msw, msh};
    if (!w.Allocate(cap)) return QFS_ERR_NOMEM;
    ThresholdSkin(w, skinMask, ml, mt);
    SampleWorkLuma(w, src, work);
    ScaleWorkSkin(w);
    for (int32_t f = 0; f < faceCount; ++f) {
        QFS_KEYPOINTS& ks = keySets[f];
        if (ks.i32Count < 16 || !ks.pPoints) continue;
        const int32_t rc = ExcludeFaceZones(w, work, ks);
        if (rc != QFS_OK) return rc;
    }
    const int32_t rc = AnalyseSpots(w, n, area1024, orient);
    if (rc != QFS_OK) return rc;
    FinishBlemishMap(w, n, keySets[0]);
    w.HandOver(out);
    return QFS_OK;
}

}  // extern "C"
