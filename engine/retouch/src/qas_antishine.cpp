// Shine removal: per face, skin brighter than the face's bright-skin mean is
// a highlight candidate; large candidate areas are split into their brighter
// cores; compact highlights enclosed by skin and brighter than their border
// have their low-frequency luma pulled toward the reference brightness,
// their chroma replaced by a ramp between the skin on either side and their
// fine detail bounded, on a pyramid of the highlight's window.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "foundation/internal/qthr_bands.h"
#include "retouch/internal/qas_antishine.h"

namespace {

// Mask pixels a band of the face mask's passes takes at least.
constexpr int32_t kMaskBandPixels = 8192;

inline uint8_t& At(QIMG_MASK* m, int32_t x, int32_t y)
{
    return m->data[(intptr_t)y * m->stride + x];
}

uint8_t NextLabelFn(uint8_t pixel, uint8_t)
{
    return (uint8_t)(pixel + 1);
}

// Clears the mask pixels (absolute mask coordinates) of rows top .. bottom
// - 1 whose centre lies inside the polygon or within one pixel of it: each
// row from the polygon alone, so that bands of rows can clear at once.
void ClearPolygon(QIMG_MASK* m, const QPOINT* p, int32_t n, int32_t top, int32_t bottom)
{
    int32_t l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
    for (int32_t i = 1; i < n; ++i) {
        l = p[i].x < l ? p[i].x : l;
        r = p[i].x > r ? p[i].x : r;
        t = p[i].y < t ? p[i].y : t;
        b = p[i].y > b ? p[i].y : b;
    }
    auto inside = [&](double x, double y) {
        bool in = false;
        for (int32_t i = 0, j = n - 1; i < n; j = i++)
            if ((p[i].y > y) != (p[j].y > y) &&
                x < (double)(p[j].x - p[i].x) * (y - p[i].y) / (double)(p[j].y - p[i].y) + p[i].x)
                in = !in;
        return in;
    };
    for (int32_t y = t - 1 > top ? t - 1 : top; y <= b + 1 && y < bottom; ++y)
        for (int32_t x = l - 1; x <= r + 1; ++x) {
            if (x < 0 || y < 0 || x >= m->width || y >= m->height) continue;
            bool hit = false;
            for (int32_t dy = -1; dy <= 1 && !hit; ++dy)
                for (int32_t dx = -1; dx <= 1 && !hit; ++dx) hit = inside(x + dx + 0.5, y + dy + 0.5);
            if (hit) At(m, x, y) = 0;
        }
}

// out (the mask box's size, window coordinates) for rows top .. bottom - 1
// of the mask box: 1 where a pixel of `value` is brighter, by 6 levels and a
// twentieth, than the skin (`skin` or `value`) at seven or more of the eight
// points r pixels away, else 0.
void StandOutRows(const QAS_LUMA luma, const QIMG_MASK mask, int32_t r, int32_t skin, int32_t value, uint8_t* out,
                  int32_t top, int32_t bottom)
{
    const QRECT b = mask.box;
    const int32_t w = b.right - b.left, h = b.bottom - b.top, rd = r * 7 / 10;
    const int32_t dx[8] = {r, -r, 0, 0, rd, rd, -rd, -rd}, dy[8] = {0, 0, r, -r, rd, -rd, rd, -rd};
    const uint8_t* m0 = mask.data + (intptr_t)b.top * mask.stride + b.left;
    const uint8_t* l0 = luma.data + (intptr_t)(b.top - luma.y0) * luma.pitch + b.left - luma.x0;
    const intptr_t ms = mask.stride, ls = luma.pitch;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = 0; x < w; ++x) {
            out[y * w + x] = 0;
            if (m0[y * ms + x] != value) continue;
            const int32_t l = l0[y * ls + x];
            int32_t darker = 0;
            for (int k = 0; k < 8; ++k) {
                const int32_t u = x + dx[k], v = y + dy[k];
                if (u < 0 || v < 0 || u >= w || v >= h) continue;
                const int32_t m = m0[v * ms + u];
                if (m != skin && m != value) continue;
                const int32_t t = l0[v * ls + u];
                darker += l > t + 6 + t / 20;
            }
            out[y * w + x] = darker >= 7 ? 1 : 0;
        }
}

// A lit cheek or the bright side of a forehead is brighter than the face's
// mean but no shine: shine stands out of the skin all around it. A candidate
// area (mask `value`) stays one only where at least a fiftieth of its pixels
// (two at least) are brighter, by 6 levels and a twentieth, than the skin
// (`skin` or `value`) at seven or more of the eight points a sixteenth of the
// face window's width away (the same share of the face at any photo size);
// the lit side of a face has skin as bright or none beside it. Areas that do
// not stand out go back to `skin`. False when there is no memory.
bool KeepShineThatStandsOut(QMEM_HANDLE mem, const QAS_LUMA* luma, QIMG_MASK* mask, int32_t skin, int32_t value,
                            QTHR_POOL* pool)
{
    const QRECT b = mask->box;
    const int32_t w = b.right - b.left, h = b.bottom - b.top;
    if (w < 1 || h < 1) return true;
    int32_t* todo = (int32_t*)QMem_Alloc(mem, (int32_t)((int64_t)w * h * 4));
    uint8_t* out = (uint8_t*)QMem_Alloc(mem, w * h);
    if (!todo || !out) {
        QMem_Free(mem, todo);
        QMem_Free(mem, out);
        return false;
    }
    const int32_t r = w / 8 > 2 ? w / 8 : 2;
    // out: 1 for a candidate pixel that stands out, 2 once visited (each
    // pixel's first from the mask and luma alone: bands of rows at once)
    qthr::ForRowBands(pool, 0, h, qthr::MinRowsFor(w, kMaskBandPixels), [&](int32_t top, int32_t bottom) {
        StandOutRows(*luma, *mask, r, skin, value, out, top, bottom);
    });
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (At(mask, b.left + x, b.top + y) != value || out[y * w + x] >= 2) continue;
            int32_t top = 0, first = 0, bright = out[y * w + x];
            todo[top++] = y * w + x;
            out[y * w + x] = 2;
            while (first < top) {  // breadth first: todo keeps the area's pixels
                const int32_t i = todo[first++], cx = i % w, cy = i / w;
                const int32_t nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                    const int32_t j = ny[k] * w + nx[k];
                    if (out[j] >= 2 || At(mask, b.left + nx[k], b.top + ny[k]) != value) continue;
                    bright += out[j];
                    out[j] = 2;
                    todo[top++] = j;
                }
            }
            if (bright >= 2 && bright * 50 >= top) continue;
            for (int32_t k = 0; k < top; ++k) At(mask, b.left + todo[k] % w, b.top + todo[k] / w) = (uint8_t)skin;
        }
    QMem_Free(mem, todo);
    QMem_Free(mem, out);
    return true;
}

int32_t Log2(int32_t v)
{
    int32_t s = 0;
    while ((1 << (s + 1)) <= v) ++s;
    return s;
}

}  // namespace

extern "C" {

int32_t QAS_NextLabel(int32_t v)
{
    return v + 1;
}

int32_t QAS_BinarizeMask(QIMG_MASK* mask, int32_t value)
{
    int32_t n = 0;
    const QRECT b = mask->box;
    for (int32_t y = b.top; y < b.bottom; ++y)
        for (int32_t x = b.left; x < b.right; ++x) {
            uint8_t& v = At(mask, x, y);
            v = v < value ? 0 : (uint8_t)value;
            n += v == value;
        }
    return n;
}

int32_t QAS_MeanBrightLuma(const QAS_LUMA* luma, const QIMG_MASK* mask, int32_t value)
{
    int64_t sum = 0, n = 0;
    const QRECT b = mask->box;
    for (int32_t y = b.top; y < b.bottom; ++y)
        for (int32_t x = b.left; x < b.right; ++x) {
            if (mask->data[(intptr_t)y * mask->stride + x] != value) continue;
            const int32_t l = luma->data[(intptr_t)(y - luma->y0) * luma->pitch + x - luma->x0];
            if (l > 100) {
                sum += l;
                ++n;
            }
        }
    return n ? (int32_t)(sum / n) : 0;
}

void QAS_MarkBrighter(const QAS_LUMA* luma, QIMG_MASK* mask, int32_t value, int32_t newValue, int32_t threshold)
{
    const QRECT b = mask->box;
    for (int32_t y = b.top; y < b.bottom; ++y)
        for (int32_t x = b.left; x < b.right; ++x) {
            uint8_t& v = At(mask, x, y);
            if (v == value && luma->data[(intptr_t)(y - luma->y0) * luma->pitch + x - luma->x0] > threshold)
                v = (uint8_t)newValue;
        }
}

int32_t QAS_AddBrightHoles(QMEM_HANDLE mem, QIMG_MASK* mask, const QAS_LUMA* luma, int32_t value, int32_t threshold)
{
    const QRECT b = mask->box;
    const int32_t w = b.right - b.left, h = b.bottom - b.top;
    if (w < 1 || h < 1) return QFS_OK;
    int16_t* labels = (int16_t*)QMem_Alloc(mem, w * h * 2);
    QIMG_REGIONITEM* items = (QIMG_REGIONITEM*)QMem_Alloc(mem, QIMG_REGION_MAXITEMS * (int32_t)sizeof(QIMG_REGIONITEM));
    if (!labels || !items) {
        QMem_Free(mem, labels);
        QMem_Free(mem, items);
        return QFS_ERR_NOMEM;
    }
    QImg_LabelRegions(mask->data + (intptr_t)b.top * mask->stride + b.left, w, h, mask->stride, nullptr, 0, labels,
                      items, QIMG_REGION_MAXITEMS);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t l = labels[y * w + x];
            if (l <= 0 || (items[l - 1].parent & QIMG_REGION_BORDER)) continue;
            if (luma->data[(intptr_t)(b.top + y - luma->y0) * luma->pitch + b.left + x - luma->x0] > threshold)
                At(mask, b.left + x, b.top + y) = (uint8_t)value;
        }
    QMem_Free(mem, labels);
    QMem_Free(mem, items);
    return QFS_OK;
}

