// Face-part masks of the makeup engine: eye-region masks from the eye points
// and the eye-region model, plain and adaptive lip masks from the lip points
// and the lip-shape model (or from the lip curves), and the spline curves of
// the lips and eyebrows.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "foundation/internal/qthr_bands.h"
#include "makeup/internal/qfm_bands.h"
#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_render.h"

namespace {

inline int32_t R4(int32_t n)
{
    return (n + 3) & ~3;
}

bool RectEmpty(const QRECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

using Buf = qfm::Scratch;

// A mask freed when it goes out of scope.
struct MaskHolder : qfm::OwnedMask {
    using qfm::OwnedMask::OwnedMask;
    int32_t Alloc(const QRECT& r) { return QFM_AllocMask(h, &m, &r); }
};

// Union of the bounds of `frame` under the maps that are not degenerate.
QRECT BoundsUnion(const QRECT& frame, const QPOINT* from1, const QPOINT* to1, const QPOINT* from2, const QPOINT* to2)
{
    QRECT r = {0, 0, 0, 0};
    bool any = false;
    const QPOINT* froms[2] = {from1, from2};
    const QPOINT* tos[2] = {to1, to2};
    for (int i = 0; i < 2; ++i) {
        if (!QFM_IsProperTriangle(froms[i]) || !QFM_IsProperTriangle(tos[i])) continue;
        QRECT b;
        QFM_MapRectBounds(&b, &frame, froms[i], tos[i]);
        if (!any)
            r = b;
        else
            QFM_UnionRect(&r, &r, &b);
        any = true;
    }
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    return r;
}

int32_t CheckPlaneModel(const QFM_MODEL* m, int32_t anchors, int32_t missing)
{
    if (!m || m->u32Format == 0 || !m->ppu8Plane[0]) return missing;
    if (m->i32AnchorCount != anchors || !m->pAnchors) return QFM_ERR_POINTCOUNT;
    if (m->u32Format != QFM_FMT_GRAY) return QFM_ERR_MODEL_PLANE;
    if (m->i32Width < 2 || m->i32Height < 2) return QFM_ERR_MODEL_PLANE;
    return 0;
}

int64_t Cross(QPOINT a, QPOINT b, QPOINT q)
{
    return (int64_t)(b.x - a.x) * (q.y - a.y) - (int64_t)(b.y - a.y) * (q.x - a.x);
}

// The model's plane into `mp` (rows of `pitch`), turned left to right for a
// mirrored eye.
void CopyModelPlane(const QFM_MODEL* model, bool mirrored, uint8_t* mp, int32_t pitch)
{
    const int32_t W = model->i32Width, H = model->i32Height;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* s = model->ppu8Plane[0] + (int64_t)y * model->pi32Pitch[0];
        uint8_t* d = mp + (int64_t)y * pitch;
        if (mirrored)
            for (int32_t x = 0; x < W; ++x) d[x] = s[W - 1 - x];
        else
            std::memcpy(d, s, (size_t)W);
    }
}

// The triangles that carry the model's upper (uf -> ut) and lower (df -> dt)
// halves onto the eye's four points.
void EyeTriangles(const QFM_MODEL* model, const QPOINT p[4], bool mirrored, QPOINT uf[3], QPOINT ut[3], QPOINT df[3],
                  QPOINT dt[3])
{
    const int32_t W = model->i32Width;
    QPOINT M[4];
    for (int i = 0; i < 4; ++i)
        M[i] = mirrored ? QPOINT{W - 1 - model->pAnchors[i].x, model->pAnchors[i].y} : model->pAnchors[i];
    if (!mirrored) {
        uf[0] = M[0];
        uf[1] = M[1];
        uf[2] = M[2];
        ut[0] = p[0];
        ut[1] = p[1];
        ut[2] = p[2];
        df[0] = M[0];
        df[1] = M[3];
        df[2] = M[2];
        dt[0] = p[0];
        dt[1] = p[3];
        dt[2] = p[2];
    } else {
        uf[0] = M[2];
        uf[1] = M[1];
        uf[2] = M[0];
        ut[0] = p[0];
        ut[1] = p[1];
        ut[2] = p[2];
        df[0] = M[0];
        df[1] = M[3];
        df[2] = M[2];
        dt[0] = p[2];
        dt[1] = p[3];
        dt[2] = p[0];
    }
}

// The warps and the box mean run their rows in bands over `pool` (null: the
// caller's thread): the same bytes for every pool.
int32_t EyeMask(QTHR_POOL* pool, QMEM_HANDLE hMem, const QPOINT p[4], QFM_MASK* out, const QFM_MODEL* model,
                bool mirrored)
{
    if (!p || !out) return QFM_ERR_NULL;
    std::memset(out, 0, sizeof *out);
    int32_t rc = CheckPlaneModel(model, 4, QFM_ERR_NO_EYEMODEL);
    if (rc != 0) return rc;
    const int32_t W = model->i32Width, H = model->i32Height, pitch = R4(W);
    Buf copy(hMem, (int64_t)pitch * H);
    if (!copy.p) return QFM_ERR_NOMEM;
    uint8_t* mp = (uint8_t*)copy.p;
    CopyModelPlane(model, mirrored, mp, pitch);
    QPOINT uf[3], ut[3], df[3], dt[3];
    EyeTriangles(model, p, mirrored, uf, ut, df, dt);
    const QRECT frame = {0, 0, W, H};
    QRECT R = BoundsUnion(frame, uf, ut, df, dt);
    if (RectEmpty(R)) return 0;
    QFM_MASK src = {mp, pitch, frame};
    MaskHolder tmp(hMem);
    if (QFM_AllocMask(hMem, out, &R) != 0) return QFM_ERR_NOMEM;
    if (tmp.Alloc(R) != 0) {
        QFM_FreeMask(hMem, out);
        return QFM_ERR_NOMEM;
    }
    QFM_FillMask(out, 0);
    QFM_FillMask(&tmp.m, 0);
    qfm::WarpMaskScaled(pool, hMem, &src, uf, ut, out, nullptr, 0);
    qfm::WarpMaskScaled(pool, hMem, &src, df, dt, &tmp.m, nullptr, 0);
    QFM_JoinEyeHalves(out, &tmp.m, &R, p);
    const int64_t dx = p[0].x - p[1].x, dy = p[0].y - p[1].y;
    const int64_t dd = dx * dx + dy * dy;
    const int32_t d = (int32_t)QFM_ISqrt(dd > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)dd);
    const int32_t window = d <= 255 ? d / 16 : 16;
    rc = qfm::BoxMean(pool, hMem, out->pu8Data, out->i32Pitch, 16, out->pu8Data, out->i32Pitch, 16, R.right - R.left,
                      R.bottom - R.top, window);
    if (rc != 0) QFM_FreeMask(hMem, out);
    return rc;
}

void ClearRows(QFM_MASK* m, int32_t c, int32_t from, int32_t to)
{
    const int32_t h = m->rcMask.bottom - m->rcMask.top;
    if (from < 0) from = 0;
    if (to > h - 1) to = h - 1;
    for (int32_t y = from; y <= to; ++y) m->pu8Data[(int64_t)y * m->i32Pitch + c] = 0;
}

void CopyMaskPixels(QFM_MASK* dst, const QFM_MASK* src)
{
    const int32_t h = src->rcMask.bottom - src->rcMask.top, w = src->rcMask.right - src->rcMask.left;
    QFM_CopyRows(dst->pu8Data, dst->i32Pitch, src->pu8Data, src->i32Pitch, w, h);
}

// The warp of S through (from -> to) into the part of `out` covered by the
// bounds of S's non-zero extent, keeping the larger value, planned for its
// rows (`view`: that part of `out`, E: the extent); false when it writes
// nothing.
bool PlanExtentMax(const QFM_MASK* S, const QRECT& E, const QPOINT from[3], const QPOINT to[3], QFM_MASK* out,
                   QFM_MASK* view, qfm::MaskWarpRows* plan)
{
    if (!QFM_IsProperTriangle(from) || !QFM_IsProperTriangle(to)) return false;
    if (RectEmpty(E)) return false;
    QRECT B;
    QFM_MapRectBounds(&B, &E, from, to);
    QFM_IntersectRect(&B, &B, &out->rcMask);
    if (RectEmpty(B)) return false;
    QFM_ClipMask(view, out, &B);
    return qfm::PlanMaskWarp(S, from, to, view, QFM_Max, plan);
}

// The removal of the opening's half between the lips: S is warped with
// SubtractFloor into a copy of the output over its bounds (`tmp`, B), and
// the pixels of `out` (over I, B's part inside it) on the chosen side of
// L4->L5 take the result.
struct OpeningCut {
    MaskHolder tmp;
    QRECT I = {0, 0, 0, 0};
    qfm::MaskWarpRows warp;
    QPOINT L4 = {0, 0}, L5 = {0, 0};
    bool leftSide = false, used = false;
    explicit OpeningCut(QMEM_HANDLE h) : tmp(h) {}
};

// Plans the cut of S (E: its non-zero extent) into `out`, taking its copy's
// memory; QFM_ERR_NOMEM when there is none (cut.used: whether it changes
// anything).
int32_t PlanOpeningCut(const QFM_MASK* S, const QRECT& E, const QPOINT from[3], const QPOINT to[3], const QFM_MASK* out,
                       QPOINT L4, QPOINT L5, bool leftSide, OpeningCut& cut)
{
    if (!QFM_IsProperTriangle(from) || !QFM_IsProperTriangle(to)) return 0;
    if (RectEmpty(E)) return 0;
    QRECT B;
    QFM_MapRectBounds(&B, &E, from, to);
    if (B.left < 0) B.left = 0;
    if (B.top < 0) B.top = 0;
    if (RectEmpty(B)) return 0;
    if (cut.tmp.Alloc(B) != 0) return QFM_ERR_NOMEM;
    QFM_IntersectRect(&cut.I, &B, &out->rcMask);
    // (a cut whose warp writes nothing gives each pixel its own value back)
    cut.used = !RectEmpty(cut.I) && qfm::PlanMaskWarp(S, from, to, &cut.tmp.m, QFM_SubtractFloor, &cut.warp);
    cut.L4 = L4, cut.L5 = L5, cut.leftSide = leftSide;
    return 0;
}

