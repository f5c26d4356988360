// Catch light: a small white highlight laid into both irises of a face.
//
// A one-plane shape model is turned to the slant of the eye line, cropped and
// shrunk to a square sized from the iris, and placed at a highlight position:
// the brightest spot of each iris found by a ring search, made consistent
// between the eyes, then moved to where the square covers most of the iris.
// A small natural highlight under the square is painted out from its
// surroundings before the white is blended.
// Codes: 0; QFM_ERR_NULL; QFM_ERR_NO_MODEL (no shape); QFM_ERR_MODEL_PLANE
// (shape not one 8-bit plane); QFM_ERR_CATCHLIGHT (shape without size or
// without any weight); QFM_ERR_NOMEM; any detection result.
//
// Only pixels inside the image are read or written.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qfm_iris_internal.h"

namespace {

inline int32_t RoundQ16(int64_t v)
{
    return (int32_t)((v + 32768) >> 16);
}

inline bool Inside(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < img->i32Width && y < img->i32Height;
}

inline int32_t LumaAt(const QSVL_OFFSCREEN* img, QPOINT p)
{
    return Inside(img, p.x, p.y) ? (int32_t)QFM_GetLuma(img, p.x, p.y) : 0;
}

struct MaskView {
    const QFM_IRISMASK* m;
    int32_t w, h, pitch;
    explicit MaskView(const QFM_IRISMASK* mm)
        : m(mm), w(mm->rect.right - mm->rect.left), h(mm->rect.bottom - mm->rect.top), pitch(QFM_IrisPitch(w))
    {
    }
    // Mask value at frame point (x, y); 0 outside.
    int32_t At(int32_t x, int32_t y) const
    {
        if (!QFM_IrisInRect(m->rect, x, y) || !m->pu8Mask) return 0;
        return m->pu8Mask[(int64_t)(y - m->rect.top) * pitch + (x - m->rect.left)];
    }
};

// Allocations of one call, freed on every path.
struct Scratch {
    QMEM_HANDLE h;
    void* p[8] = {};
    int n = 0;
    void* Take(int64_t bytes)
    {
        if (bytes <= 0 || bytes > 0x7FFFFFF || n >= 8) return nullptr;
        void* q = QMem_Alloc(h, (int32_t)bytes);
        if (q) p[n++] = q;
        return q;
    }
    ~Scratch()
    {
        for (int i = 0; i < n; ++i) QMem_Free(h, p[i]);
    }
};

// The shape turned by the eye-line angle (bilinear, Q16 sample points).
bool TurnShape(Scratch& s, const uint8_t* src, int32_t pitch, int32_t W, int32_t H, int32_t sn, int32_t cs,
               QFM_PLANE* out)
{
    const int64_t Wc = (int64_t)W * cs, Hs = (int64_t)H * sn, Ws = (int64_t)W * sn, Hc = (int64_t)H * cs;
    const int32_t a1 = std::abs(RoundQ16(Wc - Hs)), a2 = std::abs(RoundQ16(Wc) - (int32_t)((32768 - Hs) >> 16));
    const int32_t b1 = std::abs(RoundQ16(Hc + Ws)), b2 = std::abs(RoundQ16(Ws) - RoundQ16(Hc));
    const int32_t Wr = a1 > a2 ? a1 : a2, Hr = b1 > b2 ? b1 : b2;
    int32_t x0 = 0, y0 = 0;
    const int32_t xs[3] = {RoundQ16(Wc), (int32_t)((32768 - Hs) >> 16), RoundQ16(Wc - Hs)};
    const int32_t ys[3] = {RoundQ16(Ws), RoundQ16(Hc), RoundQ16(Ws + Hc)};
    for (int i = 0; i < 3; ++i) {
        if (xs[i] < x0) x0 = xs[i];
        if (ys[i] < y0) y0 = ys[i];
    }
    if (Wr <= 0 || Hr <= 0) return false;
    out->i32Width = Wr;
    out->i32Height = Hr;
    out->i32Pitch = QFM_IrisPitch(Wr);
    out->pu8Data = (uint8_t*)s.Take((int64_t)out->i32Pitch * Hr);
    if (!out->pu8Data) return false;
    std::memset(out->pu8Data, 0, (size_t)out->i32Pitch * Hr);
    for (int32_t Y = 0; Y < Hr; ++Y)
        for (int32_t X = 0; X < Wr; ++X) {
            const int64_t u = x0 + X, v = y0 + Y;
            const int64_t sx = cs * u + sn * v, sy = cs * v - sn * u;
            if (sx < 0 || sy < 0 || (sx >> 16) >= W - 2 || (sy >> 16) >= H - 2) continue;
            const int32_t ix = (int32_t)(sx >> 16), iy = (int32_t)(sy >> 16);
            const int32_t fx = (int32_t)((sx >> 8) & 255), fy = (int32_t)((sy >> 8) & 255);
            auto p = [&](int32_t x, int32_t y) { return (int32_t)src[(int64_t)y * pitch + x]; };
            const int64_t top = (int64_t)p(ix, iy) * (256 - fx) + (int64_t)p(ix + 1, iy) * fx;
            const int64_t bot = (int64_t)p(ix, iy + 1) * (256 - fx) + (int64_t)p(ix + 1, iy + 1) * fx;
            out->pu8Data[(int64_t)Y * out->i32Pitch + X] = (uint8_t)((((256 - fy) * top + fy * bot) >> 16) & 0xFF);
        }
    return true;
}

// Sideways, then down and up together: moves each position to where the
// square's window covers most of the filled iris.
void RefinePositions(const QFM_PLANE Q[2], const QFM_IRISMASK masks[2], int32_t S, int64_t T, int32_t P[4])
{
    auto cnt = [&](int i, int32_t x, int32_t y) {
        return QFM_CountIrisWindow(Q[i].pu8Data, &masks[i].rect, x, y, S, S);
    };
    int64_t best[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const int32_t x = P[2 * i], y = P[2 * i + 1];
        const QRECT& r = masks[i].rect;
        const int32_t w = r.right - r.left;
        for (int dir = 1; dir >= -1; dir -= 2)
            for (int32_t xx = x; dir > 0 ? xx - r.left < w : xx >= r.left; xx += dir) {
                const int32_t n = cnt(i, xx, y);
                if (n == 0) break;
                if (n > best[i]) {
                    best[i] = n;
                    P[2 * i] = xx;
                }
                if (8 * (int64_t)n >= T) break;
            }
    }
    const int32_t x1 = P[0], y1 = P[1], x2 = P[2], y2 = P[3];
    const QRECT &r1 = masks[0].rect, &r2 = masks[1].rect;
    const int32_t h1 = r1.bottom - r1.top, h2 = r2.bottom - r2.top;
    int64_t bestBoth = best[0] + best[1];
    bool done = false;
    for (int32_t k = 0; y1 + k - r1.top < h1 && y2 + k - r2.top < h2; ++k) {
        const int32_t c1 = cnt(0, x1, y1 + k);
        if (c1 == 0) break;
        const int64_t c = c1 + cnt(1, x2, y2 + k);
        if (c > bestBoth) {
            bestBoth = c;
            P[1] = y1 + k;
            P[3] = y2 + k;
        }
        if (4 * c >= T) {
            done = true;
            break;
        }
    }
    if (!done)
        for (int32_t k = 0; y1 - k - r1.top >= 0 && y2 - k - r2.top >= 0; ++k) {
            const int32_t c1 = cnt(0, x1, y1 - k);
            if (c1 == 0) break;
            const int64_t c = c1 + cnt(1, x2, y2 - k);
            if (c > bestBoth) {
                bestBoth = c;
                P[1] = y1 - k;
                P[3] = y2 - k;
            }
            if (8 * c >= T) break;
        }
}

// Copies of the masks with their iris filled row by row, for window counts.
int32_t FilledMasks(Scratch& s, const QFM_IRISMASK masks[2], QFM_PLANE Q[2])
{
    for (int i = 0; i < 2; ++i) {
        const MaskView v(&masks[i]);
        Q[i].i32Width = v.w;
        Q[i].i32Height = v.h;
        Q[i].i32Pitch = v.pitch;
        Q[i].pu8Data = (uint8_t*)s.Take((int64_t)v.pitch * v.h);
        if (!Q[i].pu8Data) return QFM_ERR_NOMEM;
        std::memcpy(Q[i].pu8Data, masks[i].pu8Mask, (size_t)v.pitch * v.h);
        QFM_DrawRegionHull(&Q[i], QFM_IsGreater, 80, 255);
        for (int32_t y = 0; y < v.h; ++y) {
            uint8_t* row = Q[i].pu8Data + (int64_t)y * v.pitch;
            int32_t a = -1, b = -1;
            for (int32_t x = 0; x < v.w; ++x)
                if (row[x] >= 81) {
                    if (a < 0) a = x;
                    b = x;
                }
            if (a >= 0) std::memset(row + a, 255, (size_t)(b - a + 1));
        }
    }
    return 0;
}

// Brings a plane of the unscaled frame into image pixels (flag 1: upright and
// centred in its turned box; flag 0: resampled point by point).
int32_t PlaneFromFrame(QMEM_HANDLE hMem, QFM_MASK* out, const QFM_MASK* M, int32_t sn, int32_t cs, int32_t flag)
{
    const QFM_IRISGEOMETRY G1 = {sn, cs, 65536, 65536};
    QRECT r = QFM_IrisFrameBoxToImage(&M->rcMask, &G1);
    if (((r.left + 1) & ~1) >= (r.right & ~1)) {
        r.left &= ~1;
        r.right = (r.right + 1) & ~1;
    }
    if (((r.top + 1) & ~1) >= (r.bottom & ~1)) {
        r.top &= ~1;
        r.bottom = (r.bottom + 1) & ~1;
    }
    if (QFM_AllocMask(hMem, out, &r) != 0) return QFM_ERR_NOMEM;
    QFM_FillMask(out, 0);
    const int32_t mw = M->rcMask.right - M->rcMask.left, mh = M->rcMask.bottom - M->rcMask.top;
    if (flag) {
        const int32_t l = (r.left + r.right) / 2 - mw / 2, t = (r.top + r.bottom) / 2 - mh / 2;
        const QRECT placed = {l, t, l + mw, t + mh};
        QRECT in;
        QFM_IntersectRect(&in, &placed, &r);
        if (!QFM_IrisRectEmpty(in))
            QFM_CopyRows(out->pu8Data + (int64_t)(in.top - r.top) * out->i32Pitch + (in.left - r.left), out->i32Pitch,
                         M->pu8Data + (int64_t)(in.top - t) * M->i32Pitch + (in.left - l), M->i32Pitch,
                         in.right - in.left, in.bottom - in.top);
        return 0;
    }
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const QPOINT p = QFM_ToIrisFrame(x, y, &G1);
            if (QFM_IrisInRect(M->rcMask, p.x, p.y))
                out->pu8Data[(int64_t)(y - r.top) * out->i32Pitch + (x - r.left)] =
                    M->pu8Data[(int64_t)(p.y - M->rcMask.top) * M->i32Pitch + (p.x - M->rcMask.left)];
        }
    return 0;
}

