// Blemish repair of one face: groups the blemish pixels of the work-size map
// into blobs, picks for each the least textured clean neighbour patch of the
// same size (above, left, right or below) and heals the blob from it at full
// resolution with the patch-healing engine.
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "retouch/internal/qdb_deblemish.h"

namespace {

constexpr int32_t kPoints = 65536;

// Cost of a candidate box of the work map: the gradient sum, or -1 when it
// holds an excluded or blemish pixel or leaves the map. Stops early once a
// row ends at or above the best cost.
int64_t CandidateCost(const uint8_t* m, int32_t mp, int32_t mw, int32_t mh, const uint16_t* grad, int32_t gp, int32_t x,
                      int32_t y, int32_t bw, int32_t bh, int64_t best)
{
    if (x < 0 || y < 0 || x + bw > mw || y + bh > mh) return -1;  // outside the work area: unusable
    for (int32_t j = 0; j < bh; ++j) {
        const uint8_t* row = m + (intptr_t)(y + j) * mp + x;
        for (int32_t i = 0; i < bw; ++i)
            if (row[i] == QDB_EXCLUDED || row[i] == QDB_BLEMISH) return -1;
    }
    if (!grad) return 0;
    int64_t sum = 0;
    for (int32_t j = 0; j < bh; ++j) {
        const uint16_t* row = grad + (intptr_t)(y + j) * gp + x;
        for (int32_t i = 0; i < bw; ++i) sum += row[i];
        if (sum >= best) return -1;
    }
    return sum;
}

}  // namespace

extern "C" {

int32_t QDB_DilateInto(QMEM_HANDLE mem, uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t kw, int32_t kh,
                       int32_t value)
{
    if (w < 1 || h < 1) return QFS_OK;
    uint8_t* copy = (uint8_t*)QMem_Alloc(mem, pitch * h);
    if (!copy) return QFS_ERR_NOMEM;
    std::memset(copy, 255, (size_t)pitch * h);
    const int32_t rx = kw / 2, ry = kh / 2;
    // A pixel holding the value marks the 255s and values of its window
    // with it; any other (but 255) is copied. The two write to different
    // pixels, so the order of the pixels does not matter.
    auto one = [&](int32_t x, int32_t y) {
        const uint8_t p = plane[(intptr_t)y * pitch + x];
        if (p == 255) return;
        if (p != value) {
            copy[(intptr_t)y * pitch + x] = p;
            return;
        }
        for (int32_t dy = -ry; dy <= ry; ++dy)
            for (int32_t dx = -rx; dx <= rx; ++dx) {
                const uint8_t q = plane[(intptr_t)(y + dy) * pitch + x + dx];
                if (q == 255 || q == value) copy[(intptr_t)(y + dy) * pitch + x + dx] = (uint8_t)value;
            }
    };
    for (int32_t y = ry; y < h - ry; ++y) {
        int32_t x = rx;
#ifdef __SSE2__
        // Sixteen pixels without the value at a time: the others copied over
        // the 255s (a window may have marked those already).
        const __m128i all = _mm_set1_epi8(-1), v = _mm_set1_epi8((char)value);
        const uint8_t* row = plane + (intptr_t)y * pitch;
        uint8_t* out = copy + (intptr_t)y * pitch;
        for (; x + 16 <= w - rx; x += 16) {
            const __m128i p = _mm_loadu_si128((const __m128i*)(row + x));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(p, v)) != 0) {
                for (int32_t i = 0; i < 16; ++i) one(x + i, y);
                continue;
            }
            const __m128i keep = _mm_cmpeq_epi8(p, all);
            const __m128i c = _mm_loadu_si128((const __m128i*)(out + x));
            _mm_storeu_si128((__m128i*)(out + x), _mm_or_si128(_mm_and_si128(keep, c), _mm_andnot_si128(keep, p)));
        }
#endif
        for (; x < w - rx; ++x) one(x, y);
    }
    std::memcpy(plane, copy, (size_t)pitch * h);
    QMem_Free(mem, copy);
    return QFS_OK;
}

}  // extern "C"