int32_t QAS_IsEnclosedBySkin(const QIMG_MASK* mask, const QRECT* region, int32_t skin, int32_t value)
{
    int64_t border = 0, skinC = 0, foreign = 0;
    const QRECT b = mask->box;
    static const int32_t kD[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (int32_t y = b.top; y < b.bottom; ++y)
        for (int32_t x = b.left; x < b.right; ++x) {
            if (mask->data[(intptr_t)y * mask->stride + x] != value) continue;
            for (const auto& d : kD) {
                const int32_t nx = x + d[0], ny = y + d[1];
                if (nx < region->left || ny < region->top || nx >= region->right || ny >= region->bottom) {
                    ++border;
                    continue;
                }
                const int32_t v = mask->data[(intptr_t)ny * mask->stride + nx];
                if (v == skin)
                    ++skinC;
                else if (v != value)
                    ++foreign;
            }
        }
    return foreign + border < skinC / 4;
}

int32_t QAS_IsSmoothHighlight(const QIMG_MASK* mask, int32_t value, const QAS_LUMA* luma)
{
    const QRECT b = mask->box;
    int64_t total = 0, o = 0, g = 0, h = 0, lap = 0, m = 0;
    auto lum = [&](int32_t x, int32_t y) {
        return (int64_t)luma->data[(intptr_t)(y - luma->y0) * luma->pitch + x - luma->x0];
    };
    for (int32_t y = b.top + 1; y < b.bottom - 1; ++y)
        for (int32_t x = b.left + 1; x < b.right - 1; ++x) {
            if (mask->data[(intptr_t)y * mask->stride + x] != value) continue;
            const int64_t u = lum(x, y);
            total += u;
            ++o;
            bool boundary = false;
            static const int32_t kD[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& d : kD) {
                const int32_t nx = x + d[0], ny = y + d[1];
                if (mask->data[(intptr_t)ny * mask->stride + nx] != value) {
                    ++g;
                    h += lum(nx, ny);
                    boundary = true;
                }
            }
            if (boundary) {
                lap += std::llabs(4 * u - lum(x - 1, y) - lum(x + 1, y) - lum(x, y - 1) - lum(x, y + 1));
                ++m;
            }
        }
    if (m == o) return 1;
    return lap < 32 * m && h * o < g * (total - 6 * o);
}

// One chroma row's ramp over v samples mixed in by the strength: sample n
// takes (first + n step) / t, toward zero (see FillChromaRows). Written for
// the vectoriser; compiled once for the x86-64 base and once for AVX2 (the
// float quotient is exact either way: the same bytes).
#if defined(__GNUC__) || defined(__clang__)
#define QAS_RAMP_INLINE inline __attribute__((always_inline))
#else
#define QAS_RAMP_INLINE inline
#endif
static QAS_RAMP_INLINE void RampSpanBody(uint8_t* __restrict line, int32_t v, int32_t first, int32_t step, float tf,
                                         int32_t strength)
{
    for (int32_t n = 0; n < v; ++n) {
        const int32_t ramp = (int32_t)((float)(first + n * step) / tf);
        line[n] = (uint8_t)((strength * (ramp + 128) + line[n] * (256 - strength)) / 256);
    }
}

static void RampSpanBase(uint8_t* line, int32_t v, int32_t first, int32_t step, float tf, int32_t strength)
{
    RampSpanBody(line, v, first, step, tf, strength);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QAS_HAVE_RAMP_AVX2 1
__attribute__((target("avx2"))) static void RampSpanAvx2(uint8_t* line, int32_t v, int32_t first, int32_t step,
                                                         float tf, int32_t strength)
{
    RampSpanBody(line, v, first, step, tf, strength);
}
#endif

// Mask rows first .. last - 1: each writes only its own k chroma rows.
static void FillChromaRows(const QIMG_PLANE c, const QIMG_MASK m, const int32_t value, const int32_t strength,
                           const int32_t first, const int32_t last)
{
    void (*rampSpan)(uint8_t*, int32_t, int32_t, int32_t, float, int32_t) = RampSpanBase;
#ifdef QAS_HAVE_RAMP_AVX2
    static const bool kAvx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    if (kAvx2) rampSpan = RampSpanAvx2;
#endif
    const QIMG_PLANE* chroma = &c;
    const QIMG_MASK* mask = &m;
    const QRECT b = mask->box;
    const int32_t ww = b.right - b.left, wh = b.bottom - b.top;
    const int32_t f = chroma->width / ww, k = chroma->height / wh;
    uint8_t* data = (uint8_t*)chroma->data;
    for (int32_t row = first; row < last; ++row) {
        const uint8_t* mrow = mask->data + (intptr_t)(b.top + row) * mask->stride + b.left;
        for (int32_t m = 0; m < ww;) {
            if (mrow[m] != value) {
                ++m;
                continue;
            }
            int32_t o = m;
            while (o < ww && mrow[o] == value) ++o;
            const int32_t start = m;
            m = o;
            if (o == ww) {
                if (start == ww - 1) continue;  // one pixel in the last column: left alone
                o = ww - 1;
            }
            const int32_t r = f * start - f / 2;
            int32_t j = f * o - f / 2;
            if (j > chroma->width - 2) j = chroma->width - 2;
            const int32_t u = r > 1 ? r : 1;
            const int32_t v = j + 1 - u, t = v + 1;
            if (t <= 1) continue;
            // The ramp (t / 2 + (v - n) (west - 128) + (n + 1) (east - 128)) / t,
            // toward zero, steps by east - west a sample; its numerator stays
            // below 2^24 in magnitude (t is under 2^16), so the float quotient
            // truncates to the same integer and the loop vectorises.
            const float tf = (float)t;
            for (int32_t pr = k * row - k / 2; pr < k * row - k / 2 + k; ++pr) {
                if (pr < 0 || pr >= chroma->height) continue;
                uint8_t* line = data + (intptr_t)pr * chroma->stride + u;
                const int32_t west = line[-1], east = line[j + 1 - u];
                rampSpan(line, v, t / 2 + v * (west - 128) + (east - 128), east - west, tf, strength);
            }
        }
    }
}

void QAS_FillChromaRuns(QIMG_PLANE* chroma, const QIMG_MASK* mask, int32_t value, int32_t strength, QTHR_POOL* pool)
{
    const QRECT b = mask->box;
    const int32_t ww = b.right - b.left, wh = b.bottom - b.top;
    if (ww < 1 || wh < 1 || chroma->width < 3) return;
    const int32_t f = chroma->width / ww, k = chroma->height / wh;
    if (f < 1 || k < 1) return;
    // Mask rows 1 .. wh - 3, bands of them at once on the pool's workers.
    qthr::ForRowBands(pool, 1, wh - 2, 2, [&](int32_t top, int32_t bottom) {
        FillChromaRows(*chroma, *mask, value, strength, top, bottom);
    });
}

}  // extern "C"

namespace {

int32_t Align8(int32_t v)
{
    return (v + 7) & ~7;
}

// The highlight's weight over its window in mask pixels: 255 on its pixels,
// then two passes of a 3 x 3 box filter, so that the treatment fades out over
// two mask pixels either side of the highlight's edge, and 0 off the skin
// (treated at full strength up to a blocky edge, highlights showed as flat
// patches with hard, stepped rims).
void FeatherHighlight(const QIMG_MASK* mask, const QRECT& win, int32_t value, uint8_t* out, uint8_t* tmp)
{
    const int32_t w = win.right - win.left, h = win.bottom - win.top;
    auto skin = [&](int32_t x, int32_t y) {
        const int32_t mx = win.left + x, my = win.top + y;
        if (mx < 0 || my < 0 || mx >= mask->width || my >= mask->height) return false;
        return At(const_cast<QIMG_MASK*>(mask), mx, my) != 0;
    };
    // The highlight's pixels two mask pixels or more inside the skin: the
    // fade reaches two pixels out, and no further than the skin's edge, from
    // where the pyramid would carry the change across.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            bool inner = At(const_cast<QIMG_MASK*>(mask), win.left + x, win.top + y) == value;
            for (int32_t dy = -2; dy <= 2 && inner; ++dy)
                for (int32_t dx = -2; dx <= 2 && inner; ++dx) inner = skin(x + dx, y + dy);
            out[y * w + x] = inner ? 255 : 0;
        }
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t sum = 0;
                for (int32_t d = -1; d <= 1; ++d) sum += x + d >= 0 && x + d < w ? out[y * w + x + d] : 0;
                tmp[y * w + x] = (uint8_t)((sum + 1) / 3);
            }
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t sum = 0;
                for (int32_t d = -1; d <= 1; ++d) sum += y + d >= 0 && y + d < h ? tmp[(y + d) * w + x] : 0;
                out[y * w + x] = (uint8_t)((sum + 1) / 3);
            }
    }
    for (int32_t y = 0; y < h; ++y)  // never onto what is not skin
        for (int32_t x = 0; x < w; ++x)
            if (!skin(x, y)) out[y * w + x] = 0;
}

// The feathered weight (0..255) at sample (x, y) of a plane with `per`
// samples per mask pixel in each direction (x of n, one sample per block
// of the window's mask pixels), bilinear between the mask pixels' centres.
int32_t FeatherAt(const uint8_t* soft, int32_t w, int32_t h, int32_t x, int32_t y, int32_t perX, int32_t perY)
{
    auto axis = [](int32_t v, int32_t per, int32_t size, int32_t* i0, int32_t* i1) {
        int32_t q = ((2 * v + 1) * 128) / per - 128;  // 8.8 position in mask pixels
        if (q < 0) q = 0;
        if (q > (size - 1) << 8) q = (size - 1) << 8;
        *i0 = q >> 8;
        *i1 = *i0 + 1 < size ? *i0 + 1 : *i0;
        return q & 255;
    };
    int32_t x0, x1, y0, y1;
    const int32_t fx = axis(x, perX, w, &x0, &x1), fy = axis(y, perY, h, &y0, &y1);
    // 0 inside a mask pixel that is not skin
    if (soft[(fy < 128 ? y0 : y1) * w + (fx < 128 ? x0 : x1)] == 0) return 0;
    const int32_t top = soft[y0 * w + x0] * (256 - fx) + soft[y0 * w + x1] * fx;
    const int32_t bottom = soft[y1 * w + x0] * (256 - fx) + soft[y1 * w + x1] * fx;
    return (top * (256 - fy) + bottom * fy + (1 << 15)) >> 16;
}