// The cut on the image rows [y0, y1): each row from its own pixels alone.
void CutOpeningRows(const OpeningCut& cut, QFM_MASK* out, int32_t y0, int32_t y1)
{
    const QRECT& I = cut.I;
    const QRECT& B = cut.tmp.m.rcMask;
    const QRECT& o = out->rcMask;
    y0 = std::max(y0, I.top), y1 = std::min(y1, I.bottom);
    if (y0 >= y1) return;
    // out's pixels over B (0 outside out)
    const int32_t x0 = std::max(B.left, o.left), x1 = std::min(B.right, o.right);
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* t = cut.tmp.m.pu8Data + (int64_t)(y - B.top) * cut.tmp.m.i32Pitch;
        std::memset(t, 0, (size_t)cut.tmp.m.i32Pitch);
        std::memcpy(t + (x0 - B.left), out->pu8Data + (int64_t)(y - o.top) * out->i32Pitch + (x0 - o.left),
                    (size_t)(x1 - x0));
    }
    qfm::RunMaskWarpRows(cut.warp, y0, y1);
    const QPOINT L4 = cut.L4, L5 = cut.L5;
    for (int32_t y = y0; y < y1; ++y) {
        const int64_t a = (int64_t)(L5.x - L4.x) * (y - L4.y);
        const uint8_t* t = cut.tmp.m.pu8Data + (int64_t)(y - B.top) * cut.tmp.m.i32Pitch;
        uint8_t* row = out->pu8Data + (int64_t)(y - o.top) * out->i32Pitch;
        for (int32_t x = I.left; x < I.right; ++x) {
            const int64_t b = (int64_t)(L5.y - L4.y) * (x - L4.x);
            if (cut.leftSide ? a > b : a <= b) row[x - o.left] = t[x - B.left];
        }
    }
}

// The bytes the runs' stack of InvertOutsideOfOutlineWith takes for a w x h
// plane (a pixel is queued at most once from the row above and once from the
// row below); 0 when that is too much to ask for.
int64_t OutlineStackBytes(int32_t w, int32_t h)
{
    const int64_t bytes = (2 * (int64_t)w * h + 2) * 4;
    return bytes > 0x7FFFFFF0 ? 0 : bytes;
}

// Eight bytes of a row as one word (any alignment), and the word's bytes
// that are 0: the high bit of the first such byte is set, and none is set
// where no byte is 0 (bits above the first may be set by its borrow).
inline uint64_t Word8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint64_t ZeroBytes(uint64_t v)
{
    return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// The outside of a drawn outline inverted from the plane's corner, as
// QFM_InvertFromSeed from (0, 0) inverts it, on a plane of 0 and 255 whose
// border is all 0: the 0 pixels joined to the corner (left, right, up, down)
// through 0 pixels become 255, and the outline's 255 pixels joined through
// 255 pixels to one beside them become 0 (a pixel is reached from one no
// higher). The 0 part is filled a run of a row at a time and marked 1, the
// outline's part marked 2; then 1 and 255 become 255, all else 0. `st` holds
// the runs' stack (OutlineStackBytes); no memory is taken. The rows are
// looked along eight bytes at a time where none of them can end a run or
// start one (the same runs, queued in the same order).
void InvertOutsideOfOutlineWith(QFM_PLANE& pl, int32_t* st)
{
    const int32_t w = pl.i32Width, h = pl.i32Height;
    const int64_t pitch = pl.i32Pitch;
    // st: pixels (y * w + x) that start a run to fill
    uint8_t* px = pl.pu8Data;
    int64_t top = 0;
    st[top++] = 0;
    while (top > 0) {
        const int32_t i = st[--top];
        const int32_t y = i / w, x = i - y * w;
        uint8_t* row = px + (int64_t)y * pitch;
        if (row[x] != 0) continue;  // filled from another run meanwhile
        int32_t l = x, r = x + 1;
        while (l >= 8 && Word8(row + l - 8) == 0) l -= 8;
        while (l > 0 && row[l - 1] == 0) --l;
        while (r + 8 <= w && Word8(row + r) == 0) r += 8;
        while (r < w && row[r] == 0) ++r;
        std::memset(row + l, 1, (size_t)(r - l));
        // each run of 0 above and below [l, r) starts a fill of its own
        for (const int32_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h) continue;
            const uint8_t* nr = px + (int64_t)ny * pitch;
            for (int32_t u = l; u < r;) {
                if (u + 8 <= r) {
                    // no 0 in the eight bytes, or all 0 after a 0: no run starts there
                    const uint64_t v = Word8(nr + u);
                    if (ZeroBytes(v) == 0 || (v == 0 && u > l && nr[u - 1] == 0)) {
                        u += 8;
                        continue;
                    }
                }
                if (nr[u] == 0 && (u == l || nr[u - 1] != 0)) st[top++] = ny * w + u;
                ++u;
            }
        }
    }
    // the outline's pixels beside the filled ones, and the 255 pixels joined to them
    top = 0;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = px + (int64_t)y * pitch;
        for (int32_t x = 0; x < w; ++x) {
            if (x + 8 <= w && ZeroBytes(~Word8(row + x)) == 0) {  // none of the eight is 255
                x += 7;
                continue;
            }
            if (row[x] != 255) continue;
            const bool beside = (x > 0 && row[x - 1] == 1) || (x + 1 < w && row[x + 1] == 1) ||
                                (y > 0 && row[x - pitch] == 1) || (y + 1 < h && row[x + pitch] == 1);
            if (!beside) continue;
            row[x] = 2;
            st[top++] = y * w + x;
            while (top > 0) {
                const int32_t i = st[--top];
                const int32_t v = i / w, u = i - v * w;
                uint8_t* q = px + (int64_t)v * pitch + u;
                auto join = [&](uint8_t* p, int32_t at) {
                    if (*p != 255) return;
                    *p = 2;
                    st[top++] = at;
                };
                if (u > 0) join(q - 1, i - 1);
                if (u + 1 < w) join(q + 1, i + 1);
                if (v > 0) join(q - pitch, i - w);
                if (v + 1 < h) join(q + pitch, i + w);
            }
        }
    }
    // (of 0, 1, 2 and 255 the odd ones become 255: eight at a time)
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = px + (int64_t)y * pitch;
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            const uint64_t odd = (Word8(row + x) & 0x0101010101010101ull) * 255;
            std::memcpy(row + x, &odd, 8);
        }
        for (; x < w; ++x) row[x] = (uint8_t)(row[x] == 1 || row[x] == 255 ? 255 : 0);
    }
}

// Draws the curve (at 1 / s pixel) into m, allocated over its frame, and
// fills what lies outside it with 255 where the outline leaves the border
// clear and `stack` (OutlineStackBytes of the frame) is given; true when
// done, false when the fill from the border seeds is left to FillFromBorder.
// Takes no memory: fills of several curves run at once.
bool DrawAndInvertOutside(const QFM_POINTLIST* curve, int32_t s, QFM_MASK* m, int32_t* stack)
{
    const QRECT& R = m->rcMask;
    QFM_FillMask(m, 0);
    const int32_t n = curve->i32Count;
    for (int32_t i = 0; i < n; ++i) {
        QPOINT a = curve->pPoints[i], b = curve->pPoints[(i + 1) % n];
        a.x -= R.left * s;
        a.y -= R.top * s;
        b.x -= R.left * s;
        b.y -= R.top * s;
        QFM_DrawScaledLine(m->pu8Data, m->i32Pitch, a, b, s, 255);
    }
    QFM_PLANE pl;
    QFM_MaskToPlane(&pl, m);
    // With the border all 0 (the frame's margin keeps the outline off it) the
    // first seed's fill reaches every border pixel and the other seeds find
    // none left: that one fill, in runs.
    bool clearBorder = pl.i32Width > 0 && pl.i32Height > 0;
    for (int32_t x = 0; x < pl.i32Width && clearBorder; ++x)
        clearBorder = pl.pu8Data[x] == 0 && pl.pu8Data[(int64_t)(pl.i32Height - 1) * pl.i32Pitch + x] == 0;
    for (int32_t y = 0; y < pl.i32Height && clearBorder; ++y)
        clearBorder =
            pl.pu8Data[(int64_t)y * pl.i32Pitch] == 0 && pl.pu8Data[(int64_t)y * pl.i32Pitch + pl.i32Width - 1] == 0;
    if (!clearBorder || !stack) return false;
    InvertOutsideOfOutlineWith(pl, stack);
    return true;
}

// The drawn outline's outside inverted from every border pixel that is not
// yet 255, as QFM_InvertFromSeed does from each.
void FillFromBorder(QMEM_HANDLE hMem, QFM_MASK* m)
{
    QFM_PLANE pl;
    QFM_MaskToPlane(&pl, m);
    for (int32_t x = 0; x < pl.i32Width; ++x) {
        if (pl.pu8Data[x] != 255) QFM_InvertFromSeed(hMem, &pl, x, 0);
        if (pl.pu8Data[(int64_t)(pl.i32Height - 1) * pl.i32Pitch + x] != 255)
            QFM_InvertFromSeed(hMem, &pl, x, pl.i32Height - 1);
    }
    for (int32_t y = 1; y < pl.i32Height - 1; ++y) {
        if (pl.pu8Data[(int64_t)y * pl.i32Pitch] != 255) QFM_InvertFromSeed(hMem, &pl, 0, y);
        if (pl.pu8Data[(int64_t)y * pl.i32Pitch + pl.i32Width - 1] != 255)
            QFM_InvertFromSeed(hMem, &pl, pl.i32Width - 1, y);
    }
}

int32_t Soften(QTHR_POOL* pool, QMEM_HANDLE hMem, QFM_MASK* m, bool feather)
{
    const int32_t w = m->rcMask.right - m->rcMask.left, h = m->rcMask.bottom - m->rcMask.top;
    if (w <= 0 || h <= 0 || !m->pu8Data) return 0;
    const int32_t d = (int32_t)QFM_ISqrt((uint32_t)((int64_t)w * w + (int64_t)h * h));
    int32_t r = d > 127 ? d / 64 : 2;
    if (r > 8) r = 8;
    if (feather) return QFM_FeatherMask(hMem, m->pu8Data, m->i32Pitch, w, h, 255 / (r + 1), r);
    return qfm::BoxMean(pool, hMem, m->pu8Data, m->i32Pitch, 16, m->pu8Data, m->i32Pitch, 16, w, h, 2 * r);
}

}  // namespace