namespace {

constexpr int32_t kDir[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};

// One blemish's box in the work map (x0, y0, bw x bh) and at full
// resolution in the face view (fx0, fy0, bigW x bigH).
struct RepairBox {
    int32_t x0, y0, bw, bh;
    int32_t fx0, fy0, bigW, bigH;
};

// The least textured usable neighbour box (up, left, right, down; the
// earliest of equal costs wins) whose full-resolution box lies inside the
// face view; -1 when none.
int32_t LeastTexturedNeighbour(const QIMG_IMAGE* face, const uint8_t* m, int32_t mp, int32_t mw, int32_t mh,
                               const uint16_t* gradient, int32_t gradientPitch, const RepairBox& b)
{
    int64_t best = 65536;
    int32_t found = -1;
    for (int32_t d = 0; d < 4 && b.bigW > 0 && b.bigH > 0; ++d) {
        const int32_t dx = kDir[d][0], dy = kDir[d][1];
        const int64_t cost =
            CandidateCost(m, mp, mw, mh, gradient, gradientPitch, b.x0 + dx * b.bw, b.y0 + dy * b.bh, b.bw, b.bh, best);
        if (cost < 0 || cost >= best) continue;
        const int32_t srx = b.fx0 + dx * b.bigW, sry = b.fy0 + dy * b.bigH;
        if (srx < 0 || sry < 0 || srx + b.bigW > face->width || sry + b.bigH > face->height) continue;
        best = cost;
        found = d;
    }
    return found;
}

// Heals the box of the face from its neighbour in direction d through the
// patch-healing engine: the region is the dilated blemishes of the work
// map's box (m), resized to full resolution.
int32_t HealFromNeighbour(QMEM_HANDLE mem, QIMG_IMAGE* face, int32_t healFmt, const uint8_t* m, int32_t mp,
                          const RepairBox& b, int32_t d)
{
    const int32_t bigW = b.bigW, bigH = b.bigH, bw = b.bw, bh = b.bh;
    const int32_t dx = kDir[d][0], dy = kDir[d][1];
    QIMG_IMAGE srcView = *face;
    QImg_OffsetImage(&srcView, b.fx0 + dx * bigW, b.fy0 + dy * bigH);
    srcView.width = bigW;
    srcView.height = bigH;
    QIMG_MASK r = {};
    QIMG_IMAGE patch = {}, kimg = {};
    QDB_HEALER* eng = nullptr;
    int32_t rc = QImg_CreateMask(mem, &r, bigW, bigH);
    if (rc == QERR_NONE) {
        const int32_t stepX = (int32_t)(((int64_t)bw * 65536 + 32768) / bigW);
        const int32_t stepY = (int32_t)(((int64_t)bh * 65536 + 32768) / bigH);
        for (int32_t y = 0; y < bigH; ++y)
            for (int32_t x = 0; x < bigW; ++x) {
                int32_t mx = bw == bigW ? x : (int32_t)(((int64_t)x * stepX) >> 16);
                int32_t my = bh == bigH ? y : (int32_t)(((int64_t)y * stepY) >> 16);
                if (mx >= bw) mx = bw - 1;
                if (my >= bh) my = bh - 1;
                r.data[y * r.stride + x] = m[(intptr_t)(b.y0 + my) * mp + b.x0 + mx];
            }
        rc = QDB_HealCreate(mem, 1, &eng);
    }
    if (rc == QFS_OK) rc = QImg_AllocImage(mem, &patch, face->format, bigW, bigH) == 0 ? QFS_OK : QFS_ERR_NOMEM;
    if (rc == QFS_OK) {
        QImg_ResolvePlanes(&patch);
        rc = QImg_CopyImage(&srcView, &patch);
    }
    if (rc == QFS_OK) rc = QImg_AllocImage(mem, &kimg, QIMG_GRAY, bigW, bigH) == 0 ? QFS_OK : QFS_ERR_NOMEM;
    if (rc == QFS_OK) {
        uint8_t* kd = kimg.data ? kimg.data : kimg.plane[0];
        kimg.pitch[0] = kimg.pitch[0] ? kimg.pitch[0] : QImg_Align4(bigW);
        for (int32_t y = 0; y < bigH; ++y)
            for (int32_t x = 0; x < bigW; ++x)
                kd[(intptr_t)y * kimg.pitch[0] + x] = r.data[y * r.stride + x] == QDB_BLEMISH ? 128 : 0;
        QIMG_IMAGE ps = patch, ks = kimg, fv = *face;
        ps.format = (uint32_t)healFmt;
        ks.format = 1;
        fv.format = (uint32_t)healFmt;
        QDB_HealSetSource(eng, &ps);
        QDB_HealSetMask(eng, &ks);
        rc = QDB_HealProcess(eng, &fv, b.fx0, b.fy0, &fv, 0, 0);
    }
    QImg_FreeImage(mem, &kimg);
    QImg_FreeImage(mem, &patch);
    QDB_HealDestroy(eng);
    QImg_FreeMask(mem, &r);
    return rc;
}

}  // namespace