void InterpolateRow(QSVL_OFFSCREEN* img, int32_t y, int32_t first, int32_t last)
{
    if (y < 0 || y >= img->i32Height) return;
    const int32_t a = first - 1 > 0 ? first - 1 : 0, b = last + 1 < img->i32Width - 1 ? last + 1 : img->i32Width - 1;
    if (a >= b) return;
    const uint32_t A = QFM_GetPixel(img, a, y), B = QFM_GetPixel(img, b, y);
    const int32_t n = b - a;
    for (int32_t i = a + 1; i < b; ++i) {
        uint32_t out = 0;
        for (int sh = 0; sh <= 16; sh += 8)
            out |= (uint32_t)(((int32_t)((A >> sh) & 0xFF) * (b - i) + (int32_t)((B >> sh) & 0xFF) * (i - a)) / n)
                   << sh;
        QFM_SetPixel(img, i, y, out);
    }
}

void InterpolateColumn(QSVL_OFFSCREEN* img, int32_t x, int32_t first, int32_t last)
{
    if (x < 0 || x >= img->i32Width) return;
    const int32_t a = first - 1 > 0 ? first - 1 : 0, b = last + 1 < img->i32Height - 1 ? last + 1 : img->i32Height - 1;
    if (a >= b) return;
    const uint32_t A = QFM_GetPixel(img, x, a), B = QFM_GetPixel(img, x, b);
    const int32_t n = b - a;
    for (int32_t i = a + 1; i < b; ++i) {
        const uint32_t cur = QFM_GetPixel(img, x, i);
        uint32_t out = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
            const int32_t ramp = ((int32_t)((A >> sh) & 0xFF) * (b - i) + (int32_t)((B >> sh) & 0xFF) * (i - a)) / n;
            out |= (uint32_t)((ramp + (int32_t)((cur >> sh) & 0xFF) + 1) >> 1) << sh;
        }
        QFM_SetPixel(img, x, i, out);
    }
}