extern "C" {

int32_t QFM_SolveTangents(QMEM_HANDLE hMem, float* r, int32_t n, const float* a, const float* b, const float* c)
{
    if (!r || !a || !b || !c || n < 1) return QFM_ERR_NULL;
    float* t = (float*)QMem_Alloc(hMem, 2 * n * (int32_t)sizeof(float));
    if (!t) return QFM_ERR_NOMEM;
    float* nt = t + n;
    auto big = [](float v) { return (v < 0 ? -v : v) > 1e-6f; };
    for (int32_t i = 0; i < n; ++i) t[i] = big(b[i]) ? r[i] / b[i] : r[i];
    for (int pass = 0; pass < 10; ++pass) {
        for (int32_t i = 0; i < n; ++i) {
            if (n == 1) {
                nt[i] = t[i];
                continue;
            }
            if (i == 0) {
                nt[0] = big(b[0]) ? (r[0] - c[0] * t[1]) / b[0] : t[0];
            } else if (i == n - 1) {
                float v = r[i] - a[i] * t[i - 1];
                nt[i] = big(b[i]) ? v / b[i] : v;
            } else {
                float v = r[i] - a[i] * t[i - 1] - c[i] * t[i + 1];
                nt[i] = big(b[i]) ? v / b[i] : v;
            }
        }
        std::memcpy(t, nt, sizeof(float) * (size_t)n);
    }
    std::memcpy(r, t, sizeof(float) * (size_t)n);
    QMem_Free(hMem, t);
    return 0;
}

int32_t QFM_CubicSpline(QMEM_HANDLE hMem, const QPOINT* P, int32_t n, QFM_POINTLIST* out, int32_t s)
{
    if (!P || !out) return QFM_ERR_NULL;
    out->pPoints = nullptr;
    out->i32Count = 0;
    if (n < 2) return QFM_ERR_POINTCOUNT;
    float* w = (float*)QMem_Alloc(hMem, 10 * n * (int32_t)sizeof(float));
    if (!w) return QFM_ERR_NOMEM;
    float *DX = w, *DY = w + n, *K = w + 2 * n, *sub = w + 3 * n, *dia = w + 4 * n, *sup = w + 5 * n;
    float *TX = w + 6 * n, *TY = w + 7 * n, *L = w + 8 * n;
    for (int32_t i = 0; i + 1 < n; ++i) {
        DX[i] = (float)(P[i + 1].x - P[i].x);
        DY[i] = (float)(P[i + 1].y - P[i].y);
        L[i] = QFM_Sqrt(DX[i] * DX[i] + DY[i] * DY[i]);
    }
    for (int32_t i = 0; i + 2 < n; ++i) K[i] = L[i + 1] < 1e-6f ? 0.0f : L[i] / L[i + 1];
    K[n - 2] = 1.0f;
    for (int pass = 0; pass < 2; ++pass) {
        const float* D = pass == 0 ? DX : DY;
        float* T = pass == 0 ? TX : TY;
        sub[0] = 0;
        dia[0] = 2;
        sup[0] = K[0];
        T[0] = 3 * D[0];
        for (int32_t i = 1; i + 1 < n; ++i) {
            sub[i] = 1;
            dia[i] = 2 * K[i - 1] * (K[i - 1] + 1);
            sup[i] = K[i - 1] * K[i - 1] * K[i];
            T[i] = 3 * (D[i - 1] + D[i] * K[i - 1] * K[i - 1]);
        }
        sub[n - 1] = 1;
        dia[n - 1] = 2;
        sup[n - 1] = 0;
        T[n - 1] = 3 * D[n - 2];
        int32_t rc = QFM_SolveTangents(hMem, T, n, sub, dia, sup);
        if (rc != 0) {
            QMem_Free(hMem, w);
            return rc;
        }
    }
    int64_t total = 0;
    auto samples = [&](int32_t i) {
        int32_t ax = (int32_t)DX[i], ay = (int32_t)DY[i];
        ax = ax < 0 ? -ax : ax;
        ay = ay < 0 ? -ay : ay;
        int32_t c = (ax > ay ? ax : ay) / 4;
        return c < 1 ? 1 : c;
    };
    for (int32_t i = 0; i + 1 < n; ++i) total += 1 + samples(i);
    QPOINT* pts = total * 8 < 0x7FFFFFF0 ? (QPOINT*)QMem_Alloc(hMem, (int32_t)(total * 8)) : nullptr;
    if (!pts) {
        QMem_Free(hMem, w);
        return QFM_ERR_NOMEM;
    }
    auto store = [&](float v) { return (int32_t)((double)((float)s * v) + 0.5); };
    int32_t k = 0;
    for (int32_t i = 0; i + 1 < n; ++i) {
        pts[k++] = QPOINT{store((float)P[i].x), store((float)P[i].y)};
        const int32_t c = samples(i);
        const float inv = 1.0f / (float)c;
        for (int32_t j = 1; j <= c; ++j) {
            float E = (float)j * inv;
            float h01 = E * E * (3 - 2 * E), h10 = E * (E - 1) * (E - 1), h11 = E * E * (E - 1);
            float x = ((P[i].x + h01 * DX[i]) + h10 * TX[i]) + h11 * K[i] * TX[i + 1];
            float y = ((P[i].y + h01 * DY[i]) + h10 * TY[i]) + h11 * K[i] * TY[i + 1];
            pts[k++] = QPOINT{store(x), store(y)};
        }
    }
    QMem_Free(hMem, w);
    out->pPoints = pts;
    out->i32Count = k;
    return 0;
}

int32_t QFM_BuildCurve3(QMEM_HANDLE hMem, const QPOINT* points, int32_t n, QFM_POINTLIST* out)
{
    if (n != 3) return QFM_ERR_POINTCOUNT;
    return QFM_CubicSpline(hMem, points, 3, out, 1);
}

int32_t QFM_BuildClosedCurve(QMEM_HANDLE hMem, const QPOINT* P, int32_t n, QFM_POINTLIST* out, int32_t s)
{
    if (!P || !out) return QFM_ERR_NULL;
    if (n != 7 && n != 4) return 0;
    QFM_FreePointList(hMem, out);
    QFM_POINTLIST parts[3] = {};
    int32_t rc = 0;
    if (n == 7) {
        const QPOINT last[4] = {P[4], P[5], P[6], P[0]};
        rc = QFM_CubicSpline(hMem, P, 3, &parts[0], s);
        if (rc == 0) rc = QFM_CubicSpline(hMem, P + 2, 3, &parts[1], s);
        if (rc == 0) rc = QFM_CubicSpline(hMem, last, 4, &parts[2], s);
        if (rc == 0) {
            int32_t total = parts[0].i32Count + parts[1].i32Count + parts[2].i32Count;
            out->pPoints = (QPOINT*)QMem_Alloc(hMem, total * 8);
            if (!out->pPoints)
                rc = QFM_ERR_NOMEM;
            else {
                int32_t k = 0;
                for (auto& p : parts) {
                    std::memcpy(out->pPoints + k, p.pPoints, (size_t)p.i32Count * 8);
                    k += p.i32Count;
                }
                out->i32Count = total;
            }
        }
    } else {
        const QPOINT a3[3] = {P[0], P[1], P[2]}, b3[3] = {P[2], P[3], P[0]};
        rc = QFM_CubicSpline(hMem, a3, 3, &parts[0], s);
        if (rc == 0) rc = QFM_CubicSpline(hMem, b3, 3, &parts[1], s);
        if (rc == 0) {
            const QFM_POINTLIST &A = parts[0], &B = parts[1];
            const int32_t a = A.i32Count, b = B.i32Count, total = a + b - 1;
            out->pPoints = (QPOINT*)QMem_Alloc(hMem, total * 8);
            if (!out->pPoints)
                rc = QFM_ERR_NOMEM;
            else {
                std::memcpy(out->pPoints, A.pPoints, (size_t)a * 8);
                if (b > 2) std::memcpy(out->pPoints + a, B.pPoints + 1, (size_t)(b - 2) * 8);
                const QPOINT join0 = {(A.pPoints[0].x + B.pPoints[b - 1].x + 1) >> 1,
                                      (A.pPoints[0].y + B.pPoints[b - 1].y + 1) >> 1};
                const QPOINT join1 = {(A.pPoints[a - 1].x + B.pPoints[0].x + 1) >> 1,
                                      (A.pPoints[a - 1].y + B.pPoints[0].y + 1) >> 1};
                out->pPoints[0] = join0;
                out->pPoints[total - 1] = join0;
                out->pPoints[a - 1] = join1;
                out->i32Count = total;
            }
        }
    }
    for (auto& p : parts) QFM_FreePointList(hMem, &p);
    return rc;
}

int32_t QFM_InvertFromSeed(QMEM_HANDLE hMem, QFM_PLANE* pl, int32_t sx, int32_t sy)
{
    if (!pl || !pl->pu8Data) return QFM_ERR_NULL;
    const int32_t w = pl->i32Width, h = pl->i32Height;
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) return 0;
    // Every pixel reached from the seed through neighbours (left, right, up,
    // down) at least as high as the pixel they are reached from is inverted:
    // the set does not depend on the order of the walk, so each pixel is
    // marked when it is first reached and queued once.
    const int64_t n = (int64_t)w * h;
    if (n * 4 > 0x7FFFFFF0) return 0;
    Buf stackBuf(hMem, n * 4);
    Buf seenBuf(hMem, n);
    if (!stackBuf.p || !seenBuf.p) return 0;
    int32_t* st = (int32_t*)stackBuf.p;
    uint8_t* seen = seenBuf.bytes();
    std::memset(seen, 0, (size_t)n);
    uint8_t* px = pl->pu8Data;
    const int64_t pitch = pl->i32Pitch;
    int64_t top = 0;
    st[top++] = (int32_t)((int64_t)sy * w + sx);
    seen[(int64_t)sy * w + sx] = 1;
    while (top > 0) {
        const int64_t i = st[--top];
        const int32_t y = (int32_t)((uint32_t)i / (uint32_t)w), x = (int32_t)(i - (int64_t)y * w);
        uint8_t* row = px + (int64_t)y * pitch;
        const uint8_t e = row[x];
        row[x] = (uint8_t)(255 - e);
        auto reach = [&](int64_t at, const uint8_t* value) {
            if (seen[at] || *value < e) return;
            seen[at] = 1;
            st[top++] = (int32_t)at;
        };
        if (x > 0) reach(i - 1, row + x - 1);
        if (x + 1 < w) reach(i + 1, row + x + 1);
        if (y > 0) reach(i - w, row - pitch + x);
        if (y + 1 < h) reach(i + w, row + pitch + x);
    }
    return 0;
}