// FeatherAt over whole rows: the columns' cells and fractions found once
// (Columns), each row's once (Row), the same weights.
struct FeatherRows {
    const uint8_t* soft;
    int32_t w, h, perX, perY;
    int32_t* x0;  // n columns' cells, right cells and fractions
    int32_t* x1;
    int32_t* fx;
    const uint8_t *r0 = nullptr, *r1 = nullptr, *near = nullptr;
    int32_t fy = 0;

    static int32_t Axis(int32_t v, int32_t per, int32_t size, int32_t* i0, int32_t* i1)
    {
        int32_t q = ((2 * v + 1) * 128) / per - 128;
        if (q < 0) q = 0;
        if (q > (size - 1) << 8) q = (size - 1) << 8;
        *i0 = q >> 8;
        *i1 = *i0 + 1 < size ? *i0 + 1 : *i0;
        return q & 255;
    }
    void Columns(int32_t n)
    {
        for (int32_t x = 0; x < n; ++x) fx[x] = Axis(x, perX, w, &x0[x], &x1[x]);
    }
    void Row(int32_t y)
    {
        int32_t y0, y1;
        fy = Axis(y, perY, h, &y0, &y1);
        r0 = soft + y0 * w;
        r1 = soft + y1 * w;
        near = fy < 128 ? r0 : r1;
    }
    int32_t Value(int32_t x) const
    {
        const int32_t f = fx[x], a = x0[x], b = x1[x];
        if (near[f < 128 ? a : b] == 0) return 0;
        const int32_t top = r0[a] * (256 - f) + r0[b] * f;
        const int32_t bottom = r1[a] * (256 - f) + r1[b] * f;
        return (top * (256 - fy) + bottom * fy + (1 << 15)) >> 16;
    }
};

// One span of a row's rebuilt samples faded back by the feathered weight:
// t, b the mask rows above and below read across (8.8), fy the row's
// fraction, keep 0xFF where the sample's nearer mask pixel is skin and 0
// where it is not (a weight of 0 inside a mask pixel that is not skin);
// old + (d w) / 255 toward zero. Unchanged samples stay (d = 0). Written for
// the vectoriser; compiled once for the x86-64 base and once for AVX2. The
// quotient is taken from p = |d| w (at most 255 x 255, sixteen bits) as
// (p + 1 + (p >> 8)) >> 8, exact for every such product.
#if defined(__GNUC__) || defined(__clang__)
#define QAS_INLINE inline __attribute__((always_inline))
#else
#define QAS_INLINE inline
#endif
QAS_INLINE void FeatherSpanBody(const uint16_t* __restrict t, const uint16_t* __restrict b, int32_t fy,
                                const uint8_t* __restrict keep, uint8_t* __restrict row, const uint8_t* __restrict old,
                                int32_t n)
{
    for (int32_t x = 0; x < n; ++x) {
        const int32_t v = ((int32_t)t[x] * (256 - fy) + (int32_t)b[x] * fy + (1 << 15)) >> 16;  // 0..255
        const int32_t w = v & keep[x];
        const int32_t d = (int32_t)row[x] - (int32_t)old[x];
        const uint16_t pr = (uint16_t)((d < 0 ? -d : d) * w);
        const uint16_t q = (uint16_t)((pr + 1 + (pr >> 8)) >> 8);
        row[x] = (uint8_t)(old[x] + (d < 0 ? -q : q));
    }
}