// Paints the marked pixels of R out from their row and column neighbours.
void PaintOut(QSVL_OFFSCREEN* img, const QFM_MASK& R, const QFM_IRISGEOMETRY* g)
{
    const QRECT& rr = R.rcMask;
    const int32_t X0 = RoundQ16((int64_t)rr.left * g->i32InvScale), Y0 = RoundQ16((int64_t)rr.top * g->i32InvScale);
    const int32_t X1 = RoundQ16((int64_t)rr.right * g->i32InvScale), Y1 = RoundQ16((int64_t)rr.bottom * g->i32InvScale);
    if (!(Y0 < Y1 && X0 < X1)) return;
    const int32_t rw = rr.right - rr.left, rh = rr.bottom - rr.top;
    auto col = [&](int32_t m) { return RoundQ16((int64_t)m * g->i32Scale); };
    auto marked = [&](int32_t m, int32_t j) {
        const int32_t c = col(m), r = col(j);
        return c >= 0 && r >= 0 && c < rw && r < rh && R.pu8Data[(int64_t)r * R.i32Pitch + c] != 0;
    };
    for (int32_t j = 0; j < Y1 - Y0; ++j) {
        if (col(j) < 0 || col(j) >= rh) continue;
        int32_t first = -1;
        for (int32_t m = 0; m < X1 - X0; ++m) {
            if (col(m) < 0 || col(m) >= rw) continue;
            if (marked(m, j)) {
                if (first < 0) first = X0 + m;
            } else if (first >= 0) {
                InterpolateRow(img, Y0 + j, first, X0 + m - 1);
                first = -1;
            }
        }
        if (first >= 0) InterpolateRow(img, Y0 + j, first, X1 - 1);
    }
    for (int32_t m = 0; m < X1 - X0; ++m) {
        if (col(m) < 0 || col(m) >= rw) continue;
        int32_t first = -1;
        for (int32_t j = 0; j < Y1 - Y0; ++j) {
            if (col(j) < 0 || col(j) >= rh) continue;
            if (marked(m, j)) {
                if (first < 0) first = Y0 + j;
            } else if (first >= 0) {
                InterpolateColumn(img, X0 + m, first, Y0 + j - 1);
                first = -1;
            }
        }
        if (first >= 0) InterpolateColumn(img, X0 + m, first, Y1 - 1);
    }
}