int32_t QFM_FeatherMask(QMEM_HANDLE hMem, uint8_t* px, int32_t pitch, int32_t w, int32_t h, int32_t step, int32_t r)
{
    if (!px) return QFM_ERR_NULL;
    if (w <= 0 || h <= 0 || r <= 0) return 0;
    Buf cb(hMem, (int64_t)w * h);
    if (!cb.p) return QFM_ERR_NOMEM;
    uint8_t* C = (uint8_t*)cb.p;
    for (int32_t y = 0; y < h; ++y) std::memcpy(C + (int64_t)y * w, px + (int64_t)y * pitch, (size_t)w);
    auto lower = [&](int32_t x, int32_t y, int32_t by) {
        int32_t v = C[(int64_t)y * w + x] - by;
        if (v < 0) v = 0;
        uint8_t& p = px[(int64_t)y * pitch + x];
        if (v < p) p = (uint8_t)v;
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t c = C[(int64_t)y * w + x], prev = x > 0 ? C[(int64_t)y * w + x - 1] : 0;
            if (c != 0 && prev == 0)
                for (int32_t k = 0; k < r && x + k < w; ++k) lower(x + k, y, (r - k) * step);
            if (c == 0 && x > 0 && prev != 0)
                for (int32_t k = 1; k <= r && x - k >= 0; ++k) lower(x - k, y, (r + 1 - k) * step);
        }
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t c = C[(int64_t)y * w + x], prev = y > 0 ? C[(int64_t)(y - 1) * w + x] : 0;
            if (c != 0 && prev == 0)
                for (int32_t k = 0; k < r && y + k < h; ++k) lower(x, y + k, (r - k) * step);
            if (c == 0 && y > 0 && prev != 0)
                for (int32_t k = 1; k <= r && y - k >= 0; ++k) lower(x, y - k, (r + 1 - k) * step);
        }
    return 0;
}

int32_t QFM_CutMaskByLine(QFM_MASK* m, QPOINT P, QPOINT Q, const QFM_MASK* keep, int32_t restoreDisc)
{
    if (!m || !m->pu8Data) return QFM_ERR_NULL;
    const int32_t l = m->rcMask.left, t = m->rcMask.top, r = m->rcMask.right, b = m->rcMask.bottom;
    auto px = [&](int32_t x, int32_t y) -> uint8_t& { return m->pu8Data[(int64_t)(y - t) * m->i32Pitch + (x - l)]; };
    if (P.y == Q.y) {
        int32_t y0 = t, y1 = b - 1;
        if (Q.x < P.x)
            y0 = P.y > t ? P.y : t;
        else
            y1 = (b < P.y ? b : P.y) - 1;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = l; x < r; ++x) px(x, y) = 0;
    } else {
        for (int32_t y = t; y < b; ++y) {
            const int64_t xl = P.x + (((int64_t)y - P.y) * ((int64_t)P.x - Q.x)) / ((int64_t)P.y - Q.y);
            const int32_t x = (int32_t)std::clamp<int64_t>(xl, (int64_t)l - 1, (int64_t)r + 1);
            if (Q.y < P.y) {
                if (x > l)
                    for (int32_t c = l; c < (x < r ? x : r); ++c) px(c, y) = 0;
            } else if (x < r) {
                for (int32_t c = x > l ? x : l; c < r; ++c) px(c, y) = 0;
            }
        }
    }
    if (restoreDisc && keep && keep->pu8Data && std::memcmp(&keep->rcMask, &m->rcMask, sizeof(QRECT)) == 0 &&
        keep->i32Pitch == m->i32Pitch) {
        // 64-bit centre and span; the square around the centre is visited only
        // where it overlaps the mask, however far apart the two points lie.
        const int64_t cx = ((int64_t)P.x + Q.x) / 2, cy = ((int64_t)P.y + Q.y) / 2;
        const int64_t D = (std::llabs((int64_t)P.x - Q.x) + std::llabs((int64_t)P.y - Q.y)) / 2;
        const int64_t ex = P.x - cx, ey = P.y - cy, rr = ex * ex + ey * ey;
        const int64_t y0 = std::max<int64_t>(cy - D, t), y1 = std::min<int64_t>(cy + D, (int64_t)b - 1);
        const int64_t x0 = std::max<int64_t>(cx - D, l), x1 = std::min<int64_t>(cx + D, (int64_t)r - 1);
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= rr)
                    px((int32_t)x, (int32_t)y) = keep->pu8Data[(y - t) * keep->i32Pitch + (x - l)];
    }
    return 0;
}

int32_t QFM_FindLipGapRows(int32_t* G, const QFM_MASK* T, const QPOINT A[6])
{
    if (!G || !T || !A) return 0;
    const int32_t W = T->rcMask.right - T->rcMask.left, H = T->rcMask.bottom - T->rcMask.top;
    int32_t first = -1, last = -1;
    for (int32_t c = 0; c < W; ++c) {
        G[c] = -1;
        int32_t y = 0;
        auto v = [&](int32_t yy) { return T->pu8Data[(int64_t)yy * T->i32Pitch + c]; };
        while (y < H && v(y) < 65) ++y;
        while (y < H && v(y) >= 65) ++y;
        const int32_t open = y;
        while (y < H && v(y) < 65) ++y;
        if (y < H && y > open) {
            G[c] = open + (y - open) / 2;
            if (first < 0) first = c;
            last = c;
        }
    }
    if (first < 0) return 0;
    for (int32_t c = first + 1; c < last; ++c)
        if (G[c] < 0) G[c] = G[c - 1];  // an open column inside the span takes its left neighbour's row
    for (int32_t c = 0; c < first; ++c)
        G[c] = A[0].x == first ? G[first] : G[first] + (A[0].y - G[first]) * (c - first) / (A[0].x - first);
    for (int32_t c = last + 1; c < W; ++c)
        G[c] = A[2].x == last ? G[last] : G[last] + (A[2].y - G[last]) * (c - last) / (A[2].x - last);
    return last - first + 1;
}