extern "C" {

int32_t QDB_RepairBlemishes(QMEM_HANDLE mem, QIMG_IMAGE* face, const QDB_WORKMAP* map, const uint16_t* gradient,
                            int32_t gradientPitch)
{
    if (!face || !map || !map->pu8Data) return QDB_ERR_NULL;
    const int32_t mw = map->i32Width, mh = map->i32Height, mp = map->i32Pitch;
    if (mw < 1 || mh < 1 || face->width < 1 || face->height < 1) return QFS_OK;
    const int32_t healFmt = QDB_HealFormatFromCode(face->format);
    if (healFmt < 0) return QFS_ERR_FORMAT;
    const uint32_t sx = ((uint32_t)face->width << 16) / (uint32_t)mw;
    const uint32_t sy = ((uint32_t)face->height << 16) / (uint32_t)mh;
    if (sx == 0 || sy == 0) return QFS_OK;

    // Input map O (walked in place) and the dilated working copy M.
    uint8_t* o = (uint8_t*)QMem_Alloc(mem, mp * mh);
    uint8_t* m = (uint8_t*)QMem_Alloc(mem, mp * mh);
    int32_t* points = (int32_t*)QMem_Alloc(mem, kPoints * 8);
    auto release = [&]() {
        QMem_Free(mem, o);
        QMem_Free(mem, m);
        QMem_Free(mem, points);
    };
    if (!o || !m || !points) {
        release();
        return QFS_ERR_NOMEM;
    }
    std::memcpy(o, map->pu8Data, (size_t)mp * mh);
    std::memcpy(m, map->pu8Data, (size_t)mp * mh);
    const int32_t k = ((sx >> 16) >= 5 && (sy >> 16) >= 5) ? 3 : 5;
    int32_t rc = QDB_DilateInto(mem, m, mp, mw, mh, k, k, QDB_BLEMISH);
    if (rc != QFS_OK) {
        release();
        return rc;
    }
    const int32_t pad = ((sx >> 16) < 5 || (sy >> 16) < 5) ? 2 : 1;

    for (int32_t by = 0; by < mh; ++by)
        for (int32_t bx = 0; bx < mw; ++bx) {
            // On to the row's next blemish pixel (earlier walks mark theirs 80).
            const uint8_t* row = o + (intptr_t)by * mp;
            const void* next = std::memchr(row + bx, QDB_BLEMISH, (size_t)(mw - bx));
            if (!next) break;
            bx = (int32_t)((const uint8_t*)next - row);
            int32_t n = 0;
            QRECT rb;
            QDB_WalkRegion(o, mp, mw, mh, points, kPoints, &n, QDB_BLEMISH, 80, &rb, bx, by);
            if (n > kPoints - 4) continue;
            const int32_t minX = bx + rb.left, maxX = bx + rb.right, minY = by + rb.top, maxY = by + rb.bottom;
            const int32_t x0 = (minX - pad) & ~3, y0 = (minY - pad) & ~3;
            const int32_t x1 = (maxX + pad + 3) & ~3, y1 = (maxY + pad + 3) & ~3;
            if (!(x0 < x1 && y0 < y1 && x0 >= 1 && y0 >= 1 && x1 <= mw - 1 && y1 <= mh - 1)) continue;
            const int32_t fx0 = (int32_t)(((int64_t)x0 * sx + 32768) >> 16) & ~3;
            const int32_t fx1 = (int32_t)((((int64_t)x1 * sx + 32768) >> 16) + 3) & ~3;
            const int32_t fy0 = (int32_t)(((int64_t)y0 * sy + 32768) >> 16) & ~3;
            const int32_t fy1 = (int32_t)((((int64_t)y1 * sy + 32768) >> 16) + 3) & ~3;
            int32_t bigW = fx1 - fx0, bigH = fy1 - fy0;
            const int32_t bw = (int32_t)(((int64_t)bigW * 65536 + sx / 2) / sx);
            const int32_t bh = (int32_t)(((int64_t)bigH * 65536 + sy / 2) / sy);
            // The full-resolution box stays inside the face view.
            if (fx0 + bigW > face->width) bigW = (face->width - fx0) & ~1;
            if (fy0 + bigH > face->height) bigH = face->height - fy0;
            const RepairBox b = {x0, y0, bw, bh, fx0, fy0, bigW, bigH};
            const int32_t found = LeastTexturedNeighbour(face, m, mp, mw, mh, gradient, gradientPitch, b);
            if (found >= 0) {
                rc = HealFromNeighbour(mem, face, healFmt, m, mp, b, found);
                if (rc != QFS_OK) {
                    release();
                    return rc;
                }
            }
            for (int32_t y = y0; y < y1; ++y) std::memset(m + (intptr_t)y * mp + x0, 255, (size_t)(x1 - x0));
        }
    release();
    return QFS_OK;
}

}  // extern "C"