// Marks the bright pixels connected to p (4-connected, explicit stacks).
int64_t FillHighlight(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* img, const QFM_IRISMASK& mask, QFM_PLANE& V, QPOINT p,
                      const QFM_IRISGEOMETRY* g)
{
    const MaskView mv(&mask);
    const int32_t cap = mv.w * mv.h;
    uint32_t* sm = (uint32_t*)QMem_Alloc(hMem, cap * 4);
    QPOINT* si = (QPOINT*)QMem_Alloc(hMem, cap * (int32_t)sizeof(QPOINT));
    if (!sm || !si) {
        if (sm) QMem_Free(hMem, sm);
        if (si) QMem_Free(hMem, si);
        return 0;
    }
    int64_t count = 0;
    int32_t top = 0;
    auto push = [&](int32_t lx, int32_t ly) {
        sm[top] = (uint32_t)(lx & 0xFFFF) | (uint32_t)ly << 16;
        si[top] = QFM_FromIrisFrame(mask.rect.left + lx, mask.rect.top + ly, g);
        ++top;
    };
    push(p.x - mask.rect.left, p.y - mask.rect.top);
    while (top > 0) {
        --top;
        const int32_t lx = (int32_t)(sm[top] & 0xFFFF), ly = (int32_t)(sm[top] >> 16);
        const QPOINT ip = si[top];
        uint8_t& v = V.pu8Data[(int64_t)ly * V.i32Pitch + lx];
        if (v == 255) continue;
        v = 255;
        ++count;
        const int32_t t = LumaAt(img, ip);
        if (top >= cap - 4) continue;
        const int32_t nx[4] = {lx - 1, lx + 1, lx, lx}, ny[4] = {ly, ly, ly - 1, ly + 1};
        for (int d = 0; d < 4; ++d) {
            if (nx[d] < 0 || ny[d] < 0 || nx[d] >= mv.w || ny[d] >= mv.h) continue;
            if (V.pu8Data[(int64_t)ny[d] * V.i32Pitch + nx[d]] == 255) continue;
            if (mask.pu8Mask[(int64_t)ny[d] * mv.pitch + nx[d]] == 0) continue;
            const int32_t n = LumaAt(img, QFM_FromIrisFrame(mask.rect.left + nx[d], mask.rect.top + ny[d], g));
            if (t - n < 10 && n > 120) push(nx[d], ny[d]);
        }
    }
    QMem_Free(hMem, sm);
    QMem_Free(hMem, si);
    return count;
}