void FeatherSpanBase(const uint16_t* t, const uint16_t* b, int32_t fy, const uint8_t* keep, uint8_t* row,
                     const uint8_t* old, int32_t n)
{
    FeatherSpanBody(t, b, fy, keep, row, old, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QAS_HAVE_FEATHER_AVX2 1
__attribute__((target("avx2"))) void FeatherSpanAvx2(const uint16_t* t, const uint16_t* b, int32_t fy,
                                                     const uint8_t* keep, uint8_t* row, const uint8_t* old, int32_t n)
{
    FeatherSpanBody(t, b, fy, keep, row, old, n);
}
#endif

using FeatherSpanFn = void (*)(const uint16_t*, const uint16_t*, int32_t, const uint8_t*, uint8_t*, const uint8_t*,
                               int32_t);

// Kernel sets of the fade: 0 the best this processor runs, 1 those of a
// processor without AVX2, 2 the plain loop (each changed sample's weight
// found alone).
enum { kFadeBest = 0, kFadeNoAvx2 = 1, kFadePlain = 2 };

// The first sample of n where p and q differ (n where none does).
int32_t FirstDifference(const uint8_t* p, const uint8_t* q, int32_t n)
{
    int32_t i = 0;
    for (uint64_t u, v; i + 8 <= n; i += 8) {
        std::memcpy(&u, p + i, 8);
        std::memcpy(&v, q + i, 8);
        if (u != v) break;
    }
    while (i < n && p[i] == q[i]) ++i;
    return i;
}

// One past the last sample of n where p and q differ (0 where none does).
int32_t EndOfDifference(const uint8_t* p, const uint8_t* q, int32_t n)
{
    int32_t i = n;
    for (uint64_t u, v; i >= 8; i -= 8) {
        std::memcpy(&u, p + i - 8, 8);
        std::memcpy(&v, q + i - 8, 8);
        if (u != v) break;
    }
    while (i > 0 && p[i - 1] == q[i - 1]) --i;
    return i;
}

// The rebuilt samples' change faded by the feathered weight, row by row
// (each row from its own samples alone: bands of rows at once on the pool's
// workers). Only each row's samples from its first changed one to its last
// are faded (the others are unchanged, and stay). The mask rows above and
// below a row are read across once (a span at a time) for every plane row
// between the same two, over the samples those rows need (a row read across
// over fewer is read across further); without room for the column tables
// the weights are found pixel by pixel.
void FadeByFeather(QMEM_HANDLE mem, const QIMG_PLANE& p, const uint8_t* was, const uint8_t* soft, int32_t ww,
                   int32_t wh, int32_t perX, int32_t perY, QTHR_POOL* pool, int32_t kernels = kFadeBest)
{
    int32_t* cols = kernels == kFadePlain ? nullptr : (int32_t*)QMem_Alloc(mem, p.width * 16);
    FeatherRows fr{
        soft, ww, wh, perX, perY, cols, cols ? cols + p.width : nullptr, cols ? cols + 2 * p.width : nullptr};
    int32_t* nc = cols ? cols + 3 * p.width : nullptr;  // each column's nearer mask column
    if (cols) {
        fr.Columns(p.width);
        for (int32_t x = 0; x < p.width; ++x) nc[x] = fr.fx[x] < 128 ? fr.x0[x] : fr.x1[x];
    }
    FeatherSpanFn span = FeatherSpanBase;
#ifdef QAS_HAVE_FEATHER_AVX2
    static const bool kAvx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    if (kAvx2 && kernels == kFadeBest) span = FeatherSpanAvx2;
#endif
    qthr::ForRowBands(pool, 0, p.height, 16, [&](int32_t top, int32_t bottom) {
        FeatherRows rows = fr;  // each band keeps its own row
        if (!cols) {
            for (int32_t y = top; y < bottom; ++y) {
                uint8_t* row = (uint8_t*)p.data + (intptr_t)y * p.stride;
                const uint8_t* old = was + (intptr_t)y * p.width;
                for (int32_t x = 0; x < p.width; ++x) {
                    if (row[x] == old[x]) continue;
                    const int32_t w = FeatherAt(soft, ww, wh, x, y, perX, perY);
                    row[x] = (uint8_t)(old[x] + ((row[x] - old[x]) * w) / 255);
                }
            }
            return;
        }
        constexpr int32_t kSpan = 512;
        uint16_t across[2][kSpan];
        uint8_t keep[2][kSpan];  // each slot's mask row: 0xFF where a sample's nearer pixel is skin
        for (int32_t x0 = 0; x0 < p.width; x0 += kSpan) {
            const int32_t n = p.width - x0 < kSpan ? p.width - x0 : kSpan;
            const uint8_t* held[2] = {nullptr, nullptr};  // the mask rows in across[0], across[1]
            int32_t from[2] = {0, 0}, to[2] = {0, 0};     // the samples read across into each
            // samples a .. b - 1 of mask row m read across into slot s
            auto readAcross = [&](int32_t s, const uint8_t* m, int32_t a, int32_t b) {
                for (int32_t i = a; i < b; ++i) {
                    const int32_t f = fr.fx[x0 + i];
                    across[s][i] = (uint16_t)(m[fr.x0[x0 + i]] * (256 - f) + m[fr.x1[x0 + i]] * f);
                    keep[s][i] = m[nc[x0 + i]] ? 0xFF : 0;
                }
            };
            for (int32_t y = top; y < bottom; ++y) {
                uint8_t* row = (uint8_t*)p.data + (intptr_t)y * p.stride + x0;
                const uint8_t* old = was + (intptr_t)y * p.width + x0;
                if (std::memcmp(row, old, (size_t)n) == 0) continue;
                const int32_t a = FirstDifference(row, old, n), b = EndOfDifference(row, old, n);
                rows.Row(y);
                int32_t slot[2] = {-1, -1};
                const uint8_t* want[2] = {rows.r0, rows.r1};
                for (int32_t k = 0; k < 2; ++k)
                    for (int32_t s = 0; s < 2 && slot[k] < 0; ++s)
                        if (held[s] == want[k]) slot[k] = s;
                for (int32_t k = 0; k < 2; ++k) {
                    if (slot[k] < 0) {
                        const int32_t s = slot[1 - k] == 0 ? 1 : 0;  // the slot the other row does not use
                        readAcross(s, want[k], a, b);
                        held[s] = want[k];
                        from[s] = a;
                        to[s] = b;
                        slot[k] = s;
                        continue;
                    }
                    const int32_t s = slot[k];
                    if (a < from[s]) readAcross(s, want[k], a, from[s]), from[s] = a;
                    if (b > to[s]) readAcross(s, want[k], to[s], b), to[s] = b;
                }
                const int32_t nearSlot = rows.near == rows.r0 ? slot[0] : slot[1];
                span(across[slot[0]] + a, across[slot[1]] + a, rows.fy, keep[nearSlot] + a, row + a, old + a, b - a);
            }
        }
    });
    if (cols) QMem_Free(mem, cols);
}

// The component's box and two mask pixels around it, where its feathered
// weight fades out (chroma-aligned on packed-chroma images).
QRECT HighlightWindow(const QIMG_IMAGE* image, const QIMG_MASK* mask, const QRECT& cb, int32_t s)
{
    QRECT win = {cb.left - 2 > 0 ? cb.left - 2 : 0, cb.top - 2 > 0 ? cb.top - 2 : 0,
                 cb.right + 2 < mask->width ? cb.right + 2 : mask->width,
                 cb.bottom + 2 < mask->height ? cb.bottom + 2 : mask->height};
    win.left &= ~1;
    win.top &= ~1;
    if (image->format == QIMG_Y8C4C4)
        while (win.left > 0 && ((win.left << s) & 7)) win.left -= 2;
    return win;
}

// Luma pull on the coarsest level, brighter samples pulled harder, each by
// the highlight's feathered weight.
void PullCoarseLuma(const QIMG_PYRPLANE& lp, const uint8_t* soft, int32_t ww, int32_t wh, int32_t s, int32_t ref,
                    int32_t strength)
{
    QIMG_PLANE coarse;
    QImg_GetInnerPlane(&coarse, &lp.level[lp.levels - 1]);
    const int32_t o = s <= 3 ? 1 : 1 << (s - 3);
    const int32_t cw = coarse.width < o * ww ? coarse.width : o * ww,
                  ch = coarse.height < o * wh ? coarse.height : o * wh;
    auto pull = [&](int32_t cx, int32_t cy, int32_t w) {
        if (w == 0) return;
        uint8_t& v = ((uint8_t*)coarse.data)[(intptr_t)cy * coarse.stride + cx];
        // brighter samples pulled harder, none by more than 70 %, so
        // that the skin's shading under a large highlight stays
        const int32_t a = v * strength / 256 < 180 ? v * strength / 256 : 180;
        const int32_t pulled = (ref * a + (256 - a) * v) / 256;
        v = (uint8_t)(v + ((pulled - v) * w) / 255);
    };
    // the columns' cells and fractions found once (FeatherRows), the same
    // weights as FeatherAt's
    constexpr int32_t kColumns = 1024;
    if (cw <= kColumns) {
        int32_t x0[kColumns], x1[kColumns], fx[kColumns];
        FeatherRows fr{soft, ww, wh, o, o, x0, x1, fx};
        fr.Columns(cw);
        for (int32_t cy = 0; cy < ch; ++cy) {
            fr.Row(cy);
            for (int32_t cx = 0; cx < cw; ++cx) pull(cx, cy, fr.Value(cx));
        }
        return;
    }
    for (int32_t cy = 0; cy < ch; ++cy)
        for (int32_t cx = 0; cx < cw; ++cx) pull(cx, cy, FeatherAt(soft, ww, wh, cx, cy, o, o));
}

// Chroma ramps on the chroma planes, faded in by the feathered weight: each
// sample keeps (1 - weight) of its own value. Without room for a plane's
// copy its ramp goes in unfaded, or (strict) nothing more is done and the
// answer is false.
bool RampHighlightChroma(QMEM_HANDLE mem, QIMG_PYRAMID& pyr, const QIMG_MASK* mask, const QRECT& win,
                         const uint8_t* soft, int32_t value, int32_t chromaStrength, QTHR_POOL* pool, bool strict)
{
    const int32_t ww = win.right - win.left, wh = win.bottom - win.top;
    QIMG_MASK view = *mask;
    view.box = win;
    for (int32_t q = 1; q < pyr.planeCount; ++q) {
        QIMG_PLANE cp;
        QImg_GetInnerPlane(&cp, &pyr.planes[q].level[0]);
        const int32_t fx = cp.width / ww, fy = cp.height / wh;
        if (fx < 1 || fy < 1) continue;
        QIMG_PLANE ramped = cp;
        const int32_t bytes = cp.width * cp.height;
        uint8_t* keep = (uint8_t*)QMem_Alloc(mem, bytes);
        if (!keep) {
            if (strict) return false;
            QAS_FillChromaRuns(&cp, &view, value, chromaStrength, pool);
            continue;
        }
        for (int32_t y = 0; y < cp.height; ++y)
            std::memcpy(keep + (intptr_t)y * cp.width, (uint8_t*)cp.data + (intptr_t)y * cp.stride, (size_t)cp.width);
        QAS_FillChromaRuns(&ramped, &view, value, chromaStrength, pool);
        FadeByFeather(mem, cp, keep, soft, ww, wh, fx, fy, pool);
        QMem_Free(mem, keep);
    }
    return true;
}

// The detail bound over one span of a sample row: each sample clamped to
// +-bound, and the clamp faded in by the selection's weight, (t (256 - ty) +
// b ty) >> 8 (t, b the selection read across the mask rows above and below,
// 0..256); toward zero as the plain rule. Unselected samples stay (weight 0).
QAS_INLINE void BoundSpanBody(const uint16_t* __restrict t, const uint16_t* __restrict b, int32_t ty,
                              int8_t* __restrict row, int32_t bound, int32_t n)
{
    for (int32_t x = 0; x < n; ++x) {
        const int32_t wgt = ((int32_t)t[x] * (256 - ty) + (int32_t)b[x] * ty) >> 8;
        const int32_t d = row[x];
        const int32_t c = d > bound ? bound : (d < -bound ? -bound : d);
        row[x] = (int8_t)(d + ((c - d) * wgt) / 256);
    }
}

void BoundSpanBase(const uint16_t* t, const uint16_t* b, int32_t ty, int8_t* row, int32_t bound, int32_t n)
{
    BoundSpanBody(t, b, ty, row, bound, n);
}

#ifdef QAS_HAVE_FEATHER_AVX2
__attribute__((target("avx2"))) void BoundSpanAvx2(const uint16_t* t, const uint16_t* b, int32_t ty, int8_t* row,
                                                   int32_t bound, int32_t n)
{
    BoundSpanBody(t, b, ty, row, bound, n);
}
#endif

using BoundSpanFn = void (*)(const uint16_t*, const uint16_t*, int32_t, int8_t*, int32_t, int32_t);

// What a band of the detail bound reads, by value (see ENGINE.md on bands).
struct BoundGeometry {
    const uint8_t* selMap;  // ww x wh, 1 where selected
    const int32_t* first;   // each mask row's first and last selected column
    const int32_t* last;
    int32_t ww, wh, pw, lb, bound;
};

// Sample rows top .. bottom - 1 of the detail plane bounded: sample px of a
// row sits at ((2 px + 1) 128 >> lb) - 128 in Q8 mask pixels, and its weight
// is the selection (256 or 0) read bilinearly there. Only the samples whose
// mask pixel or its right neighbour lies between the first and last selected
// pixels of the two mask rows around them are bounded (the weight is 0 past
// them, so the others stay as they are); each mask row is read across over
// the samples of its own and its neighbours' selected spans, so that every
// sample row between it and either neighbour finds what it needs there.
void BoundRows(const QIMG_PLANE& dp, const BoundGeometry g, BoundSpanFn span, int32_t top, int32_t bottom)
{
    constexpr int32_t kSpan = 512;
    uint16_t across[2][kSpan];
    // the samples [*a, *b) that may weigh more than 0 over the selected
    // spans of mask rows y0 .. y1 (empty: *a >= *b)
    auto reach = [&g](int32_t y0, int32_t y1, int32_t* a, int32_t* b) {
        int32_t lo = g.ww, hi = -1;
        for (int32_t y = y0; y <= y1; ++y)
            if (y >= 0 && y < g.wh && g.first[y] <= g.last[y]) {
                lo = g.first[y] < lo ? g.first[y] : lo;
                hi = g.last[y] > hi ? g.last[y] : hi;
            }
        *a = lo > 0 ? (lo - 1) << g.lb : 0;
        *b = lo > hi ? 0 : ((hi + 2) << g.lb < g.pw ? (hi + 2) << g.lb : g.pw);
    };
    for (int32_t x0 = 0; x0 < g.pw; x0 += kSpan) {
        const int32_t n = g.pw - x0 < kSpan ? g.pw - x0 : kSpan;
        int32_t held[2] = {-2, -2};  // the mask rows in across[0], across[1] (-2: none)
        for (int32_t py = top; py < bottom; ++py) {
            const int32_t fy = (((2 * py + 1) * 128) >> g.lb) - 128;
            const int32_t y0 = fy >> 8, ty = fy & 255;
            int32_t a, b;
            reach(y0, y0 + 1, &a, &b);
            a = a > x0 ? a - x0 : 0;
            b = b < x0 + n ? b - x0 : n;
            if (a >= b) continue;
            const uint16_t* h[2] = {nullptr, nullptr};
            for (int32_t k = 0; k < 2; ++k)
                for (int32_t sl = 0; sl < 2 && !h[k]; ++sl)
                    if (held[sl] == y0 + k) h[k] = across[sl];
            for (int32_t k = 0; k < 2; ++k) {
                if (h[k]) continue;
                const int32_t sl = (h[1 - k] == across[0]) ? 1 : 0;  // the slot the other row does not use
                const int32_t y = y0 + k;
                const uint8_t* m = y >= 0 ? g.selMap + (intptr_t)y * g.ww : nullptr;
                int32_t ra, rb;
                reach(y - 1, y + 1, &ra, &rb);
                ra = ra > x0 ? ra - x0 : 0;
                rb = rb < x0 + n ? rb - x0 : n;
                for (int32_t i = ra; i < rb; ++i) {
                    const int32_t fx = (((2 * (x0 + i) + 1) * 128) >> g.lb) - 128;
                    const int32_t mx = fx >> 8, tx = fx & 255;
                    const int32_t av = m && mx >= 0 && m[mx] ? 256 - tx : 0;
                    const int32_t cv = m && m[mx + 1] ? tx : 0;
                    across[sl][i] = (uint16_t)(av + cv);
                }
                held[sl] = y;
                h[k] = across[sl];
            }
            span(h[0] + a, h[1] + a, ty, (int8_t*)dp.data + (intptr_t)py * dp.stride + x0 + a, g.bound, b - a);
        }
    }
}

// Detail bound on the luma pyramid's detail levels: the highlight's own
// pixels and those of highlights finished earlier in the window. `selMap`
// is ww x wh bytes of scratch (the feather's spare half), `span` 2 wh
// integers.
void BoundHighlightDetail(const QIMG_PYRPLANE& lp, QIMG_MASK* mask, const QRECT& win, uint8_t* selMap, int32_t* span,
                          int32_t s, int32_t value, int32_t level, QTHR_POOL* pool)
{
    const int32_t ww = win.right - win.left, wh = win.bottom - win.top;
    for (int32_t l = 0; l + 1 < lp.levels; ++l) {
        QIMG_PLANE dp;
        QImg_GetInnerPlane(&dp, &lp.detail[l]);
        const int32_t blk = s - l > 0 ? 1 << (s - l) : 1;
        auto selected = [&](int32_t x, int32_t y) {
            const int32_t v = At(mask, win.left + x, win.top + y);
            return v == value || v == 244;
        };
        int64_t sum = 0, n = 0;
        int32_t mx = 0;
        for (int32_t y = 1; y < wh - 1; ++y)
            for (int32_t x = 1; x < ww - 1; ++x) {
                if (!selected(x, y) || x * blk >= dp.width || y * blk >= dp.height) continue;
                const int32_t d = std::abs(((int8_t*)dp.data)[(intptr_t)(y * blk) * dp.stride + x * blk]);
                sum += d;
                ++n;
                if (d > mx) mx = d;
            }
        if (n == 0) continue;
        const int32_t mean = (int32_t)(sum / n);
        const int32_t half = mx / 2;
        const int32_t bound = 2 * mean < half ? half - (half - 2 * mean) * level / 100 : mean;
        // The bound fades in and out over one block: the selection is read
        // bilinearly between block centres (bounding whole blocks left
        // straight, stepped edges in the skin where the texture stopped).
        // The selection read once a mask pixel: 256 inside the window's
        // inner frame, 0 elsewhere.
        for (int32_t y = 0; y < wh; ++y)
            for (int32_t x = 0; x < ww; ++x)
                selMap[y * ww + x] = x >= 1 && y >= 1 && x < ww - 1 && y < wh - 1 && selected(x, y);
        // Each mask row's first and last selected pixel (an empty row's
        // first lies past its last): samples whose four mask pixels lie
        // outside the two rows' spans weigh 0 and are passed over.
        int32_t* first = span;
        int32_t* last = span + wh;
        for (int32_t y = 0; y < wh; ++y) {
            const uint8_t* r = selMap + y * ww;
            int32_t a = 0, b = ww - 1;
            while (a < ww && !r[a]) ++a;
            while (b >= a && !r[b]) --b;
            first[y] = a;
            last[y] = b;
        }
        const int32_t pw = dp.width < (ww - 1) * blk ? dp.width : (ww - 1) * blk;
        const int32_t ph = dp.height < (wh - 1) * blk ? dp.height : (wh - 1) * blk;
        int32_t lb = 0;  // blk = 1 << lb
        while ((1 << lb) < blk) ++lb;
        // Each sample from its own value alone: bands of rows at once. The
        // two mask rows around a sample row are read across once (a span at
        // a time) for every sample row between the same two.
        BoundSpanFn spanFn = BoundSpanBase;
#ifdef QAS_HAVE_FEATHER_AVX2
        static const bool kAvx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
        if (kAvx2) spanFn = BoundSpanAvx2;
#endif
        const BoundGeometry g{selMap, first, last, ww, wh, pw, lb, bound};
        qthr::ForRowBands(pool, 0, ph, 16, [&dp, g, spanFn](int32_t rowTop, int32_t rowBottom) {
            BoundRows(dp, g, spanFn, rowTop, rowBottom);
        });
    }
}

// What every highlight of a face is treated with.
struct ShineParams {
    int32_t s, strength, chromaStrength, level, bandPixels;
};

// An accepted highlight: its mask pixels of `value` in the window `win`
// (absolute mask coordinates, HighlightWindow), read from `mask`, whose
// pixel (0, 0) is mask pixel `origin`: the whole mask, or a copy of the
// pixels its treatment reads (the window and two pixels around it) as they
// stood when it was accepted.
struct Highlight {
    QRECT win;
    QIMG_MASK mask;
    QPOINT origin;
    int32_t value, ref;
};

// The image pixels a highlight's pyramid works on (its window clipped to
// the image); false for a window too small to treat.
bool HighlightImageWindow(const QIMG_IMAGE* image, const QRECT& win, int32_t s, QRECT* out)
{
    const int32_t unit = 1 << s;
    int32_t ix = win.left * unit, iy = win.top * unit;
    int32_t iw = (win.right - win.left) * unit, ih = (win.bottom - win.top) * unit;
    if (ix + iw > image->width) iw = image->width - ix;
    if (iy + ih > image->height) ih = image->height - iy;
    *out = QRECT{ix, iy, ix + iw, iy + ih};
    return iw >= 2 && ih >= 2;
}

// The pyramid work on one accepted highlight; the image is written last,
// once all else succeeded. strict: a step short of memory that would go on
// without it (the final fade, a chroma plane's fade) fails instead, with the
// image untouched, so that the highlight's bytes never depend on the room.
int32_t TreatHighlight(QMEM_HANDLE mem, QIMG_IMAGE* image, const Highlight& h, const ShineParams& p, QTHR_POOL* pool,
                       bool strict = false)
{
    const int32_t s = p.s;
    QRECT iwin;
    if (!HighlightImageWindow(image, h.win, s, &iwin)) return 0;
    const int32_t ix = iwin.left, iy = iwin.top, iw = iwin.right - iwin.left, ih = iwin.bottom - iwin.top;
    // the window in the coordinates of the mask it is read from
    const QRECT win = {h.win.left - h.origin.x, h.win.top - h.origin.y, h.win.right - h.origin.x,
                       h.win.bottom - h.origin.y};
    QIMG_MASK mask = h.mask;
    const int32_t lumaLevels = s + 1 < 4 ? s + 1 : 4;
    // Each step of a highlight's treatment is a short job: below bandPixels
    // handing its bands to the workers cost more than they saved (shine on
    // four threads was slower than on one).
    if ((int64_t)iw * ih < p.bandPixels) pool = nullptr;
    QIMG_PYRAMID pyr = {};
    const int32_t window[2] = {iw, ih};
    const QRECT margin = {8, 8, 8, 8};
    int32_t rc = QImg_PyrCreate(mem, &pyr, image->format, image->width, image->height, window, &margin, &margin,
                                lumaLevels, 1, 0);
    if (rc != 0) {
        QImg_PyrRelease(mem, &pyr);
        return rc == QERR_NO_MEMORY ? QFS_ERR_NOMEM : rc;
    }
    QImg_PyrSetWindow(&pyr, ix, iy, iw, ih, image->width, image->height);
    QImg_PyrStoreImageBands(&pyr, image, 1, pool);
    QIMG_PYRPLANE& lp = pyr.planes[0];
    // The window's luma as it was, for the final fade (without room for it
    // the treated luma is kept as the pyramid rebuilds it).
    QIMG_PLANE l0;
    QImg_GetInnerPlane(&l0, &lp.level[0]);
    uint8_t* was = (uint8_t*)QMem_Alloc(mem, l0.width * l0.height);
    if (was)
        for (int32_t y = 0; y < l0.height; ++y)
            std::memcpy(was + (intptr_t)y * l0.width, (const uint8_t*)l0.data + (intptr_t)y * l0.stride,
                        (size_t)l0.width);
    rc = !was && strict ? QFS_ERR_NOMEM : QImg_PyrDecomposePlaneBands(mem, &lp, nullptr, pool);
    const int32_t ww = win.right - win.left, wh = win.bottom - win.top;
    // the feather, its spare half, and the detail bound's row spans
    uint8_t* soft = rc == 0 ? (uint8_t*)QMem_Alloc(mem, Align8(ww * wh * 2) + 8 * wh) : nullptr;
    if (rc == 0 && !soft) rc = QFS_ERR_NOMEM;
    if (rc != 0) {
        QMem_Free(mem, was);
        QImg_PyrRelease(mem, &pyr);
        return rc;
    }
    FeatherHighlight(&mask, win, h.value, soft, soft + ww * wh);
    PullCoarseLuma(lp, soft, ww, wh, s, h.ref, p.strength);
    if (!RampHighlightChroma(mem, pyr, &mask, win, soft, h.value, p.chromaStrength, pool, strict)) rc = QFS_ERR_NOMEM;
    if (rc == 0 && p.level > 0)
        BoundHighlightDetail(lp, &mask, win, soft + ww * wh, (int32_t*)(soft + Align8(ww * wh * 2)), s, h.value,
                             p.level, pool);
    if (rc == 0) rc = QImg_PyrCollapsePlaneBands(mem, &lp, pool);
    // The rebuilt luma's change faded by the feathered weight at each pixel:
    // none off the skin, none where the highlight's weight is 0.
    if (rc == 0 && was) {
        const int32_t fx = l0.width / ww > 0 ? l0.width / ww : 1, fy = l0.height / wh > 0 ? l0.height / wh : 1;
        FadeByFeather(mem, l0, was, soft, ww, wh, fx, fy, pool);
    }
    QMem_Free(mem, was);
    QMem_Free(mem, soft);
    if (rc == 0) QImg_PyrStoreImageBands(&pyr, image, 0, pool);
    QImg_PyrRelease(mem, &pyr);
    return rc;
}

bool Meet(const QRECT& a, const QRECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The highlights of a face, treated as one after the other in the order
// they are accepted in: each reads the image as the ones before it left it,
// and the mask as it stood when it was accepted. Accepted highlights wait,
// each with a copy of the mask pixels it reads, until Flush: there a
// highlight waits only for those before it whose image windows (their
// pyramids' margins included) meet its own, and the rest run side by side
// on the pool's workers. The bytes of one after the other.
class ShineRun {
public:
    ShineRun(QMEM_HANDLE mem, QIMG_IMAGE* image, QIMG_MASK* mask, const ShineParams& p, QTHR_POOL* pool)
        : mem_(mem), image_(image), mask_(mask), p_(p), pool_(pool)
    {
    }

    // The highlight of `value` in component box cb, accepted: waits with a
    // copy of the mask pixels it reads; without workers, or without room
    // for the copy (or for more waiting), the ones waiting are treated and
    // then this one, from the mask as it is (the single-threaded run holds
    // no copies: they cost it a tenth of the astronaut's shine).
    int32_t Accept(const QRECT& cb, int32_t value, int32_t ref)
    {
        Item it = {};
        it.h.win = HighlightWindow(image_, mask_, cb, p_.s);
        it.h.value = value;
        it.h.ref = ref;
        const QRECT& w = it.h.win;
        const QRECT area = {w.left - 2 > 0 ? w.left - 2 : 0, w.top - 2 > 0 ? w.top - 2 : 0,
                            w.right + 2 < mask_->width ? w.right + 2 : mask_->width,
                            w.bottom + 2 < mask_->height ? w.bottom + 2 : mask_->height};
        const int32_t aw = area.right - area.left, ah = area.bottom - area.top;
        uint8_t* snap = qthr::BandCount(pool_) >= 2 && count_ < kMaxWaiting && aw > 0 && ah > 0
                            ? (uint8_t*)QMem_Alloc(mem_, aw * ah)
                            : nullptr;
        if (!snap) {
            const int32_t rc = Flush();
            if (rc != 0) return rc;
            it.h.mask = *mask_;
            it.h.origin = QPOINT{0, 0};
            return TreatHighlight(mem_, image_, it.h, p_, pool_);
        }
        for (int32_t y = 0; y < ah; ++y)
            std::memcpy(snap + (intptr_t)y * aw, mask_->data + (intptr_t)(area.top + y) * mask_->stride + area.left,
                        (size_t)aw);
        it.h.mask = QIMG_MASK{snap, aw, aw, ah, QRECT{0, 0, aw, ah}};
        it.h.origin = QPOINT{area.left, area.top};
        items_[count_++] = it;
        return 0;
    }

    QMEM_HANDLE Mem() const { return mem_; }

    // The waiting highlights treated; the first failure's code (those after
    // it in the order accepted left untreated, as one after the other).
    int32_t Flush()
    {
        for (int32_t i = 0; i < count_; ++i) {
            Item& it = items_[i];
            it.treat = HighlightImageWindow(image_, it.h.win, p_.s, &it.pixels);
            it.writes =
                QRECT{it.pixels.left - 2, it.pixels.top, it.pixels.right + 2, it.pixels.bottom};  // chroma pairs
            it.reads = QRECT{it.writes.left - 16, it.writes.top - 16, it.writes.right + 16, it.writes.bottom + 16};
            it.after = 0;
            for (int32_t j = 0; j < i; ++j)
                if (items_[j].treat && it.treat &&
                    (Meet(items_[j].writes, it.reads) || Meet(items_[j].reads, it.writes)))
                    it.after |= 1u << j;
        }
        // Each highlight's longest chain of pixels from it through those
        // that wait for it (its own window's pixels and the longest chain of
        // a highlight after it): the runners take the longest first.
        for (int32_t i = count_ - 1; i >= 0; --i) {
            int64_t longest = 0;
            for (int32_t k = i + 1; k < count_; ++k)
                if ((items_[k].after >> i) & 1u) longest = items_[k].chain > longest ? items_[k].chain : longest;
            items_[i].chain = (items_[i].treat ? Area(items_[i]) : 0) + longest;
        }
        // Windows of bandPixels or more in bands of rows on the workers, one
        // after the other; the runs of smaller ones between them side by side.
        int32_t rc = 0;
        for (int32_t i = 0; i < count_ && rc == 0;) {
            int32_t j = i;
            while (j < count_ && !(items_[j].treat && Area(items_[j]) >= p_.bandPixels)) ++j;
            if (j > i) {
                rc = RunSideBySide(i, j);
            } else {
                rc = TreatHighlight(mem_, image_, items_[i].h, p_, pool_);
                ++j;
            }
            i = j;
        }
        for (int32_t i = count_ - 1; i >= 0; --i) QMem_Free(mem_, items_[i].h.mask.data);
        count_ = 0;
        return rc;
    }

private:
    static constexpr int32_t kMaxWaiting = 32;
    struct Item {
        Highlight h;
        QRECT pixels;         // the pyramid's image window
        QRECT writes, reads;  // the image pixels it writes, and reads
        uint32_t after;       // the highlights before it that write what it reads or read what it writes
        int64_t chain;        // the pixels of the longest chain it starts
        bool treat;
    };

    // Memory a highlight's treatment takes for an image window of w x h
    // pixels, with room to spare: the pyramid's planes and levels with their
    // margins, the copies of the window's luma and a chroma plane, the
    // feather and the pool's headers (the close-up's largest highlight
    // peaked at 4.5 bytes a pixel of its window with 32 pixels around it).
    static int32_t ScratchBytes(const QRECT& r)
    {
        const int64_t bytes = 6 * (int64_t)(r.right - r.left + 64) * (r.bottom - r.top + 64) + (1 << 18);
        return bytes > INT32_MAX / 2 ? 0 : (int32_t)bytes;
    }

    static int64_t Area(const Item& it)
    {
        return (int64_t)(it.pixels.right - it.pixels.left) * (it.pixels.bottom - it.pixels.top);
    }

    // What the runners of RunSideBySide share: each highlight's state, and
    // the count of highlights finished (treated or left), which a runner
    // with none ready to take waits on.
    enum { kWaiting = 0, kTreated = 1, kLeft = 2, kTaken = 3 };
    struct Runners {
        ShineRun* run;
        int32_t first, end;
        std::atomic<int32_t> finished;
        std::atomic<int32_t> state[kMaxWaiting];
        QMEM_HANDLE mem[QTHR_MAX_WORKERS + 1];

        void Finish(int32_t i, int32_t how)
        {
            state[i].store(how, std::memory_order_release);
            finished.fetch_add(1, std::memory_order_acq_rel);
            finished.notify_all();
        }
        // Of the highlights waiting whose highlights before it that meet it
        // are all treated, the one that starts the longest chain (the first
        // of equals), taken (-1: none ready); those behind one left for
        // afterwards are left too. *open: highlights not finished.
        int32_t Take(bool* open)
        {
            for (;;) {
                const int32_t i = Ready(open);
                if (i < 0) return -1;
                int32_t expected = kWaiting;
                if (state[i].compare_exchange_strong(expected, kTaken)) return i;
            }
        }
        int32_t Ready(bool* open)
        {
            *open = false;
            int32_t best = -1;
            for (int32_t i = first; i < end; ++i) {
                const int32_t v = state[i].load(std::memory_order_acquire);
                if (v == kTaken) *open = true;
                if (v != kWaiting) continue;
                *open = true;
                const Item& it = run->items_[i];
                bool ready = true, left = false;
                for (int32_t j = first; j < i; ++j)
                    if (it.after & (1u << j)) {
                        const int32_t d = state[j].load(std::memory_order_acquire);
                        left = left || d == kLeft;
                        ready = ready && d == kTreated;
                    }
                int32_t expected = kWaiting;
                if (!it.treat || left) {
                    if (state[i].compare_exchange_strong(expected, kTaken)) Finish(i, it.treat ? kLeft : kTreated);
                    continue;
                }
                if (ready && (best < 0 || it.chain > run->items_[best].chain)) best = i;
            }
            return best;
        }
    };

    // Highlights first .. end - 1: runners on the pool's workers, each with
    // a pool of its own taken from the handle beforehand (null handle: the
    // heap), take the first highlight ready (the highlights before it whose
    // pixels it reads or writes all treated) until none is left. A highlight
    // that runs short of its runner's pool (and those behind it) goes again
    // one after the other afterwards, as do all where there is no room for
    // two runners' pools. The first failure's code.
    int32_t RunSideBySide(int32_t first, int32_t end)
    {
        int32_t n = 0;
        int32_t bytes = 0;
        for (int32_t i = first; i < end; ++i)
            if (items_[i].treat) {
                ++n;
                const int32_t b = ScratchBytes(items_[i].writes);
                bytes = b > bytes ? b : bytes;
            }
        int32_t runners = qthr::BandCount(pool_) < n ? qthr::BandCount(pool_) : n;
        if (runners > QTHR_MAX_WORKERS + 1) runners = QTHR_MAX_WORKERS + 1;
        Runners r;
        r.run = this;
        r.first = first;
        r.end = end;
        void* arena[QTHR_MAX_WORKERS + 1] = {};
        int32_t pools = 0;
        if (runners >= 2 && bytes > 0)
            for (; pools < runners; ++pools) {
                r.mem[pools] = nullptr;
                if (mem_) {
                    arena[pools] = QMem_Alloc(mem_, bytes);
                    r.mem[pools] = arena[pools] ? QMem_CreatePool(arena[pools], bytes) : nullptr;
                    if (!r.mem[pools]) {
                        QMem_Free(mem_, arena[pools]);
                        arena[pools] = nullptr;
                        break;
                    }
                }
            }
        r.finished.store(0);
        for (int32_t i = first; i < end; ++i) r.state[i].store(pools >= 2 ? kWaiting : kLeft);
        if (pools >= 2)
            QThr_RunBands(
                pool_, pools,
                [](void* arg, int32_t k) {
                    Runners& r = *(Runners*)arg;
                    for (;;) {
                        const int32_t seen = r.finished.load(std::memory_order_acquire);
                        bool open = false;
                        const int32_t i = r.Take(&open);
                        if (i < 0) {
                            if (!open) return;
                            // a few microseconds for the next to finish, then asleep until it does
                            for (int spin = 0; spin < 2000 && r.finished.load(std::memory_order_acquire) == seen;)
                                ++spin;
                            r.finished.wait(seen, std::memory_order_acquire);
                            continue;
                        }
                        const Item& it = r.run->items_[i];
                        const bool done = TreatHighlight(r.mem[k], r.run->image_, it.h, r.run->p_, nullptr, true) == 0;
                        r.Finish(i, done ? kTreated : kLeft);
                    }
                },
                &r);
        for (int32_t k = pools - 1; k >= 0; --k)
            if (arena[k]) {
                QMem_ReleasePool(r.mem[k]);
                QMem_Free(mem_, arena[k]);
            }
        for (int32_t i = first; i < end; ++i) {
            if (r.state[i].load() == kTreated) continue;
            const int32_t rc = TreatHighlight(mem_, image_, items_[i].h, p_, pool_);
            if (rc != 0) return rc;
        }
        return 0;
    }

    QMEM_HANDLE mem_;
    QIMG_IMAGE* image_;
    QIMG_MASK* mask_;
    ShineParams p_;
    QTHR_POOL* pool_;
    Item items_[kMaxWaiting];
    int32_t count_ = 0;
};

// Splits and tests the candidate areas of mask value b (QAS_ProcessShineRegions).
int32_t FindShineRegions(ShineRun& run, const QAS_LUMA* luma, QIMG_MASK* mask, int32_t b, int32_t ref, int32_t area,
                         int32_t windowArea)
{
    const QRECT box = mask->box;
    const int64_t limit = (int64_t)windowArea * area * area / 65536;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            if (At(mask, x, y) != b) continue;
            QIMG_MASK comp = *mask;
            const int32_t n = QImg_FloodFillMask(run.Mem(), &comp, x, y, nullptr, b, NextLabelFn, 0);
            if (n <= 0) return QFS_ERR_NOMEM;
            if (b <= 253 && n > limit) {
                const int32_t u = QAS_MeanBrightLuma(luma, &comp, b + 1);
                QAS_MarkBrighter(luma, &comp, b + 1, b + 2, u);
                QImg_ReplaceMaskValues(&comp, nullptr, b + 1, nullptr, 128);
                const int32_t rc = FindShineRegions(run, luma, &comp, b + 2, u, area, windowArea);
                if (rc != 0) return rc;
                continue;
            }
            const bool enclosed = QAS_IsEnclosedBySkin(&comp, &box, 128, b + 1) != 0;
            const bool smooth = enclosed && QAS_IsSmoothHighlight(&comp, b + 1, luma) != 0;
            if (!enclosed || !smooth) {
                QImg_ReplaceMaskValues(&comp, nullptr, b + 1, nullptr, 0);
                continue;
            }
            const int32_t rc = run.Accept(comp.box, b + 1, ref);
            if (rc != 0) return rc;
            QImg_ReplaceMaskValues(&comp, nullptr, b + 1, nullptr, 244);
        }
    return QFS_OK;
}

// The mean luma of each 1 << s square block of a packed Y0 Cb Y1 Cr view
// into luma (ww x wh, 0 where a block lies outside the view, and in the last
// column of an odd count): the luma of the YCbCr sampling of the view, read
// from the luma bytes alone. Each row of blocks from its own image rows, its
// columns summed a run at a time: bands of block rows at once on the pool's
// workers, the same sums.
// sums[i] += the luma bytes of block i (2 step bytes from row + 2 i step)
// of a packed Y0 Cb Y1 Cr row, for n blocks. The byte-SAD instruction sums
// the luma bytes of sixteen (the chroma bytes masked to 0): a block of four
// pixels a half register.
void AddBlockRowSums(const uint8_t* row, int32_t n, int32_t step, uint32_t* sums, bool plain)
{
    int32_t i = 0;
#ifdef __SSE2__
    const __m128i lumaBytes = _mm_set1_epi16(0xFF);
    if (!plain && step == 4) {
        for (; i + 2 <= n; i += 2) {
            const __m128i v = _mm_and_si128(_mm_loadu_si128((const __m128i*)(row + 8 * i)), lumaBytes);
            const __m128i t = _mm_sad_epu8(v, _mm_setzero_si128());
            sums[i] += (uint32_t)_mm_cvtsi128_si32(t);
            sums[i + 1] += (uint32_t)_mm_cvtsi128_si32(_mm_unpackhi_epi64(t, t));
        }
    }
#endif
    for (; i < n; ++i) {
        const uint8_t* p = row + 2 * i * step;
        uint32_t sum = 0;
        for (int32_t k = 0; k < step; ++k) sum += p[2 * k];
        sums[i] += sum;
    }
}

#ifdef __SSE2__
// sums[i] := the luma bytes of block i of the step rows from `top` (its
// blocks 2 step bytes apart), for n blocks of a multiple of eight pixels: a
// block at a time down its rows, its byte sums kept in a register until the
// block is done.
void BlockSumsSse2(const uint8_t* top, intptr_t pitch, int32_t n, int32_t step, uint32_t* sums)
{
    const __m128i lumaBytes = _mm_set1_epi16(0xFF), zero = _mm_setzero_si128();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = top + 2 * (intptr_t)i * step;
        __m128i t = zero;
        for (int32_t r = 0; r < step; ++r, p += pitch)
            for (int32_t k = 0; k < 2 * step; k += 16)
                t = _mm_add_epi64(
                    t, _mm_sad_epu8(_mm_and_si128(_mm_loadu_si128((const __m128i*)(p + k)), lumaBytes), zero));
        sums[i] = (uint32_t)(_mm_cvtsi128_si32(t) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(t, t)));
    }
}

