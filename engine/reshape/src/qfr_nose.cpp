// Nose highlight: a blurred polygon mask brightens the bridge of the nose
// and a second one darkens its two sides, on the luma of packed 4:2:2.
#include <cmath>
#include <cstring>

#include "reshape/internal/qfr_internal.h"

namespace {

// Lightens a strip and darkens two flanking areas by drawing 8-bit coverage masks and blending
// them into the luma bytes of the image. QFR_NoseShade takes 24 vertices from the region's point
// list, maps them into the image when o->roll is set, and has FillPolygon draw one mask for the
// strip and one shared by both sides. Blur then softens both masks, whose values become the blend
// weights, so drawing must finish before blurring and blurring before the blend.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Fills a polygon with 255 over its box clamped to [0, w] x [0, h]: the
// crossings of each row are taken in pairs, first included, second not.
void FillPolygon(uint8_t* m, int32_t pitch, int32_t w, int32_t h, const QPOINT* v, int32_t n)
{
    int32_t x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int32_t i = 1; i < n; ++i) {
        x0 = v[i].x < x0 ? v[i].x : x0;
        x1 = v[i].x > x1 ? v[i].x : x1;
        y0 = v[i].y < y0 ? v[i].y : y0;
        y1 = v[i].y > y1 ? v[i].y : y1;
    }
    x0 = Clamp(x0, 0, w);
    x1 = Clamp(x1, 0, w);
    y0 = Clamp(y0, 0, h);
    y1 = Clamp(y1, 0, h);
    int32_t xs[32];
    for (int32_t i = y0; i < y1 && i < h; ++i) {
        int32_t c = 0;
        for (int32_t k = 0; k < n; ++k) {
            const QPOINT& a = v[(k + n - 1) % n];
            const QPOINT& b = v[k];
            // One end lies strictly above row i and the other on or below it, so a vertex joining
            // two edges that both run downward counts once and a horizontal edge never counts.
            // This keeps the crossings paired and a.y - b.y nonzero in the division.
            if ((a.y < i && b.y >= i) || (b.y < i && a.y >= i))
                xs[c++] = b.x + (int32_t)((int64_t)(i - b.y) * (a.x - b.x) / (a.y - b.y));
        }
        for (int32_t s = 1; s < c; ++s)
            for (int32_t k = s; k > 0 && xs[k] < xs[k - 1]; --k) std::swap(xs[k], xs[k - 1]);
        for (int32_t s = 0; s + 1 < c; s += 2) {
            const int32_t a = Clamp(xs[s], x0, x1), b = Clamp(xs[s + 1], x0, x1);
            uint8_t* row = m + (size_t)i * pitch;
            for (int32_t x = a; x < b && x < w; ++x)
                if (row[x] < 255) row[x] = 255;
        }
    }
}

// Three passes of an r x r box mean, windows cut at the mask edges.
int32_t Blur(QMEM_HANDLE mem, uint8_t* m, int32_t pitch, int32_t w, int32_t h, int32_t r)
{
    // A mask narrower than the window keeps its hard edges, and the call still succeeds.
    if (w < r) return QFR_OK;
    QFR_Buf<uint8_t> tmp(mem);
    if (!tmp.Alloc((int64_t)pitch * h)) return QFR_NO_MEMORY;
    const int32_t half = r / 2;
    for (int pass = 0; pass < 3; ++pass) {
        // Horizontal sums into tmp, then vertical back into m, dividing once.
        QFR_Buf<int32_t> sums(mem);
        if (!sums.Alloc((int64_t)w * h)) return QFR_NO_MEMORY;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = m + (size_t)y * pitch;
            for (int32_t x = 0; x < w; ++x) {
                int32_t s = 0;
                for (int32_t k = x - half; k <= x + half; ++k)
                    if (k >= 0 && k < w) s += row[k];
                sums[(int64_t)y * w + x] = s;
            }
        }
        for (int32_t y = 0; y < h; ++y) {
            const int32_t ya = y - half < 0 ? 0 : y - half, yb = y + half >= h ? h - 1 : y + half;
            for (int32_t x = 0; x < w; ++x) {
                const int32_t xa = x - half < 0 ? 0 : x - half, xb = x + half >= w ? w - 1 : x + half;
                int64_t s = 0;
                for (int32_t k = ya; k <= yb; ++k) s += sums[(int64_t)k * w + x];
                const int64_t count = (int64_t)(xb - xa + 1) * (yb - ya + 1);
                // Reciprocal and shift both truncate, so a solid area sinks a little. A 3 x 3
                // window of 255 sums to 2295, times 8388608 / 9 = 932067 gives 254, and the next
                // two passes give 253 and 252.
                tmp[(int64_t)y * pitch + x] = (uint8_t)((s * ((1 << 23) / count)) >> 23);
            }
        }
        for (int32_t y = 0; y < h; ++y) std::memcpy(m + (size_t)y * pitch, &tmp[(int64_t)y * pitch], (size_t)w);
    }
    return QFR_OK;
}

}  // namespace