int32_t DrawEye(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img, const QFM_IRISMASK& mask, const QFM_IRISGEOMETRY* g,
                const QFM_PLANE& square, QPOINT P, int32_t weight)
{
    const int32_t Wc = square.i32Width;
    QFM_MASK sq = {square.pu8Data, square.i32Pitch, {}};
    sq.rcMask.left = RoundQ16((int64_t)P.x * g->i32InvScale) - Wc / 2;
    sq.rcMask.top = RoundQ16((int64_t)P.y * g->i32InvScale) - Wc / 2;
    sq.rcMask.right = sq.rcMask.left + Wc;
    sq.rcMask.bottom = sq.rcMask.top + Wc;
    QFM_MASK C = {};
    if (PlaneFromFrame(hMem, &C, &sq, g->i32Sin, g->i32Cos, 1) != 0) return QFM_ERR_NOMEM;
    const MaskView mv(&mask);
    QFM_PLANE V;
    if (QFM_AllocPlane(hMem, &V, mv.w, mv.h) != 0) {
        QFM_FreeMask(hMem, &C);
        return QFM_ERR_NOMEM;
    }
    QFM_FillPlane(&V, 0);
    int64_t total = 0;
    for (int32_t Y = C.rcMask.top; Y < C.rcMask.bottom; ++Y)
        for (int32_t X = C.rcMask.left; X < C.rcMask.right; ++X) {
            const QPOINT p = QFM_ToIrisFrame(X, Y, g);
            if (!QFM_IrisInRect(mask.rect, p.x, p.y) || mv.At(p.x, p.y) == 0) continue;
            if (V.pu8Data[(int64_t)(p.y - mask.rect.top) * V.i32Pitch + (p.x - mask.rect.left)] != 0) continue;
            if (LumaAt(img, QPOINT{X, Y}) <= 120) continue;
            total += FillHighlight(hMem, img, mask, V, p, g);
        }
    int32_t rc = 0;
    if (32 * total <= (int64_t)mv.w * mv.h) {
        QFM_PLANE D;
        const int32_t radius = (mv.w > mv.h ? mv.w : mv.h) / 16;
        if (QFM_AllocPlane(hMem, &D, mv.w, mv.h) != 0)
            rc = QFM_ERR_NOMEM;
        else {
            rc = QFM_CopyDilatePlane(hMem, &V, &D, radius);
            QFM_MASK src = {D.pu8Data, D.i32Pitch, mask.rect};
            QFM_MASK R = {};
            if (rc == 0) rc = PlaneFromFrame(hMem, &R, &src, g->i32Sin, g->i32Cos, 0);
            if (rc == 0) {
                PaintOut(img, R, g);
                QFM_FreeMask(hMem, &R);
            }
            QFM_FreePlane(hMem, &D.pu8Data);
        }
    }
    QFM_FreePlane(hMem, &V.pu8Data);
    // The blend itself keeps to the pixels inside the image.
    if (rc == 0) QFM_BlendColorThroughMask(img, &C, 0xFFFFFF, weight, 0);
    QFM_FreeMask(hMem, &C);
    return rc;
}

}  // namespace