// BlockSumsSse2 for blocks of a multiple of sixteen pixels, 32 bytes a load.
__attribute__((target("avx2"))) void BlockSumsAvx2(const uint8_t* top, intptr_t pitch, int32_t n, int32_t step,
                                                   uint32_t* sums)
{
    const __m256i lumaBytes = _mm256_set1_epi16(0xFF), zero = _mm256_setzero_si256();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* p = top + 2 * (intptr_t)i * step;
        __m256i t = zero;
        for (int32_t r = 0; r < step; ++r, p += pitch)
            for (int32_t k = 0; k < 2 * step; k += 32)
                t = _mm256_add_epi64(
                    t, _mm256_sad_epu8(_mm256_and_si256(_mm256_loadu_si256((const __m256i*)(p + k)), lumaBytes), zero));
        const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        sums[i] = (uint32_t)(_mm_cvtsi128_si32(h) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(h, h)));
    }
}
#endif

// kernels: 0 the best this processor runs, 1 those of a processor without
// AVX2, 2 the plain loop.
void SampleYuyvLuma(const QIMG_IMAGE& view, int32_t s, int32_t ww, int32_t wh, uint8_t* luma, QTHR_POOL* pool,
                    int32_t kernels = 0)
{
    const int32_t step = 1 << s, area = step * step;
    const int32_t ow = ww < view.width / step ? ww : view.width / step;
    const int32_t oh = wh < view.height / step ? wh : view.height / step;
    const int32_t cols = ow & ~1;
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    std::memset(luma, 0, (size_t)ww * wh);
    qthr::ForRowBands(pool, 0, oh, 2, [&](int32_t top, int32_t bottom) {
        constexpr int32_t kRun = 256;
        uint32_t sums[kRun];
        for (int32_t j = top; j < bottom; ++j)
            for (int32_t c0 = 0; c0 < cols; c0 += kRun) {
                const int32_t n = cols - c0 < kRun ? cols - c0 : kRun;
                const uint8_t* at = view.data + (intptr_t)j * step * view.pitch[0] + 2 * c0 * step;
#ifdef __SSE2__
                if (kernels == 0 && avx2 && step % 16 == 0) {
                    BlockSumsAvx2(at, view.pitch[0], n, step, sums);
                } else if (kernels != 2 && step % 8 == 0) {
                    BlockSumsSse2(at, view.pitch[0], n, step, sums);
                } else
#endif
                {
                    std::memset(sums, 0, (size_t)n * sizeof(uint32_t));
                    for (int32_t r = 0; r < step; ++r)
                        AddBlockRowSums(at + (intptr_t)r * view.pitch[0], n, step, sums, kernels == 2);
                }
                for (int32_t i = 0; i < n; ++i) luma[j * ww + c0 + i] = (uint8_t)(sums[i] / (uint32_t)area);
            }
    });
}