int32_t QFR_NoseShade(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QFR_REGION* r)
{
    if (in->layout != 3) return QFR_OK;
    // The blend reads and writes this one image, so an out with data must already hold the
    // picture.
    QFR_IMAGE* img = (out && out->data) ? out : in;
    QPOINT v[24];
    int32_t n = 0;
    // NoseRegion leaves the list as 6 bridge vertices, then 9 for each side, which fixes the
    // offsets 0, 6 and 15 used in the fills below. A shorter list draws nothing.
    for (const QFR_PMOVE* p = r->points; p && n < 24; p = p->next) v[n++] = QPOINT{p->x0, p->y0};
    if (n < 24) return QFR_OK;
    QRECT rect = r->rect;
    if (o->roll != 0) {
        // Vertices and rectangle into the image.
        for (auto& q : v) {
            float x, y;
            QFR_ToImage(&o->turn, (float)q.x, (float)q.y, &x, &y);
            q = QPOINT{(int32_t)std::floor(x + 0.5f), (int32_t)std::floor(y + 0.5f)};
        }
        const float ux[4] = {(float)rect.left, (float)rect.right, (float)rect.left, (float)rect.right};
        const float uy[4] = {(float)rect.top, (float)rect.top, (float)rect.bottom, (float)rect.bottom};
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (int i = 0; i < 4; ++i) {
            float x, y;
            QFR_ToImage(&o->turn, ux[i], uy[i], &x, &y);
            x0 = std::fmin(x0, x);
            y0 = std::fmin(y0, y);
            x1 = std::fmax(x1, x);
            y1 = std::fmax(y1, y);
        }
        // Rounded outward so that the upright box covers all four turned corners.
        rect = QRECT{(int32_t)std::floor(x0), (int32_t)std::floor(y0), (int32_t)std::ceil(x1), (int32_t)std::ceil(y1)};
    }
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return QFR_OK;
    const int32_t pitch = (w + 3) & ~3;
    QFR_Buf<uint8_t> m1(o->mem), m2(o->mem);
    if (!m1.Alloc((int64_t)pitch * h) || !m2.Alloc((int64_t)pitch * h)) return QFR_OK;
    std::memset(m1.p, 0, (size_t)pitch * h);
    std::memset(m2.p, 0, (size_t)pitch * h);
    // The masks start at the rectangle's corner, so this shift must follow the turn and the final
    // rect.
    for (auto& q : v) q = QPOINT{q.x - rect.left, q.y - rect.top};
    FillPolygon(m1.p, pitch, w, h, v, 6);
    FillPolygon(m2.p, pitch, w, h, v + 6, 9);
    FillPolygon(m2.p, pitch, w, h, v + 15, 9);
    // The window must be odd to be centred on its pixel: a noseWidth of 30 gives 10, then 11.
    int32_t radius = o->shade.noseWidth < 9 ? 3 : o->shade.noseWidth / 3;
    if (!(radius & 1)) ++radius;
    if (Blur(o->mem, m1.p, pitch, w, h, radius) != QFR_OK || Blur(o->mem, m2.p, pitch, w, h, radius) != QFR_OK)
        return QFR_OK;
    uint8_t hi[256], lo[256];
    // An intensity of 50 gives +40 and -30, and 25 gives +20 and -15.
    const int32_t ah = o->shade.intensity * 40 / 50, as = -(o->shade.intensity * 30 / 50);
    for (int i = 0; i < 256; ++i) {
        hi[i] = (uint8_t)Clamp(i + ah, 0, 255);
        lo[i] = (uint8_t)Clamp(i + as, 0, 255);
    }
    for (int32_t y = 0; y < h; ++y) {
        const int32_t iy = rect.top + y;
        if (iy < 0 || iy >= img->height) continue;
        uint8_t* row = img->data + (size_t)iy * img->pitch;
        const uint8_t* a = m1.p + (size_t)y * pitch;
        const uint8_t* b = m2.p + (size_t)y * pitch;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t ix = rect.left + x;
            if (ix < 0 || ix >= img->width) continue;
            uint8_t& Y = row[(size_t)ix * 2];
            // The weights add up to 255 but the shift divides by 256, so the zero test is what
            // leaves uncovered pixels unchanged: a luma of 100 with weight 0 would become 99. The
            // darkening below starts from the result of this step.
            if (a[x]) Y = (uint8_t)(((255 - a[x]) * Y + hi[Y] * a[x]) >> 8);
            if (b[x]) Y = (uint8_t)(((255 - b[x]) * Y + lo[Y] * b[x]) >> 8);
        }
    }
    return QFR_OK;
}