extern "C" {

int32_t QFM_CountIrisWindow(const uint8_t* px, const QRECT* rect, int32_t x, int32_t y, int32_t sw, int32_t sh)
{
    if (!px || !rect) return 0;
    const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top, pitch = QFM_IrisPitch(w);
    int32_t x0 = x - rect->left - sw / 2, x1 = x - rect->left + (sw + 1) / 2;
    int32_t y0 = y - rect->top - sh / 2, y1 = y - rect->top + (sh + 1) / 2;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > w) x1 = w;
    if (y1 > h) y1 = h;
    int32_t n = 0;
    for (int32_t j = y0; j < y1; ++j)
        for (int32_t i = x0; i < x1; ++i) n += px[(int64_t)j * pitch + i] > 80;
    return n;
}

QPOINT QFM_FindIrisHighlight(const QSVL_OFFSCREEN* img, const QFM_IRISMASK* mask, const QFM_IRISGEOMETRY* g)
{
    QPOINT best = {0, 0};
    if (!img || !mask || !g || !mask->pu8Mask) return best;
    const MaskView mv(mask);
    const int32_t cx = (mask->rect.left + mask->rect.right) / 2, cy = (mask->rect.top + mask->rect.bottom) / 2;
    const int32_t m = (mv.w / 2 < mv.h / 2 ? mv.w / 2 : mv.h / 2);
    if (m < 1) return best;
    int32_t bestLuma = 120;
    auto visit = [&](int32_t x, int32_t y) {
        if (mv.At(x, y) < 80) return;
        const int32_t l = LumaAt(img, QFM_FromIrisFrame(x, y, g));
        if (l > bestLuma) {
            bestLuma = l;
            best = QPOINT{x, y};
        }
    };
    for (int32_t i = 0; i < m; ++i) {
        const int32_t last = cy + i < cy + m / 4 ? cy + i : cy + m / 4;
        for (int32_t y = cy - i; y <= last; ++y) {
            if (y == cy - i || y == cy + i)
                for (int32_t x = cx - i; x <= cx + i; ++x) visit(x, y);
            else {
                visit(cx - i, y);
                visit(cx + i, y);
            }
        }
    }
    return best;
}