// The window's luma at mask resolution (one sample every 1 << s pixels of the
// image), box-filtered, into a buffer of the box's size that `luma` owns
// (the caller frees luma->data, also on failure).
int32_t SampleWindowLuma(QMEM_HANDLE mem, const QIMG_IMAGE* image, const QRECT& box, int32_t s, QAS_LUMA* luma,
                         QTHR_POOL* pool)
{
    const int32_t ww = box.right - box.left, wh = box.bottom - box.top;
    QIMG_IMAGE view = *image, small = {};
    QImg_ResolvePlanes(&view);
    QImg_OffsetImage(&view, box.left << s, box.top << s);
    view.width = image->width - (box.left << s);
    view.height = image->height - (box.top << s);
    if (view.format == QIMG_YUYV) {
        luma->data = (uint8_t*)QMem_Alloc(mem, ww * wh);
        if (!luma->data) return QFS_ERR_NOMEM;
        SampleYuyvLuma(view, s, ww, wh, luma->data, pool);
        return QImg_BoxFilter(mem, luma->data, ww, QIMG_U8, luma->data, ww, QIMG_U8, ww, wh, 2);
    }
    int32_t rc = QImg_AllocImage(mem, &small, QIMG_YCBCR24, ww, wh);
    if (rc == 0) {
        luma->data = (uint8_t*)QMem_Alloc(mem, ww * wh);
        if (!luma->data) rc = QFS_ERR_NOMEM;
    } else {
        rc = QFS_ERR_NOMEM;
    }
    if (rc == 0) {
        QImg_MemSet(small.data, 0, small.pitch[0] * wh);
        QImg_ToYCbCr24Sampled(&view, &small, 1 << s, 1 << s);
        for (int32_t y = 0; y < wh; ++y)
            for (int32_t x = 0; x < ww; ++x) luma->data[y * ww + x] = small.data[(intptr_t)y * small.pitch[0] + 3 * x];
        QImg_FreeImage(mem, &small);
        rc = QImg_BoxFilter(mem, luma->data, ww, QIMG_U8, luma->data, ww, QIMG_U8, ww, wh, 2);
    }
    QImg_FreeImage(mem, &small);
    return rc;
}