// QFM_BuildLipMask with the warps' rows in bands over `pool` (null: the
// caller's thread): the same bytes for every pool.
static int32_t BuildLipMask(QTHR_POOL* pool, QMEM_HANDLE hMem, const QPOINT Lin[6], QFM_MASK* out,
                            const QFM_MODEL* model, int32_t fourPoints)
{
    if (!Lin || !out) return QFM_ERR_NULL;
    std::memset(out, 0, sizeof *out);
    int32_t rc = CheckPlaneModel(model, 6, QFM_ERR_NO_MODEL);
    if (rc != 0) return rc;
    QPOINT L[6];
    std::memcpy(L, Lin, sizeof L);
    if (fourPoints) L[4] = L[5] = QPOINT{(L[1].x + L[3].x) / 2, (L[1].y + L[3].y) / 2};
    const QPOINT* A = model->pAnchors;
    const int32_t W = model->i32Width, H = model->i32Height;
    const QRECT frame = {0, 0, W, H};
    Buf mb(hMem, (int64_t)model->pi32Pitch[0] * H);
    if (!mb.p) return QFM_ERR_NOMEM;
    std::memcpy(mb.p, model->ppu8Plane[0], (size_t)model->pi32Pitch[0] * H);
    const QFM_MASK M = {(uint8_t*)mb.p, model->pi32Pitch[0], frame};
    // The model's masks the warps take, made at once further down, one a
    // band: the lower lip, the upper lip (whole, or the halves either side
    // of A1-A4) and the two halves of the opening (from T less the model,
    // which each keeps a copy of for its cut), each with its non-zero
    // extent. The lower lip's is taken first and the others after the
    // output: the output lies in the pool where it always has.
    enum { kLower, kUpper, kUpperRight, kOpenLeft, kOpenRight, kParts };
    struct Part {
        MaskHolder S, D;  // D: T less the model, for an opening's half
        QRECT E;
        bool used;
        explicit Part(QMEM_HANDLE h) : S(h), D(h), E{0, 0, 0, 0}, used(false) {}
    };
    Part parts[kParts] = {Part(hMem), Part(hMem), Part(hMem), Part(hMem), Part(hMem)};
    MaskHolder T(hMem);
    if (parts[kLower].S.Alloc(frame) != 0 || T.Alloc(frame) != 0) return QFM_ERR_NOMEM;
    CopyMaskPixels(&T.m, &M);
    const int64_t dx = L[0].x - L[2].x, dy = L[0].y - L[2].y;
    bool plain = 16 * (dy * (L[1].x - L[2].x) - dx * (L[1].y - L[2].y)) < -(dx * dx + dy * dy);
    Buf gb(hMem, (int64_t)(W + 1) * 4);
    int32_t* G = (int32_t*)gb.p;
    if (!plain) {
        if (!G) return QFM_ERR_NOMEM;
        if (QFM_FindLipGapRows(G, &M, A) == 0) plain = true;
    }
    // Close the opening in T from the first zero pixel near the model centre.
    {
        const int32_t cx = W / 2, cy = H / 2, lim = (W < H ? W : H) / 2;
        int32_t seedX = -1, seedY = -1;
        for (int32_t k = 0; k < lim && seedX < 0; ++k)
            for (int32_t y = cy - k; y <= cy + k && seedX < 0; ++y)
                for (int32_t x = cx - k; x <= cx + k; ++x) {
                    if (x < 0 || y < 0 || x >= W || y >= H) continue;
                    if (M.pu8Data[(int64_t)y * M.i32Pitch + x] == 0) {
                        seedX = x;
                        seedY = y;
                        break;
                    }
                }
        if (seedX >= 0) {
            QFM_PLANE tp;
            QFM_MaskToPlane(&tp, &T.m);
            QFM_FloodFill(hMem, &tp, &tp, seedX, seedY, QFM_IsLess, 128, nullptr, 255);
        }
    }
    const QPOINT up[3] = {A[0], A[1], A[2]}, upL[3] = {L[0], L[1], L[2]};
    const QPOINT lo[3] = {A[0], A[3], A[2]}, loL[3] = {L[0], L[3], L[2]};
    QRECT R = BoundsUnion(frame, up, upL, lo, loL);
    if (RectEmpty(R)) return 0;
    if (QFM_AllocMask(hMem, out, &R) != 0) return QFM_ERR_NOMEM;
    parts[kLower].used = parts[kUpper].used = true;
    parts[kUpperRight].used = !plain;
    parts[kOpenLeft].used = parts[kOpenRight].used = !fourPoints;
    for (Part& p : parts) {
        if (!p.used || &p == &parts[kLower]) continue;
        if (p.S.Alloc(frame) != 0 || (&p >= &parts[kOpenLeft] && p.D.Alloc(frame) != 0)) {
            QFM_FreeMask(hMem, out);
            return QFM_ERR_NOMEM;
        }
    }
    // The output is zeroed in bands of rows by the same job, after the parts
    // (runners the parts leave idle take them, and no wait comes between).
    struct Making {
        Part* parts;
        const QFM_MASK* T;
        const QFM_MASK* M;
        const QPOINT* A;
        const int32_t* G;
        int32_t W, H;
        bool plain;
        QFM_MASK* out;
        int32_t zeroBands;
    } making{parts, &T.m, &M, A, G, W, H, plain, out, qthr::BandCount(pool)};
    QThr_RunBands(
        pool, kParts + making.zeroBands,
        [](void* arg, int32_t k) {
            const Making& a = *static_cast<const Making*>(arg);
            if (k >= kParts) {
                const int32_t rows = a.out->rcMask.bottom - a.out->rcMask.top, z = k - kParts;
                const int32_t y0 = (int32_t)((int64_t)rows * z / a.zeroBands);
                const int32_t y1 = (int32_t)((int64_t)rows * (z + 1) / a.zeroBands);
                std::memset(a.out->pu8Data + (int64_t)y0 * a.out->i32Pitch, 0, (size_t)(y1 - y0) * a.out->i32Pitch);
                return;
            }
            Part& p = a.parts[k];
            if (!p.used) return;
            const QPOINT* A = a.A;
            QFM_MASK* S = &p.S.m;
            if (k == kOpenLeft || k == kOpenRight) {
                QFM_MASK* D = &p.D.m;
                for (int32_t y = 0; y < a.H; ++y) {
                    const uint8_t* t = a.T->pu8Data + (int64_t)y * a.T->i32Pitch;
                    const uint8_t* m = a.M->pu8Data + (int64_t)y * a.M->i32Pitch;
                    uint8_t* d = D->pu8Data + (int64_t)y * D->i32Pitch;
                    for (int32_t x = 0; x < a.W; ++x) d[x] = t[x] > m[x] ? (uint8_t)(t[x] - m[x]) : 0;
                }
                CopyMaskPixels(S, D);
                if (k == kOpenLeft)
                    QFM_CutMaskByLine(S, A[4], A[5], D, 1);
                else
                    QFM_CutMaskByLine(S, A[5], A[4], D, 1);
            } else {
                CopyMaskPixels(S, a.T);
                if (k == kLower) {
                    if (a.plain)
                        QFM_CutMaskByLine(S, A[0], A[2], nullptr, 0);
                    else
                        for (int32_t c = 0; c < a.W; ++c) ClearRows(S, c, 0, a.G[c] - 1);
                } else if (a.plain) {
                    QFM_CutMaskByLine(S, A[2], A[0], nullptr, 0);
                } else {
                    for (int32_t c = 0; c < a.W; ++c) ClearRows(S, c, a.G[c] + 1, a.H - 1);
                    if (k == kUpper)
                        QFM_CutMaskByLine(S, A[1], A[4], a.T, 1);
                    else
                        QFM_CutMaskByLine(S, A[4], A[1], a.T, 1);
                }
            }
            QFM_GetMaskExtent(&p.E, S, QFM_IsGreater, 0);
        },
        &making);
    // Lower lip, then the upper lip (each warp keeps the larger value: in
    // either order the same), then the opening between the lips cut, half by
    // half: all in one job over the output's rows, each band running them in
    // turn on its rows (a row of the output is made from the parts and its
    // own earlier values alone).
    qfm::MaskWarpRows lips[3];
    QFM_MASK views[3];
    int32_t nLips = 0;
    auto planLip = [&](const Part& p, const QPOINT* from, const QPOINT* to) {
        if (PlanExtentMax(&p.S.m, p.E, from, to, out, &views[nLips], &lips[nLips])) ++nLips;
    };
    planLip(parts[kLower], lo, loL);
    if (plain) {
        planLip(parts[kUpper], up, upL);
    } else {
        const QPOINT f1[3] = {A[0], A[1], A[4]}, t1[3] = {L[0], L[1], L[4]};
        const QPOINT f2[3] = {A[2], A[1], A[4]}, t2[3] = {L[2], L[1], L[4]};
        planLip(parts[kUpper], f1, t1);
        planLip(parts[kUpperRight], f2, t2);
    }
    OpeningCut left(hMem), right(hMem);
    if (!fourPoints) {
        const QPOINT fl[3] = {A[0], A[4], A[5]}, tl[3] = {L[0], L[4], L[5]};
        const QPOINT fr[3] = {A[2], A[4], A[5]}, tr[3] = {L[2], L[4], L[5]};
        rc = PlanOpeningCut(&parts[kOpenLeft].S.m, parts[kOpenLeft].E, fl, tl, out, L[4], L[5], true, left);
        if (rc == 0)
            rc = PlanOpeningCut(&parts[kOpenRight].S.m, parts[kOpenRight].E, fr, tr, out, L[4], L[5], false, right);
        if (rc != 0) {
            QFM_FreeMask(hMem, out);
            return rc;
        }
    }
    qthr::ForRowBands(pool, out->rcMask.top, out->rcMask.bottom, 16, [&](int32_t y0, int32_t y1) {
        for (int32_t i = 0; i < nLips; ++i) qfm::RunMaskWarpRows(lips[i], y0, y1);
        if (left.used) CutOpeningRows(left, out, y0, y1);
        if (right.used) CutOpeningRows(right, out, y0, y1);
    });
    return 0;
}

int32_t QFM_BuildLipMask(QMEM_HANDLE hMem, const QPOINT Lin[6], QFM_MASK* out, const QFM_MODEL* model,
                         int32_t fourPoints)
{
    return BuildLipMask(nullptr, hMem, Lin, out, model, fourPoints);
}

int32_t QFM_BuildCurveMask(QMEM_HANDLE hMem, const QFM_POINTLIST* outer, const QFM_POINTLIST* inner, int32_t s,
                           QFM_MASK* out)
{
    return qfm::BuildCurveMasks(hMem, outer, inner, s, out, nullptr);
}

int32_t QFM_BuildEyeMask(QMEM_HANDLE hMem, const QPOINT eye[4], QFM_MASK* out, const QFM_MODEL* model)
{
    return EyeMask(nullptr, hMem, eye, out, model, false);
}

int32_t QFM_BuildMirroredEyeMask(QMEM_HANDLE hMem, const QPOINT eye[4], QFM_MASK* out, const QFM_MODEL* model)
{
    return EyeMask(nullptr, hMem, eye, out, model, true);
}

int32_t QFM_GetEyeMasks(QFM_ENGINE* e, QFM_MASK* eye1, QFM_MASK* eye2)
{
    if (!e) return QFM_ERR_NULL;
    if (!e->eyeGiven) return QFM_ERR_NOPOINTS;
    for (int i = 0; i < 2; ++i) {
        if (e->eyeMask[i].pu8Data && e->eyeBuilt[i]) continue;
        QFM_FreeMask(e->hMem, &e->eyeMask[i]);
        int32_t rc = EyeMask(e->threads, e->hMem, e->eyePts[i], &e->eyeMask[i], &e->models[QFM_KIND_EYEREGION], i == 1);
        if (rc != 0) {
            QFM_FreeMask(e->hMem, &e->eyeMask[i]);  // never keep a half-drawn mask
            return rc;
        }
        e->eyeBuilt[i] = 1;
    }
    if (eye1) *eye1 = e->eyeMask[0];
    if (eye2) *eye2 = e->eyeMask[1];
    return 0;
}

int32_t QFM_GetLipCurves(QFM_ENGINE* e, QFM_POINTLIST* outer, QFM_POINTLIST* inner)
{
    if (!e) return QFM_ERR_NULL;
    int32_t rc = 0;
    if (e->lipMode == 3) {
        if (!e->lipCurve[0].pPoints) rc = QFM_BuildClosedCurve(e->hMem, e->lipContour[0], 7, &e->lipCurve[0], 32768);
        if (rc == 0 && !e->lipCurve[1].pPoints)
            rc = QFM_BuildClosedCurve(e->hMem, e->lipContour[1], 7, &e->lipCurve[1], 32768);
    } else if (e->lipMode == 2) {
        const QPOINT o[4] = {e->lipPts[0], e->lipPts[1], e->lipPts[2], e->lipPts[3]};
        const QPOINT in[4] = {e->lipPts[0], e->lipPts[4], e->lipPts[2], e->lipPts[5]};
        if (!e->lipCurve[0].pPoints) rc = QFM_BuildClosedCurve(e->hMem, o, 4, &e->lipCurve[0], 32768);
        if (rc == 0 && !e->lipCurve[1].pPoints) rc = QFM_BuildClosedCurve(e->hMem, in, 4, &e->lipCurve[1], 32768);
    } else if (e->lipMode == 1) {
        return QFM_ERR_LIPMODE;
    } else {
        return QFM_ERR_NOPOINTS;
    }
    if (rc != 0) return rc;
    if (outer) *outer = e->lipCurve[0];
    if (inner) *inner = e->lipCurve[1];
    return 0;
}