void QFM_AlignCatchLightPositions(const QFM_IRISMASK masks[2], int32_t P[4])
{
    QPOINT c[2], o[2];
    int64_t n[2];
    int32_t w[2], h[2];
    for (int i = 0; i < 2; ++i) {
        const QRECT& r = masks[i].rect;
        c[i] = QPOINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        o[i] = QPOINT{P[2 * i] - c[i].x, P[2 * i + 1] - c[i].y};
        n[i] = (int64_t)o[i].x * o[i].x + (int64_t)o[i].y * o[i].y;
        w[i] = r.right - r.left;
        h[i] = r.bottom - r.top;
    }
    const int64_t b = w[0] > w[1] ? w[0] : w[1];
    const int nearEye = n[1] < n[0] ? 1 : 0, farEye = 1 - nearEye;
    if (8 * b * b < 64 * n[nearEye]) {
        for (int i = 0; i < 2; ++i) {
            P[2 * i] = masks[i].rect.left + (6 * w[i]) / 16;
            P[2 * i + 1] = masks[i].rect.top + h[i] / 2;
        }
    } else if (b * b < 2 * n[farEye]) {
        P[2 * farEye] = c[farEye].x + o[nearEye].x;
        P[2 * farEye + 1] = c[farEye].y + o[nearEye].y;
    } else {
        if (8 * b < 128 * (int64_t)std::abs(o[0].y - o[1].y)) P[2 * farEye + 1] = c[farEye].y + o[nearEye].y;
        if (8 * b < 16 * (int64_t)std::abs(o[0].x - o[1].x)) P[2 * farEye] = c[farEye].x + o[nearEye].x;
    }
}