struct Quad {
    QPOINT p[4];
};

// Clears the pixels of mask rows top .. bottom - 1 inside window `box` that
// lie inside the quadrilateral q (window coordinates, by more than a margin).
void ClearQuadRows(const QIMG_MASK mask, const QRECT box, const Quad q, int32_t top, int32_t bottom)
{
    const int32_t ww = box.right - box.left, wh = box.bottom - box.top;
    for (int32_t y = top > box.top ? top - box.top : 0; y < wh && box.top + y < bottom; ++y) {
        uint8_t* row = mask.data + (intptr_t)(box.top + y) * mask.stride + box.left;
        for (int32_t x = 0; x < ww; ++x) {
            bool inside = true;
            for (int32_t e = 0; e < 4 && inside; ++e) {
                const QPOINT a = q.p[e], c = q.p[(e + 1) & 3];
                inside = (int64_t)(c.x - a.x) * (y - a.y) - (int64_t)(c.y - a.y) * (x - a.x) > 19;
            }
            if (inside) row[x] = 0;
        }
    }
}

// The mouth quadrilateral is never treated; nor are the eyes, whose whites
// the hole filling can bring back as bright skin. Cleared from the mask
// (window `box`, 1 << s image pixels a mask pixel) by the 95 or 16 key points.
void ClearMouthAndEyes(QIMG_MASK* mask, const QRECT& box, int32_t s, const QPOINT* keys, int32_t keyCount,
                       QTHR_POOL* pool)
{
    if (!keys || (keyCount != 95 && keyCount != 16)) return;
    const int32_t ww = box.right - box.left;
    auto toMask = [&](QPOINT q) { return QPOINT{q.x >> s, q.y >> s}; };
    static const int32_t k95[4] = {75, 78, 81, 84}, k16[4] = {8, 9, 10, 11};
    const int32_t* idx = keyCount == 95 ? k95 : k16;
    QPOINT p[4];
    for (int32_t i = 0; i < 4; ++i)
        p[i] = {(keys[idx[i]].x - (box.left << s)) >> s, (keys[idx[i]].y - (box.top << s)) >> s};
    QPOINT eye[2][12];
    const int32_t corners = keyCount == 95 ? 12 : 4;
    if (keyCount == 95) {
        for (int32_t e = 0; e < 2; ++e)
            for (int32_t i = 0; i < 12; ++i) eye[e][i] = toMask(keys[39 + 12 * e + i]);
    } else {
        for (int32_t e = 0; e < 2; ++e) {
            const QPOINT a = toMask(keys[4 * e]), c = toMask(keys[4 * e + 3]);
            const int32_t h = (std::abs(a.x - c.x) + std::abs(a.y - c.y)) / 4;
            const int32_t mx = (a.x + c.x) / 2, my = (a.y + c.y) / 2;
            eye[e][0] = a;
            eye[e][1] = {mx, my - h};
            eye[e][2] = c;
            eye[e][3] = {mx, my + h};
        }
    }
    // Every pixel cleared or kept by the outlines alone: bands of mask rows at once.
    const Quad mouth = {{p[0], p[1], p[2], p[3]}};
    qthr::ForRowBands(pool, 0, mask->height, qthr::MinRowsFor(ww, kMaskBandPixels), [&](int32_t top, int32_t bottom) {
        ClearQuadRows(*mask, box, mouth, top, bottom);
        for (int32_t e = 0; e < 2; ++e) ClearPolygon(mask, eye[e], corners, top, bottom);
    });
}

}  // namespace