int32_t QFM_GetEyebrowCurves(QFM_ENGINE* e, QFM_POINTLIST* b1, QFM_POINTLIST* b2)
{
    if (!e) return QFM_ERR_NULL;
    if (!e->browGiven) return QFM_ERR_NOPOINTS;
    QFM_POINTLIST* outs[2] = {b1, b2};
    for (int i = 0; i < 2; ++i) {
        if (!outs[i]) continue;
        QFM_FreePointList(e->hMem, &e->browCurve[i]);
        QFM_BuildCurve3(e->hMem, e->browPts[i], 3, &e->browCurve[i]);
        *outs[i] = e->browCurve[i];
    }
    return 0;
}

int32_t QFM_GetLipMask(QFM_ENGINE* e, QFM_MASK* out)
{
    if (!e) return QFM_ERR_NULL;
    if (e->lipMode < 1 || e->lipMode > 3) return QFM_ERR_NOPOINTS;
    int32_t rc = 0;
    if (!e->lipMask.pu8Data) {
        if (e->lipMode == 3) {
            QFM_POINTLIST o;
            rc = QFM_GetLipCurves(e, &o, nullptr);
            if (rc == 0) rc = qfm::BuildCurveMasks(e->hMem, &o, nullptr, 32768, &e->lipMask, nullptr, e->threads);
        } else {
            QPOINT L[6];
            std::memcpy(L, e->lipPts, sizeof L);
            // The plain mask treats the mouth as closed.
            const QPOINT closed = e->lipMode == 2 ? QPOINT{(L[4].x + L[5].x) / 2, (L[4].y + L[5].y) / 2}
                                                  : QPOINT{(L[1].x + L[3].x) / 2, (L[1].y + L[3].y) / 2};
            L[4] = L[5] = closed;
            rc = BuildLipMask(e->threads, e->hMem, L, &e->lipMask, &e->models[QFM_KIND_LIPSHAPE], 0);
        }
        if (rc != 0) QFM_FreeMask(e->hMem, &e->lipMask);
    }
    if (out) *out = e->lipMask;
    return rc;
}

int32_t QFM_GetAdaptiveLipMask(QFM_ENGINE* e, QFM_MASK* out)
{
    if (!e) return QFM_ERR_NULL;
    if (e->lipMode < 1 || e->lipMode > 3) return QFM_ERR_NOPOINTS;
    if (e->renderLipMask.pu8Data) {
        if (out) *out = e->renderLipMask;
        return 0;
    }
    QMEM_HANDLE h = e->hMem;
    QFM_MASK* m = &e->renderLipMask;
    int32_t rc;
    if (e->lipMode == 3) {
        QFM_POINTLIST o, in;
        rc = QFM_GetLipCurves(e, &o, &in);
        if (rc == 0) rc = qfm::BuildCurveMasks(h, &o, e->adaptiveLip ? nullptr : &in, 32768, m, nullptr, e->threads);
    } else {
        QFM_MODEL model = e->models[QFM_KIND_LIPSHAPE];
        const QFM_MODEL* mp = nullptr;
        if (model.u32Format == QFM_FMT_GRAY || model.u32Format == QFM_FMT_PLANES2) {
            model.u32Format = QFM_FMT_GRAY;
            mp = &model;
        }
        rc = BuildLipMask(e->threads, h, e->lipPts, m, mp, e->lipMode == 1 ? 1 : 0);
    }
    if (rc == 0 && e->adaptiveLip && m->pu8Data && e->image) {
        const int32_t w = m->rcMask.right - m->rcMask.left, hh = m->rcMask.bottom - m->rcMask.top;
        Buf vb(h, (int64_t)hh * R4(w));
        Buf hb(h, 256 * 4);
        if (!vb.p || !hb.p)
            rc = QFM_ERR_NOMEM;
        else {
            uint8_t* V = (uint8_t*)vb.p;
            int32_t* hist = (int32_t*)hb.p;
            // each pixel's redness and the lips' histogram, in bands of rows
            // (integer counts: the same for every band count)
            struct Counts {
                int64_t n, sum;
                int32_t hist[256];
            } counts{};
            const QSVL_OFFSCREEN* image = e->image;
            qfm::SumRowBands(
                e->threads, 0, hh, 16, counts,
                [&](int32_t y0, int32_t y1, Counts& part) {
                    for (int32_t y = y0; y < y1; ++y)
                        for (int32_t x = 0; x < w; ++x) {
                            const uint8_t mv = m->pu8Data[(int64_t)y * m->i32Pitch + x];
                            const int32_t ix = m->rcMask.left + x, iy = m->rcMask.top + y;
                            uint8_t v = 0;
                            if (mv != 0 && ix < image->i32Width && iy < image->i32Height) {
                                const uint32_t p = QFM_GetPixel(image, ix, iy);
                                v = (uint8_t)(255 - QFM_GreenRedRatio((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
                            }
                            V[(int64_t)y * R4(w) + x] = v;
                            if (mv != 0) {
                                part.sum += v;
                                ++part.hist[v];
                                ++part.n;
                            }
                        }
                },
                [](Counts& t, const Counts& part) {
                    t.n += part.n, t.sum += part.sum;
                    for (int32_t k = 0; k < 256; ++k) t.hist[k] += part.hist[k];
                });
            std::memcpy(hist, counts.hist, sizeof counts.hist);
            const int64_t n = counts.n, sum = counts.sum;
            int32_t lo = 0;
            int64_t acc = 0;
            for (lo = 0; lo < 256; ++lo) {
                acc += hist[lo];
                if (acc * 1024 > n) break;
            }
            if (lo > 255) lo = 255;
            int32_t hi = 255;
            acc = hist[255];
            while (hi > lo + 1 && acc * 1024 <= n) {
                --hi;
                acc += hist[hi];
            }
            if (hi <= lo) hi = lo + 1;  // all lip pixels alike: a step, never a division by zero
            if (n > 0 && sum > 0) {
                const int64_t slope = 1048576 / (hi - lo);
                const int64_t gain = (int64_t)((float)n * 8192.0f / (float)sum + 0.5f);
                qthr::ForRowBands(e->threads, 0, hh, 16, [&](int32_t y0, int32_t y1) {
                    for (int32_t y = y0; y < y1; ++y)
                        for (int32_t x = 0; x < w; ++x) {
                            uint8_t& mv = m->pu8Data[(int64_t)y * m->i32Pitch + x];
                            if (mv == 0) continue;
                            const int32_t v = V[(int64_t)y * R4(w) + x];
                            const int64_t a = v <= lo ? 0 : (v >= hi ? 255 : (((v - lo) * slope) >> 12));
                            int64_t nv = (gain * mv * a) >> 14;
                            mv = (uint8_t)(nv < 0 ? 0 : (nv > 255 ? 255 : nv));
                        }
                });
            }
        }
    }
    if (rc == 0) rc = Soften(e->threads, h, m, e->lipMode == 3);
    if (rc != 0) QFM_FreeMask(h, m);  // never keep a half-built mask
    if (out) *out = *m;
    return rc;
}

double QFM_PolygonInsideDistance(const QPOINT* p, int32_t n, double x, double y)
{
    if (!p || n < 3) return -1e30;
    double best = 1e300;
    bool in = false;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const double ax = p[j].x, ay = p[j].y, bx = p[i].x, by = p[i].y;
        if ((ay > y) != (by > y) && x < (bx - ax) * (y - ay) / (by - ay) + ax) in = !in;
        const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double ex = x - (ax + t * dx), ey = y - (ay + t * dy);
        best = std::min(best, ex * ex + ey * ey);
    }
    const double d = std::sqrt(best);
    return in ? d : -d;
}

void QFM_PolygonInsideRow(const QPOINT* p, int32_t n, int32_t y, int32_t x0, int32_t x1, uint8_t* inside)
{
    if (x1 < x0) return;
    constexpr int32_t kMax = 64;
    if (!p || n < 3 || n > kMax) {
        for (int32_t x = x0; x <= x1; ++x) inside[x - x0] = QFM_PolygonInsideDistance(p, n, x + 0.5, y + 0.5) > 0;
        return;
    }
    // The row's crossings, by the same sum the point test takes (it does not
    // depend on x), and the edges the row meets: a point lies on an edge (at
    // distance 0, not inside) only within the edge's box, where the point
    // test's own terms decide it.
    const double yy = y + 0.5;
    double cross[kMax];
    int32_t edges[kMax], crossings = 0, near = 0;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const double ax = p[j].x, ay = p[j].y, bx = p[i].x, by = p[i].y;
        if ((ay > yy) != (by > yy)) cross[crossings++] = (bx - ax) * (yy - ay) / (by - ay) + ax;
        if (yy >= std::min(ay, by) && yy <= std::max(ay, by)) edges[near++] = j;
    }
    // A pixel is inside where an odd number of crossings lie to the right of
    // its centre: each crossing's first pixel not left of it (found with the
    // same comparison, so a crossing on a centre counts as before), in order,
    // bounds the runs of pixels that are.
    int32_t from[kMax];
    for (int32_t k = 0; k < crossings; ++k) {
        const double c = cross[k];
        int32_t b;
        if (!(c > x0 + 0.5))
            b = x0;
        else if (!(c <= x1 + 0.5))
            b = x1 + 1;
        else {
            b = (int32_t)std::floor(c);
            while (b > x0 && !(b - 1 + 0.5 < c)) --b;
            while (b <= x1 && b + 0.5 < c) ++b;
        }
        int32_t at = k;  // insertion sort: a row crosses an outline a few times
        for (; at > 0 && from[at - 1] > b; --at) from[at] = from[at - 1];
        from[at] = b;
    }
    // Left of from[0] every crossing lies to the right; each one passed flips it.
    int32_t x = x0;
    bool in = (crossings & 1) != 0;
    for (int32_t k = 0; k <= crossings; ++k) {
        const int32_t end = k < crossings ? from[k] : x1 + 1;
        if (end > x) std::memset(inside + (x - x0), in ? 1 : 0, (size_t)(end - x));
        if (end > x) x = end;
        in = !in;
    }
    // A centre on an edge is not inside: only pixels within an edge's box can be.
    for (int32_t k = 0; k < near; ++k) {
        const int32_t j = edges[k], i = j + 1 == n ? 0 : j + 1;
        const double ax = p[j].x, ay = p[j].y, bx = p[i].x, by = p[i].y;
        const int32_t lo = std::max(x0, (int32_t)std::floor(std::min(ax, bx)) - 1);
        const int32_t hi = std::min(x1, (int32_t)std::ceil(std::max(ax, bx)) + 1);
        for (int32_t px = lo; px <= hi; ++px) {
            if (!inside[px - x0]) continue;
            const double xx = px + 0.5;
            if (xx < std::min(ax, bx) || xx > std::max(ax, bx)) continue;
            const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
            double t = l2 > 0 ? ((xx - ax) * dx + (yy - ay) * dy) / l2 : 0;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            const double ex = xx - (ax + t * dx), ey = yy - (ay + t * dy);
            if (ex * ex + ey * ey == 0) inside[px - x0] = 0;
        }
    }
}

}  // extern "C"