int32_t QFM_DrawCatchLights(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img, QFM_IRISMASK* masks, const QFM_IRISGEOMETRY* g,
                            const int32_t* positions, const QFM_MODEL* shape, int32_t a)
{
    if (a == 0) return 0;
    if (!masks || !img || !g) return QFM_ERR_NULL;
    const int32_t surround = QFM_IrisSurroundLuma(img, masks, g);
    if (!shape || shape->u32Format == 0) return QFM_ERR_NO_MODEL;
    if (shape->u32Format != QFM_FMT_GRAY) return QFM_ERR_MODEL_PLANE;
    const int32_t W = shape->i32Width, H = shape->i32Height;
    if (W <= 0 || H <= 0 || !shape->ppu8Plane[0] || shape->pi32Pitch[0] < W) return QFM_ERR_CATCHLIGHT;
    if (!masks[0].pu8Mask || !masks[1].pu8Mask) return QFM_ERR_NULL;
    Scratch s{hMem};
    uint8_t* copy = (uint8_t*)s.Take((int64_t)H * shape->pi32Pitch[0]);
    if (!copy) return QFM_ERR_NOMEM;
    std::memcpy(copy, shape->ppu8Plane[0], (size_t)H * shape->pi32Pitch[0]);
    QFM_PLANE turned;
    if (!TurnShape(s, copy, shape->pi32Pitch[0], W, H, g->i32Sin, g->i32Cos, &turned)) return QFM_ERR_NOMEM;
    QRECT E;
    QFM_GetPlaneExtent(&E, &turned, 0);
    // A shape whose turned copy holds no weight has nothing to draw.
    if (QFM_IrisRectEmpty(E)) return QFM_ERR_CATCHLIGHT;
    const int32_t w1 = RoundQ16((int64_t)(masks[0].rect.right - masks[0].rect.left) * g->i32InvScale);
    const int32_t w2 = RoundQ16((int64_t)(masks[1].rect.right - masks[1].rect.left) * g->i32InvScale);
    const int32_t D = w1 > w2 ? w1 : w2;
    int32_t Wc = E.right - E.left;
    while (Wc > 0 && 32 * Wc > 7 * D) --Wc;
    if (Wc < 1) return 0;  // irises too small for a catch light

    int32_t P[4];
    if (positions)
        std::memcpy(P, positions, sizeof P);
    else {
        const QPOINT p1 = QFM_FindIrisHighlight(img, &masks[0], g), p2 = QFM_FindIrisHighlight(img, &masks[1], g);
        P[0] = p1.x;
        P[1] = p1.y;
        P[2] = p2.x;
        P[3] = p2.y;
        QFM_AlignCatchLightPositions(masks, P);
    }
    QFM_PLANE Q[2];
    if (FilledMasks(s, masks, Q) != 0) return QFM_ERR_NOMEM;
    const int32_t S = RoundQ16((int64_t)Wc * g->i32Scale);
    const int64_t T = ((((int64_t)Wc * g->i32Scale + 32768) >> 13) & ~7ll) * S;
    RefinePositions(Q, masks, S, T, P);
    if (!(QFM_CountIrisWindow(Q[0].pu8Data, &masks[0].rect, P[0], P[1], S, S) > 0 &&
          QFM_CountIrisWindow(Q[1].pu8Data, &masks[1].rect, P[2], P[3], S, S) > 0))
        for (int i = 0; i < 2; ++i) {
            QFM_ReplacePlaneValues(&Q[i], QFM_IsLess, 80, nullptr, 0);
            QRECT r;
            QFM_GetPlaneExtent(&r, &Q[i], 0);
            P[2 * i] = masks[i].rect.left + (r.left + r.right) / 2;
            P[2 * i + 1] = masks[i].rect.top + (r.top + r.bottom) / 2;
        }

    QFM_PLANE square;
    if (QFM_AllocPlane(hMem, &square, Wc, Wc) != 0) return QFM_ERR_NOMEM;
    // Mode 1 does not enlarge: a crop less tall than the square is scaled to it.
    QFM_FillPlane(&square, 0);
    const int32_t eh = E.bottom - E.top;
    const uint8_t* cropped = turned.pu8Data + (int64_t)E.top * turned.i32Pitch + E.left;
    QFM_ResizePlane(cropped, turned.i32Pitch, E.right - E.left, eh, square.pu8Data, square.i32Pitch, Wc, Wc,
                    eh >= Wc ? 1 : 0);
    const int32_t k = (a + surround) / 2, weight = (256 * k) / 100;
    int32_t rc = 0;
    for (int i = 0; i < 2 && rc == 0; ++i)
        rc = DrawEye(hMem, img, masks[i], g, square, QPOINT{P[2 * i], P[2 * i + 1]}, weight);
    QFM_FreePlane(hMem, &square.pu8Data);
    return rc;
}

int32_t QFM_SetLightIntensity(QFM_ENGINE* e, int32_t level)
{
    if (!e) return QFM_ERR_NULL;
    e->catchLevel = level;
    return 0;
}

int32_t QFM_SetLightShape(QFM_ENGINE* e, const QFM_MODEL* model)
{
    if (!e) return QFM_ERR_NULL;
    if (!model) return QFM_ERR_NULL;
    const int32_t rc = QFM_CheckModelRecord(model, -1);
    if (rc != 0) return rc;
    QFM_MODEL m = *model;
    m.u32Format = QFM_MapFormatCode(model->u32Format);
    e->models[QFM_KIND_CATCHLIGHT] = m;
    return 0;
}

int32_t QFM_CatchLight(QFM_ENGINE* e, const QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (e->catchLevel < 1) return 0;
    const int32_t rc = QFM_EnsureIrisMasks(e, nullptr, nullptr);
    if (rc != 0) return rc;
    QSVL_OFFSCREEN img;
    QFM_MapImageFormat(&img, image);
    const QFM_MODEL shape = e->models[QFM_KIND_CATCHLIGHT];
    const int32_t L = e->catchLevel > 100 ? 100 : e->catchLevel;
    return QFM_DrawCatchLights(e->hMem, &img, e->irisMasks, &e->irisGeometry, e->catchPositions, &shape, 2 * L);
}

}  // extern "C"