extern "C" {

void QAS_FadeByFeatherWith(QMEM_HANDLE mem, const QIMG_PLANE* plane, const uint8_t* was, const uint8_t* soft,
                           int32_t ww, int32_t wh, int32_t perX, int32_t perY, int32_t kernels)
{
    if (plane && plane->data && was && soft && perX > 0 && perY > 0 && ww > 0 && wh > 0)
        FadeByFeather(mem, *plane, was, soft, ww, wh, perX, perY, nullptr, kernels);
}

void QAS_SampleYuyvLumaWith(const QIMG_IMAGE* view, int32_t s, int32_t ww, int32_t wh, uint8_t* luma, int32_t kernels)
{
    if (view && luma && view->format == QIMG_YUYV && view->data)
        SampleYuyvLuma(*view, s, ww, wh, luma, nullptr, kernels);
}

int32_t QAS_ProcessShineRegions(QMEM_HANDLE mem, QIMG_IMAGE* image, const QAS_LUMA* luma, QIMG_MASK* mask, int32_t s,
                                int32_t b, int32_t ref, int32_t area, int32_t strength, int32_t chromaStrength,
                                int32_t level, int32_t windowArea, QTHR_POOL* pool, int32_t bandPixels)
{
    ShineRun run(mem, image, mask, ShineParams{s, strength, chromaStrength, level, bandPixels}, pool);
    const int32_t rc = FindShineRegions(run, luma, mask, b, ref, area, windowArea);
    const int32_t flushed = run.Flush();
    return rc != 0 ? rc : flushed;
}

int32_t QAS_RemoveFaceShine(QMEM_HANDLE mem, QIMG_IMAGE* image, const QIMG_MASK* region, int32_t level, int32_t area,
                            const QPOINT* keys, int32_t keyCount, QTHR_POOL* pool, int32_t bandPixels)
{
    if (!region->data || region->width < 1 || region->height < 1) return QFS_OK;
    const int32_t s = Log2(image->width / region->width);
    QIMG_MASK mask = {};
    if (QImg_CreateMask(mem, &mask, region->width, region->height) != 0) return QFS_ERR_NOMEM;
    QImg_CopyMask(region, &mask);
    QImg_UpdateMaskBBox(&mask);
    QRECT& box = mask.box;
    if (box.right <= box.left || box.bottom <= box.top) {
        QImg_FreeMask(mem, &mask);
        return QFS_OK;
    }
    QAS_BinarizeMask(&mask, 128);
    if (image->format == QIMG_Y8C4C4)
        while (box.left > 0 && ((box.left << s) & 7)) --box.left;
    const int32_t ww = box.right - box.left, wh = box.bottom - box.top;
    QAS_LUMA luma = {nullptr, ww, box.left, box.top};
    int32_t rc = SampleWindowLuma(mem, image, box, s, &luma, pool);
    if (rc == 0) {
        const int32_t j = QAS_MeanBrightLuma(&luma, &mask, 128);
        QImg_DrawRegionHull(&mask, nullptr, 128, nullptr, 128);
        rc = QAS_AddBrightHoles(mem, &mask, &luma, 128, j);
        if (rc == 0) {
            QAS_MarkBrighter(&luma, &mask, 128, 246, j);
            if (!KeepShineThatStandsOut(mem, &luma, &mask, 128, 246, pool)) rc = QFS_ERR_NOMEM;
        }
        if (rc == 0) {
            ClearMouthAndEyes(&mask, box, s, keys, keyCount, pool);
            // At full level a highlight's chroma goes a quarter of the way
            // to its surroundings' and its detail is bounded as at level 60:
            // the whole ramp and bound made cheeks and foreheads flat,
            // greyish patches without texture.
            const int32_t strength = level * 256 / 100, chroma = level * 64 / 100;
            rc = QAS_ProcessShineRegions(mem, image, &luma, &mask, s, 246, j, area, strength, chroma, level * 6 / 10,
                                         ww * wh, pool, bandPixels);
        }
    }
    QMem_Free(mem, luma.data);
    QImg_FreeMask(mem, &mask);
    return rc;
}

int32_t QAS_SetAntishineLevel(QFS_CONTEXT* ctx, int32_t level)
{
    if (!ctx) return QFS_ERR_NULL;
    ctx->i32ShineLevel = level;
    return QFS_OK;
}

int32_t QAS_SetAntishineArea(QFS_CONTEXT* ctx, int32_t area)
{
    if (!ctx) return QFS_ERR_NULL;
    ctx->i32ShineArea = area;
    return QFS_OK;
}

int32_t QAS_Antishine(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst)
{
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    QIMG_IMAGE in, out;
    int32_t rc = QFS_MapImagePair(src, dst, &in, &out);
    if (rc != 0) return rc;
    QImg_ResolvePlanes(&in);
    QImg_ResolvePlanes(&out);
    if (src != dst) {
        rc = QImg_CopyImage(&in, &out);
        if (rc != 0) return rc;
    }
    rc = QFS_SkinMaskDetect(ctx, nullptr, nullptr, nullptr);
    if (rc != 0) return rc;
    if (ctx->i32MaskScale < 1) return QFS_ERR_EMPTYRECT;
    // A level out of 0..100 is clamped, so that the strength stays a Q8 weight.
    const int32_t level = ctx->i32ShineLevel < 0 ? 0 : (ctx->i32ShineLevel > 100 ? 100 : ctx->i32ShineLevel);
    QFS_FACEREGIONS fr;
    rc = QFS_BeginFaceRegions(ctx, &fr);
    const int32_t faces = ctx->i32FaceCount;
    for (int32_t i = 0; i < (faces < 1 ? 1 : faces) && rc == 0; ++i) {
        const QIMG_MASK* region = QFS_FaceRegion(ctx, &fr, i);
        if (!region) continue;
        if (!region->data || region->width * region->height < 1) break;
        const QFS_KEYPOINTS* k = ctx->pKeyPoints && i < faces ? &ctx->pKeyPoints[i] : nullptr;
        rc = QAS_RemoveFaceShine(ctx->hMemory, &out, region, level, ctx->i32ShineArea, k ? k->pPoints : nullptr,
                                 k ? k->i32Count : 0, ctx->pThreads, ctx->i32BandWindowPixels);
    }
    QFS_EndFaceRegions(ctx, &fr);
    return rc;
}

}  // extern "C"