int32_t qfm::CurveCoverage(QMEM_HANDLE hMem, QTHR_POOL* pool, const QFM_POINTLIST* curve, int32_t s, int32_t grow,
                           QFM_MASK* m)
{
    if (!curve || !m || !m->pu8Data || curve->i32Count < 3 || !curve->pPoints || s < 1) return QFM_ERR_NULL;
    const QRECT& R = m->rcMask;
    const int32_t W = R.right - R.left, H = R.bottom - R.top, n = curve->i32Count;
    if (W <= 0 || H <= 0) return 0;
    // the curve moved `grow` outwards, each point along its normal (the
    // turn of the line through its neighbours)
    Scratch grownBuf(hMem, (int64_t)n * (int64_t)sizeof(QPOINT));
    if (!grownBuf.p) return QFM_ERR_NOMEM;
    QPOINT* P = (QPOINT*)grownBuf.p;
    const QPOINT* C = curve->pPoints;
    double area = 0;
    for (int32_t i = 0; i < n; ++i) {
        const QPOINT a = C[i], b = C[(i + 1) % n];
        area += (double)a.x * b.y - (double)b.x * a.y;
    }
    const double out = area > 0 ? grow : -grow;  // (dy, -dx) points out of a curve of positive area
    for (int32_t i = 0; i < n; ++i) {
        const QPOINT a = C[(i + n - 1) % n], b = C[(i + 1) % n];
        const double dx = (double)b.x - a.x, dy = (double)b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
        P[i] = l > 0 ? QPOINT{C[i].x + (int32_t)std::lround(dy * out / l), C[i].y - (int32_t)std::lround(dx * out / l)}
                     : C[i];
    }
    // the segments each pixel row may meet: row r's run in `list` from first[r]
    Scratch firstBuf(hMem, (int64_t)(H + 1) * 4);
    if (!firstBuf.p) return QFM_ERR_NOMEM;
    int32_t* first = (int32_t*)firstBuf.p;
    std::memset(first, 0, (size_t)(H + 1) * 4);
    auto rows = [&](int32_t i, int32_t& lo, int32_t& hi) {
        const int64_t a = P[i].y, b = P[(i + 1) % n].y;
        if (a == b) return false;
        // pixel row y samples [y - 1/2, y + 1/2) of the curve's rows
        const int64_t top = std::min(a, b) + s / 2, bottom = std::max(a, b) + s / 2;
        lo = (int32_t)std::max<int64_t>((top >= 0 ? top / s : -((-top + s - 1) / s)) - R.top, 0);
        hi = (int32_t)std::min<int64_t>((bottom >= 0 ? bottom / s : -((-bottom + s - 1) / s)) - R.top, H - 1);
        return lo <= hi;
    };
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t lo, hi;
        if (!rows(i, lo, hi)) continue;
        for (int32_t r = lo; r <= hi; ++r) ++first[r + 1];
        total += hi - lo + 1;
    }
    for (int32_t r = 0; r < H; ++r) first[r + 1] += first[r];
    // each band of rows sums into a row of its own
    const int32_t bands = qthr::RowBandCount(pool, H, 16);
    Scratch listBuf(hMem, std::max<int64_t>(total, 1) * 4),
        work(hMem, (int64_t)bands * ((int64_t)W + 2) * (int64_t)sizeof(double));
    if (!listBuf.p || !work.p) return QFM_ERR_NOMEM;
    int32_t* list = (int32_t*)listBuf.p;
    {
        Scratch fillBuf(hMem, (int64_t)H * 4);
        if (!fillBuf.p) return QFM_ERR_NOMEM;
        int32_t* fill = (int32_t*)fillBuf.p;
        std::memcpy(fill, first, (size_t)H * 4);
        for (int32_t i = 0; i < n; ++i) {
            int32_t lo, hi;
            if (!rows(i, lo, hi)) continue;
            for (int32_t r = lo; r <= hi; ++r) list[fill[r]++] = i;
        }
    }
    // Each segment's piece in a row adds, to the pixels it passes, the
    // area between it and their right edges (signed by the way it runs);
    // summed along the row these give each pixel's share inside (a loop
    // that winds twice counts once).
    const double ox = (double)R.left * s - s / 2.0, oy = (double)R.top * s - s / 2.0, inv = 1.0 / s;
    qthr::ForNumberedBands(pool, 0, H, bands, [&](int32_t band, int32_t rowTop, int32_t rowBottom) {
        double* acc = (double*)work.p + (int64_t)band * (W + 2);
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            std::memset(acc, 0, (size_t)(W + 2) * sizeof(double));
            for (int32_t j = first[y]; j < first[y + 1]; ++j) {
                const QPOINT p = P[list[j]], q = P[(list[j] + 1) % n];
                double ax = (p.x - ox) * inv, ay = (p.y - oy) * inv, bx = (q.x - ox) * inv, by = (q.y - oy) * inv,
                       dir = 1;
                if (ay > by) std::swap(ax, bx), std::swap(ay, by), dir = -1;
                const double y0 = std::max<double>(y, ay), y1 = std::min<double>(y + 1, by);
                if (y1 <= y0) continue;
                const double dxdy = (bx - ax) / (by - ay), d = (y1 - y0) * dir;
                const double xa = std::clamp(ax + (y0 - ay) * dxdy, 0.0, (double)W);
                const double xb = std::clamp(ax + (y1 - ay) * dxdy, 0.0, (double)W);
                const double x0 = std::min(xa, xb), x1 = std::max(xa, xb), f0 = std::floor(x0), c1 = std::ceil(x1);
                const int32_t i0 = (int32_t)f0, i1 = (int32_t)c1;
                if (i1 <= i0 + 1) {  // within one pixel
                    const double mid = 0.5 * (xa + xb) - f0;
                    acc[i0] += d - d * mid;
                    acc[i0 + 1] += d * mid;
                    continue;
                }
                const double k = 1 / (x1 - x0), a0f = x0 - f0, a0 = 0.5 * k * (1 - a0f) * (1 - a0f);
                const double e1 = x1 - c1 + 1, am = 0.5 * k * e1 * e1;
                acc[i0] += d * a0;
                if (i1 == i0 + 2) {
                    acc[i0 + 1] += d * (1 - a0 - am);
                } else {
                    const double a1 = k * (1.5 - a0f);
                    acc[i0 + 1] += d * (a1 - a0);
                    for (int32_t i = i0 + 2; i < i1 - 1; ++i) acc[i] += d * k;
                    acc[i1 - 1] += d * (1 - a1 - (i1 - i0 - 3) * k - am);
                }
                acc[i1] += d * am;
            }
            uint8_t* row = m->pu8Data + (int64_t)y * m->i32Pitch;
            double run = 0;
            for (int32_t x = 0; x < W; ++x) {
                run += acc[x];
                row[x] = (uint8_t)(std::min(std::fabs(run), 1.0) * 255 + 0.5);
            }
        }
    });
    return 0;
}

namespace {

// The frame of the mask of the curves (in units of 1 / s pixel): their
// pixels' bounds and a margin of a 64th of its diagonal, 2 to 8 pixels.
QRECT CurveMaskFrame(const QFM_POINTLIST* outer, const QFM_POINTLIST* inner, int32_t s)
{
    int32_t minX = outer->pPoints[0].x / s, maxX = minX, minY = outer->pPoints[0].y / s, maxY = minY;
    for (int k = 0; k < (inner ? 2 : 1); ++k) {
        const QFM_POINTLIST* c = k == 0 ? outer : inner;
        for (int32_t i = 0; i < c->i32Count; ++i) {
            int32_t x = c->pPoints[i].x / s, y = c->pPoints[i].y / s;
            if (x < minX) minX = x;
            if (x > maxX) maxX = x;
            if (y < minY) minY = y;
            if (y > maxY) maxY = y;
        }
    }
    const int32_t right = maxX + 1, bottom = maxY + 1;
    const int64_t ddx = right - minX, ddy = bottom - minY;
    const int32_t d = (int32_t)QFM_ISqrt((uint32_t)(ddx * ddx + ddy * ddy));
    int32_t r = d > 127 ? d / 64 : 2;
    if (r > 8) r = 8;
    return QRECT{minX - r, minY - r, right + r, bottom + r};
}

// The fills of a job that have ended, counted for the tasks after them that
// wait for them all: a waiting task spins a few microseconds, then sleeps on
// the count until the last fill tells it. The count on a cache line of its own.
class alignas(64) FillsDone {
public:
    void Add()
    {
        ended_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) != 0) ended_.notify_all();
    }

    // Returns once `n` fills have ended.
    void WaitFor(int32_t n)
    {
        constexpr int32_t kSpins = 256;
        int32_t v = ended_.load(std::memory_order_acquire);
        for (int32_t k = 0; v < n && k < kSpins; ++k) {
#ifdef __SSE2__
            _mm_pause();
#endif
            v = ended_.load(std::memory_order_acquire);
        }
        if (v >= n) return;
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        while ((v = ended_.load(std::memory_order_seq_cst)) < n) ended_.wait(v, std::memory_order_acquire);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }

private:
    std::atomic<int32_t> ended_{0};
    std::atomic<int32_t> sleepers_{0};
};

// to[x] = a[x] ^ b[x] (b null: ^ 255) for the n bytes of a row, eight at a time.
void XorRow(uint8_t* to, const uint8_t* a, const uint8_t* b, int32_t n)
{
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const uint64_t v = Word8(a + x) ^ (b ? Word8(b + x) : ~0ull);
        std::memcpy(to + x, &v, 8);
    }
    for (; x < n; ++x) to[x] = (uint8_t)(a[x] ^ (b ? b[x] : 255));
}

bool SameRect(const QRECT& a, const QRECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

int32_t qfm::BuildCurveMasks(QMEM_HANDLE hMem, const QFM_POINTLIST* outer, const QFM_POINTLIST* inner, int32_t s,
                             QFM_MASK* out, QFM_MASK* whole, QTHR_POOL* pool)
{
    if (!outer || !out) return QFM_ERR_NULL;
    if (outer->i32Count < 1 || !outer->pPoints) return QFM_ERR_LIPMODE;
    if (s < 1) s = 1;
    const bool hasInner = inner && inner->i32Count > 0 && inner->pPoints;
    const QRECT R = CurveMaskFrame(outer, hasInner ? inner : nullptr, s);
    // the outer curve's own mask, from its fill here where the inner curve
    // widens the frame nowhere (else filled again in its own frame)
    const QRECT own = CurveMaskFrame(outer, nullptr, s);
    const bool ownWhole = whole && hasInner && !SameRect(own, R);
    MaskHolder T(hMem);
    QFM_FreeMask(hMem, out);
    if (whole) QFM_FreeMask(hMem, whole);
    auto fail = [&](int32_t rc) {
        QFM_FreeMask(hMem, out);
        if (whole) QFM_FreeMask(hMem, whole);
        return rc;
    };
    // The curves' fills (the inner curve's, the outer's, the outer's in its
    // own frame) take their masks and stacks here and run at once, one to a
    // runner; a fill without the memory for its stack, or whose outline
    // touches the border, is finished on this thread afterwards.
    struct Fill {
        const QFM_POINTLIST* curve;
        QFM_MASK* m;
        int32_t* stack;
        bool done;
    };
    Fill fills[3];
    int32_t count = 0;
    if (hasInner) {
        if (T.Alloc(R) != 0) return fail(QFM_ERR_NOMEM);
        fills[count++] = {inner, &T.m, nullptr, false};
    } else {
        if (T.Alloc(R) != 0) return fail(QFM_ERR_NOMEM);
        QFM_FillMask(&T.m, 255);
    }
    if (QFM_AllocMask(hMem, out, &R) != 0) return fail(QFM_ERR_NOMEM);
    fills[count++] = {outer, out, nullptr, false};
    if (ownWhole) {
        if (QFM_AllocMask(hMem, whole, &own) != 0) return fail(QFM_ERR_NOMEM);
        fills[count++] = {outer, whole, nullptr, false};
    } else if (whole && QFM_AllocMask(hMem, whole, &R) != 0) {
        return fail(QFM_ERR_NOMEM);
    }
    Buf stacks[3] = {Buf(hMem, 0), Buf(hMem, 0), Buf(hMem, 0)};
    for (int32_t k = 0; k < count; ++k) {
        const QRECT& r = fills[k].m->rcMask;
        const int64_t bytes = OutlineStackBytes(r.right - r.left, r.bottom - r.top);
        if (bytes > 0) stacks[k].p = QMem_Alloc(hMem, (int32_t)bytes);
        fills[k].stack = (int32_t*)stacks[k].p;
    }
    // whole: the outer curve's inside (its fill inverted); out: between the
    // curves (the outer fill against the inner one); in bands of rows
    const int32_t w = R.right - R.left, h = R.bottom - R.top, hOwn = own.bottom - own.top;
    auto combine = [&](int32_t band, int32_t bands) {
        for (int32_t y = (int32_t)((int64_t)h * band / bands); y < (int32_t)((int64_t)h * (band + 1) / bands); ++y) {
            uint8_t* to = out->pu8Data + (int64_t)y * out->i32Pitch;
            const uint8_t* by = T.m.pu8Data + (int64_t)y * T.m.i32Pitch;
            if (whole && !ownWhole) XorRow(whole->pu8Data + (int64_t)y * whole->i32Pitch, to, nullptr, w);
            XorRow(to, to, by, w);
        }
        if (!ownWhole) return;
        for (int32_t y = (int32_t)((int64_t)hOwn * band / bands); y < (int32_t)((int64_t)hOwn * (band + 1) / bands);
             ++y) {
            uint8_t* in = whole->pu8Data + (int64_t)y * whole->i32Pitch;
            XorRow(in, in, nullptr, own.right - own.left);
        }
    };
    // The bands that combine the masks are tasks of the fills' job, after
    // them: taken once every fill is taken, they wait for the fills to end
    // (a task waits only for tasks taken before it, so all end). Where a
    // fill is left to this thread they leave the masks as they are and run
    // after it as a job of their own.
    struct Job {
        Fill* fills;
        int32_t s, count, bands;
        decltype(combine)* rows;
        FillsDone ended;
    } job{fills, s, count, qthr::RowBandCount(pool, h, 32), &combine, {}};
    QThr_RunBands(
        pool, count + job.bands,
        [](void* arg, int32_t k) {
            Job* j = (Job*)arg;
            if (k < j->count) {
                Fill& f = j->fills[k];
                f.done = DrawAndInvertOutside(f.curve, j->s, f.m, f.stack);
                j->ended.Add();
                return;
            }
            j->ended.WaitFor(j->count);
            for (int32_t i = 0; i < j->count; ++i)
                if (!j->fills[i].done) return;
            (*j->rows)(k - j->count, j->bands);
        },
        &job);
    // (the stacks given back first: the seeds' fills take memory of their own)
    for (Buf& b : stacks)
        if (b.p) QMem_Free(hMem, b.p), b.p = nullptr;
    bool combined = true;
    for (int32_t k = 0; k < count; ++k)
        if (!fills[k].done) FillFromBorder(hMem, fills[k].m), combined = false;
    if (!combined) {
        const int32_t bands = qthr::RowBandCount(pool, h, 32);
        qthr::ForNumberedBands(pool, 0, bands, bands, [&](int32_t band, int32_t, int32_t) { combine(band, bands); });
    }
    return 0;
}

// The upper half (in `out`) and the lower half (in `lower`) joined along the
// line through the corners p[0] and p[2]; where a lid point lies across that
// line the halves are combined (or cleared) case by case.
extern "C" void QFM_JoinEyeHalves(QFM_MASK* out, const QFM_MASK* lowerHalf, const QRECT* rect, const QPOINT p[4])
{
    const QFM_MASK& lower = *lowerHalf;
    const QRECT& R = *rect;
    const QPOINT p0 = p[0], p2 = p[2];
    const bool upOk = Cross(p0, p2, p[1]) <= 0, lowOk = Cross(p0, p2, p[3]) >= 0;
    if (upOk && lowOk) {
        // Each lid on its own side: the lower half is taken where
        // (y - p2.y) (p0.x - p2.x) < (p0.y - p2.y) (x - p2.x), a run of
        // each row that reaches one end of it (the right side grows with x
        // where p0 lies below p2, and shrinks where it lies above).
        const int64_t k = (int64_t)p0.y - p2.y;
        for (int32_t y = R.top; y < R.bottom; ++y) {
            uint8_t* o = out->pu8Data + (int64_t)(y - R.top) * out->i32Pitch;
            const uint8_t* t = lower.pu8Data + (int64_t)(y - R.top) * lower.i32Pitch;
            const int64_t lhs = (int64_t)(y - p2.y) * (p0.x - p2.x);
            const auto takes = [&](int32_t x) { return lhs < k * (x - p2.x); };
            int32_t from = R.left, to = R.right;  // the run [from, to)
            if (k == 0) {
                if (!(lhs < 0)) continue;
            } else {
                // a guess at the run's edge from the quotient, then the
                // comparison itself settles it
                const double edge = (double)p2.x + (double)lhs / (double)k;
                int32_t b = edge < R.left ? R.left : (edge > R.right ? R.right : (int32_t)edge);
                if (k > 0) {
                    while (b > R.left && takes(b - 1)) --b;
                    while (b < R.right && !takes(b)) ++b;
                    from = b;
                } else {
                    while (b > R.left && !takes(b - 1)) --b;
                    while (b < R.right && takes(b)) ++b;
                    to = b;
                }
            }
            if (to > from) std::memcpy(o + (from - R.left), t + (from - R.left), (size_t)(to - from));
        }
        return;
    }
    for (int32_t y = R.top; y < R.bottom; ++y) {
        uint8_t* o = out->pu8Data + (int64_t)(y - R.top) * out->i32Pitch;
        const uint8_t* t = lower.pu8Data + (int64_t)(y - R.top) * lower.i32Pitch;
        for (int32_t x = R.left; x < R.right; ++x) {
            const int64_t lhs = (int64_t)(y - p2.y) * (p0.x - p2.x), rhs = (int64_t)(p0.y - p2.y) * (x - p2.x);
            uint8_t& ov = o[x - R.left];
            const uint8_t tv = t[x - R.left];
            if (upOk && lowOk) {
                if (lhs < rhs) ov = tv;
            } else if (upOk && !lowOk) {
                if (lhs < rhs)
                    ov = 0;
                else if (ov != 0 && tv != 0)
                    ov = (uint8_t)(255 - tv);
            } else if (!upOk && lowOk) {
                if (lhs <= rhs) {
                    if (ov == 0)
                        ov = tv;
                    else if (tv == 0)
                        ov = 0;
                    else
                        ov = (uint8_t)(255 - ov);
                } else {
                    ov = 0;
                }
            } else {
                ov = 0;
            }
        }
    }
}
